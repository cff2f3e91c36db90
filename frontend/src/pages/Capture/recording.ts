// GIF recording and scrolling capture from the capture page: what they ask
// of the back end for a region, where the recording panel goes, and how it
// shows the time. Both need a region of at least 50 × 50 logical pixels.

import type { Region } from "../../services/captureService";

export const MIN_RECORDING_SIDE = 50;
export const STATUS_POLL_MS = 200;
/** The recording panel's window, in logical pixels. */
export const PANEL = { width: 360, height: 44 };
const PANEL_GAP = 8;

export function canRecord(box: { width: number; height: number } | null): boolean {
  return box !== null && box.width >= MIN_RECORDING_SIDE && box.height >= MIN_RECORDING_SIDE;
}

export const gifConfig = (region: Region) => ({ region, fps: 10, quality: 10, show_cursor: false });

export const scrollConfig = (region: Region) => ({
  region,
  scroll_amount: Math.round(region.height * 0.7),
  scroll_delay: 400,
  max_scrolls: 30,
});

/** Whole seconds as "mm:ss" (minutes keep counting past 99). */
export function formatDuration(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${pad(Math.floor(whole / 60))}:${pad(whole % 60)}`;
}

/**
 * The panel's top-left corner on the monitor (page pixels): below the region
 * when it fits, else above it, else inside the monitor's bottom edge; never
 * over the region while there is room beside it, since whatever covers the
 * region is recorded.
 */
export function panelPosition(region: Region, monitor: { width: number; height: number }): { x: number; y: number } {
  const x = Math.min(Math.max(0, region.x + region.width - PANEL.width), Math.max(0, monitor.width - PANEL.width));
  const below = region.y + region.height + PANEL_GAP;
  if (below + PANEL.height <= monitor.height) return { x, y: below };
  const above = region.y - PANEL_GAP - PANEL.height;
  if (above >= 0) return { x, y: above };
  return { x, y: Math.max(0, monitor.height - PANEL.height) };
}
