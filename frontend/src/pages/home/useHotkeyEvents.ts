// The back end's hotkey events in the main window: a snippet from the
// clipboard, a new snippet, and the last expanded snippet opened in the
// editor. The back end shows the window first. Each handler is guarded by
// shouldTrigger under its own name. The listeners are registered once per
// page load and never removed: a page that mounts again keeps the first ones.

import { useEffect } from "react";
import { Toast } from "@douyinfe/semi-ui";
import { useTranslation } from "react-i18next";
import type { TFunction } from "i18next";
import { Clipboard, Events } from "../../services/appService";
import { GetFile } from "../../services/libraryService";
import { GetSnippet } from "../../services/snippetService";
import { logger } from "../../utils/logger";
import { send } from "./messages";
import { shouldTrigger } from "./shouldTrigger";

let registered = false;
// The latest translation function: the handlers outlive the render that registered them.
let translate: TFunction | ((key: string) => string) = (key: string) => key;

/** For tests that start from a fresh page. */
export function resetHotkeyEvents(): void {
  registered = false;
}

async function onCreateFromClipboard(): Promise<void> {
  if (!shouldTrigger("create-from-clipboard")) return;
  try {
    const content = await Clipboard.readText();
    if (!content) {
      Toast.warning(translate("剪贴板为空"));
      return;
    }
    send("createFromClipboard", { content });
  } catch (error) {
    console.error("[HotkeyEvents] Creating from the clipboard failed:", error);
    Toast.error(translate("创建失败"));
  }
}

function onCreateSnippet(): void {
  if (!shouldTrigger("create-snippet")) return;
  send("createSnippet");
}

async function onEditSnippet(payload: { snippetKey?: string; fileKey?: string } | null): Promise<void> {
  if (!shouldTrigger("edit-snippet")) return;
  const { snippetKey, fileKey } = payload ?? {};
  if (!snippetKey) {
    Toast.warning(translate("暂无上次展开的片段"));
    return;
  }
  try {
    const snippet = await GetSnippet(snippetKey);
    if (!snippet) {
      Toast.error(translate("片段不存在或已删除"));
      return;
    }
    const file = fileKey ? await GetFile(fileKey) : null;
    send("editSnippet", { snippet, file, fileKey });
  } catch (error) {
    console.error("[HotkeyEvents] Loading the last expanded snippet failed:", error);
    Toast.error(translate("加载片段失败"));
  }
}

export function useHotkeyEvents(): void {
  const { t } = useTranslation();
  translate = t;
  useEffect(() => {
    if (registered) {
      logger.info("[HotkeyEvents] Already registered, skipping");
      return;
    }
    registered = true;
    const listen = (event: string, handler: (payload: never) => unknown) =>
      Events.on(event, handler as (payload: unknown) => void).catch((error) =>
        console.error(`[HotkeyEvents] Listening for ${event} failed:`, error),
      );
    void listen("create-from-clipboard", () => void onCreateFromClipboard());
    void listen("create-snippet", onCreateSnippet);
    void listen("edit-snippet", (payload: { snippetKey?: string; fileKey?: string } | null) => void onEditSnippet(payload));
  }, []);
}
