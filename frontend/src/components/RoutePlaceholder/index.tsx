// Stand-in for a window's page until the page itself is built: it shows the
// route and the program's version (one command round trip), and lists the
// between-window events this window received; it follows the theme like a page. `?emit=<event>` in the route's
// query sends one of those events once, so that windows can be checked end to end.

import { useEffect, useState } from "react";
import { useLocation } from "react-router-dom";
import { Typography } from "@douyinfe/semi-ui";
import { useTranslation } from "react-i18next";
import { Events, useEvent } from "../../bridge/events";
import { CurrentVersion } from "../../services/appService";
import { useTheme } from "../../hooks/useTheme";

export const WINDOW_EVENTS = ["account-type-changed", "sync-completed", "snippets-imported"] as const;

function useWindowEvents(): string[] {
  const [received, setReceived] = useState<string[]>([]);
  const add = (name: string) => (payload: unknown) =>
    setReceived((list) => [...list, `${name} ${JSON.stringify(payload)}`]);
  useEvent(WINDOW_EVENTS[0], add(WINDOW_EVENTS[0]));
  useEvent(WINDOW_EVENTS[1], add(WINDOW_EVENTS[1]));
  useEvent(WINDOW_EVENTS[2], add(WINDOW_EVENTS[2]));
  return received;
}

export default function RoutePlaceholder({ route }: { route: string }) {
  const { t } = useTranslation();
  const { search } = useLocation();
  const [version, setVersion] = useState<string>("");
  const received = useWindowEvents();
  const { ThemeRef } = useTheme();

  useEffect(() => {
    CurrentVersion().then(setVersion, (error) => console.error("[Page] get_current_version failed:", error));
  }, []);

  const emit = new URLSearchParams(search).get("emit");
  useEffect(() => {
    if (emit && (WINDOW_EVENTS as readonly string[]).includes(emit)) {
      Events.emit(emit, { from: route }).catch((error) => console.error("[Page] emit failed:", error));
    }
  }, [emit, route]);

  return (
    <main style={{ padding: 24 }} data-route={route}>
      <Typography.Title heading={4}>
        {t("title")} {ThemeRef}
      </Typography.Title>
      <Typography.Paragraph>
        <span data-testid="route">{route}</span>
      </Typography.Paragraph>
      <Typography.Paragraph>
        {t("version")}: <span data-testid="version">{version}</span>
      </Typography.Paragraph>
      <ul data-testid="events">
        {received.map((line, i) => (
          <li key={i}>{line}</li>
        ))}
      </ul>
    </main>
  );
}
