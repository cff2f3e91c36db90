// The toolbar: the characters typed since the last trigger, beside the logo,
// in a pill that the window fits. It follows the keyboard listener's
// "toolbar-code" event; the typed text itself is never logged.

import { useEffect, useRef, useState } from "react";
import { useEvent } from "../../bridge/events";
import { WindowAPI, type WindowHandle } from "../../bridge/window";
import Logo from "../../components/logo";
import { useTheme } from "../../hooks/useTheme";
import { logger } from "../../utils/logger";
import "./index.css";

export const CHAR_WIDTH = 18;
export const BASE_WIDTH = 30;
export const HEIGHT = 50;

/** The window's width for a code: 18 per character (code point) and 30, or 30 for none. */
export const toolbarWidth = (code: string): number => Array.from(code).length * CHAR_WIDTH + BASE_WIDTH;

export default function ToolbarPage() {
  const { effectiveTheme } = useTheme();
  const [code, setCode] = useState("");
  const windowRef = useRef<Promise<WindowHandle | null> | null>(null);
  const apply = useRef<ReturnType<typeof setTimeout>>(undefined);
  logger.log("【Toolbar】render...");

  useEffect(() => {
    windowRef.current = WindowAPI.get("toolbar").catch((error) => {
      console.error("【Toolbar】Failed to find the toolbar window:", error);
      return null;
    });
    return () => clearTimeout(apply.current);
  }, []);

  useEvent<unknown>("toolbar-code", (payload) => {
    logger.info("【Toolbar】toolbar-code");
    const text = typeof payload === "string" ? payload : "";
    void windowRef.current
      ?.then((toolbar) => toolbar?.setSize({ width: toolbarWidth(text), height: HEIGHT }))
      .catch((error) => console.error("【Toolbar】Failed to resize:", error));
    // Applied on the next turn of the event loop; a later code in the same turn wins.
    clearTimeout(apply.current);
    apply.current = setTimeout(() => setCode(text), 0);
  });

  return (
    <div className="mq-toolbar-page" data-route="/toolbar">
      <div className={`mq-toolbar-pill mq-toolbar-${effectiveTheme}`} data-testid="toolbar-pill">
        <Logo size={18} />
        {code && <span className="mq-toolbar-code">{code}</span>}
      </div>
    </div>
  );
}
