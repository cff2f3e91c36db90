// The settings hotkey: pressing the stored `toggleSettingsHotkey` in any window
// shows the settings window. Read once per window; a change applies on reload.

import { useEffect } from "react";
import { GetConfig } from "../../services/configService";
import { ShowSettingsWindow } from "../../services/appService";
import { matchesHotkey, parseHotkey } from "../../utils/hotkey";

export function useSettingsHotkey(): void {
  useEffect(() => {
    let mounted = true;
    let remove: (() => void) | undefined;
    GetConfig().then(
      (config) => {
        const hotkey = config.toggleSettingsHotkey ? parseHotkey(config.toggleSettingsHotkey) : null;
        if (!mounted || !hotkey) return;
        const onKeyDown = (event: KeyboardEvent) => {
          if (!matchesHotkey(hotkey, event)) return;
          event.preventDefault();
          ShowSettingsWindow().catch((error) => console.error("[App] Failed to show the settings window:", error));
        };
        window.addEventListener("keydown", onKeyDown);
        remove = () => window.removeEventListener("keydown", onKeyDown);
      },
      (error) => console.error("[App] Failed to read the settings hotkey:", error),
    );
    return () => {
      mounted = false;
      remove?.();
    };
  }, []);
}
