// One global hotkey of the settings record: its stored text, and saving a new
// one. Saving stores the text in the record (read afresh, one member
// replaced), then calls the member's setter, which stores it again and
// registers the global shortcut. Saves of all hotkeys run one at a time, so
// a registration never overtakes the one before it. When the registration
// fails, the previous text is saved and registered again, so that the
// hotkey keeps a working shortcut, and the failure is passed on.

import { useCallback, useRef } from "react";
import { SetAppHotkey, SetMainHotkey, SetSearchHotkey } from "../../services/appService";
import {
  SetCaptureHotkey,
  SetCreateFromClipboardHotkey,
  SetCreateSnippetHotkey,
  SetEditLastExpandedHotkey,
  SetReexpandLastHotkey,
  SetToggleClipboardHotkey,
  UpdateConfig,
} from "../../services/configService";
import type { Config } from "../../types/records";

export type HotkeyMember =
  | "toggleMainWindowHotkey"
  | "toggleAppHotkey"
  | "toggleSearchHotkey"
  | "toggleClipboardHotkey"
  | "captureHotkey"
  | "createFromClipboardHotkey"
  | "createSnippetHotkey"
  | "editLastExpandedHotkey"
  | "reexpandLastHotkey";

export const HOTKEY_SETTERS: Record<HotkeyMember, (hotkey: string) => Promise<void>> = {
  toggleMainWindowHotkey: SetMainHotkey,
  toggleAppHotkey: SetAppHotkey,
  toggleSearchHotkey: SetSearchHotkey,
  toggleClipboardHotkey: SetToggleClipboardHotkey,
  captureHotkey: SetCaptureHotkey,
  createFromClipboardHotkey: SetCreateFromClipboardHotkey,
  createSnippetHotkey: SetCreateSnippetHotkey,
  editLastExpandedHotkey: SetEditLastExpandedHotkey,
  reexpandLastHotkey: SetReexpandLastHotkey,
};

let saves: Promise<unknown> = Promise.resolve();

/** Runs hotkey saves one after the other; each settles with its own outcome. */
function queued<T>(work: () => Promise<T>): Promise<T> {
  const next = saves.then(work);
  saves = next.catch(() => undefined);
  return next;
}

async function store(member: HotkeyMember, text: string): Promise<void> {
  await UpdateConfig((config) => {
    config[member] = text;
  });
  console.info(`[setKey] Set shortcut ${member}: ${text}`);
  await HOTKEY_SETTERS[member](text);
}

export class HotkeySaveError extends Error {
  constructor(
    readonly reason: unknown,
    /** The text stored once the previous one was put back (undefined when that failed too). */
    readonly restored: string | undefined,
  ) {
    super(String(reason));
  }
}

export function useHotkeySetting(member: HotkeyMember, getConfig: () => Promise<Config | undefined>) {
  // The text last known to be stored (and registered).
  const stored = useRef<string>("");

  /** The stored text, empty when the record or the member is absent. */
  const getKey = useCallback(async (): Promise<string> => {
    const config = await getConfig();
    const text = typeof config?.[member] === "string" ? (config[member] as string) : "";
    stored.current = text;
    return text;
  }, [getConfig, member]);

  /**
   * Saves and registers `text`; an empty text removes the hotkey. On a
   * failure it rejects with a HotkeySaveError after putting the previous
   * text back.
   */
  const setKey = useCallback(
    (text: string): Promise<void> =>
      queued(async () => {
        const previous = stored.current;
        try {
          await store(member, text);
          stored.current = text;
        } catch (reason) {
          let restored: string | undefined;
          if (text !== previous) {
            try {
              await store(member, previous);
              restored = previous;
            } catch {
              restored = undefined;
            }
          } else {
            restored = previous;
          }
          throw new HotkeySaveError(reason, restored);
        }
      }),
    [member],
  );

  return { getKey, setKey, stored };
}
