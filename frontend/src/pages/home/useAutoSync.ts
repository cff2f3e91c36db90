// Automatic sync's results in the main window: a completed push is passed on
// to every window as "sync-completed" (the tree reloads on it), a failure is
// written to the console. Registered once per page load, like the hotkeys.

import { useEffect } from "react";
import { Events } from "../../services/appService";

let registered = false;

/** For tests that start from a fresh page. */
export function resetAutoSync(): void {
  registered = false;
}

export function useAutoSync(): void {
  useEffect(() => {
    if (registered) return;
    registered = true;
    Events.on("auto-sync-completed", (report) => {
      Events.emit("sync-completed", report).catch((error) => console.error("[AutoSync] Relaying the result failed:", error));
    }).catch((error) => console.error("[AutoSync] Listening failed:", error));
    Events.on("auto-sync-error", (error) => console.error("[AutoSync] Automatic sync failed:", error)).catch((error) =>
      console.error("[AutoSync] Listening failed:", error),
    );
  }, []);
}
