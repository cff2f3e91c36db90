// The image editor window: reads its route's query, loads the picture and
// hands it to the editing surface. A close request of the window goes through
// the back end; the window says "Loading..." until the picture is there.

import { useEffect, useMemo, useState } from "react";
import { useLocation } from "react-router-dom";
import { useTranslation } from "react-i18next";
import { getCurrentWindow } from "../../bridge/window";
import { invoke } from "../../bridge/transport";
import { CloseEditorWindow } from "../../services/captureService";
import { loadImageElement } from "../../utils/loadImage";
import BackgroundTool from "../Capture/BackgroundTool";

export function readEditorQuery(search: string): { id: string; path: string; x: number; y: number } {
  const query = new URLSearchParams(search);
  const number = (name: string) => {
    const value = Number.parseInt(query.get(name) ?? "", 10);
    return Number.isFinite(value) ? value : 0;
  };
  return { id: query.get("id") ?? "", path: query.get("path") ?? "", x: number("x"), y: number("y") };
}

export default function EditorPage() {
  const { t } = useTranslation();
  const { search } = useLocation();
  const query = useMemo(() => readEditorQuery(search), [search]);
  const label = `editor_${query.id}`;
  const [image, setImage] = useState<HTMLImageElement | null>(null);

  useEffect(() => {
    if (!query.path) return;
    loadImageElement(query.path).then(setImage, (error) => console.error("[Editor] Failed to load image:", error));
  }, [query.path]);

  useEffect(() => {
    const window = getCurrentWindow();
    const menu = () =>
      invoke("set_editor_window_menu", { label }).catch((error) => console.error("[Editor] set_editor_window_menu failed:", error));
    void window.setTitle(t("capture.title")).catch(() => undefined);
    void menu();
    const stops: Promise<() => void>[] = [
      window.onCloseRequested(() => void CloseEditorWindow(label).catch((error) => console.error("[Editor] close failed:", error))),
      window.onFocusChanged((focused) => focused && void menu()),
    ];
    return () => stops.forEach((stop) => void stop.then((f) => f(), () => undefined));
  }, [label, t]);

  if (!image) {
    return (
      <div className="mq-editor-loading" data-route="/editor" style={{ display: "flex", alignItems: "center", justifyContent: "center", height: "100vh" }}>
        {t("Loading")}...
      </div>
    );
  }
  return (
    <div data-route="/editor">
      <BackgroundTool image={image} originalPath={query.path} label={label} />
    </div>
  );
}
