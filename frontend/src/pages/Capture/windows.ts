// Window mode of the capture page: which listed window lies under the
// pointer, and how a window is labelled. Logical pixels relative to the
// monitor, as get_windows reports them.

export interface CapturableWindow {
  id: number | string;
  title: string;
  app_name: string;
  x: number;
  y: number;
  width: number;
  height: number;
  is_minimized: boolean;
}

/**
 * The window under (x, y): among the windows not minimised that contain the
 * point, the one with the smallest area (a dialog over its parent wins);
 * equal areas keep list order. Null when none does.
 */
export function windowAt<W extends CapturableWindow>(windows: readonly W[], x: number, y: number): W | null {
  let best: W | null = null;
  for (const w of windows) {
    if (w.is_minimized) continue;
    if (x < w.x || x >= w.x + w.width || y < w.y || y >= w.y + w.height) continue;
    if (!best || w.width * w.height < best.width * best.height) best = w;
  }
  return best;
}

/** "app - title (width×height)", "Untitled" for an empty title. */
export const windowLabel = (w: CapturableWindow) =>
  `${w.app_name} - ${w.title || "Untitled"} (${w.width}×${w.height})`;
