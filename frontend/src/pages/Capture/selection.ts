// The capture page's region selection as geometry: its box, the Region sent
// to the back end, and moving or resizing it by its edges, corners or body.
// Logical page pixels throughout. Pure functions.

/** A selection as dragged: start and end in any order. */
export interface Selection {
  startX: number;
  startY: number;
  endX: number;
  endY: number;
}

export interface SelectionBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** Smallest region the page acts on, each way. */
export const MIN_REGION = 10;
/** How near an edge the pointer grabs it. */
export const EDGE_TOLERANCE = 8;

export type SelectionHandle = "nw" | "ne" | "sw" | "se" | "n" | "s" | "w" | "e" | "move";

export function selectionBox(s: Selection): SelectionBox {
  return {
    left: Math.min(s.startX, s.endX),
    top: Math.min(s.startY, s.endY),
    width: Math.abs(s.endX - s.startX),
    height: Math.abs(s.endY - s.startY),
  };
}

/** The box as the selection layer draws it: each value rounded down. */
export function flooredBox(s: Selection): SelectionBox {
  const b = selectionBox(s);
  return { left: Math.floor(b.left), top: Math.floor(b.top), width: Math.floor(b.width), height: Math.floor(b.height) };
}

/** The Region argument of the capture commands: each value of the box rounded to the nearest integer. */
export function selectionRegion(s: Selection): { x: number; y: number; width: number; height: number } {
  const b = selectionBox(s);
  return { x: Math.round(b.left), y: Math.round(b.top), width: Math.round(b.width), height: Math.round(b.height) };
}

/** Whether the box is big enough for the page to act on. */
export const isUsable = (b: SelectionBox) => b.width >= MIN_REGION && b.height >= MIN_REGION;

/** Which part of the box the point grabs: a corner, an edge, its inside ("move"), or nothing. */
export function hitTestSelection(b: SelectionBox, x: number, y: number): SelectionHandle | null {
  const t = EDGE_TOLERANCE;
  const right = b.left + b.width;
  const bottom = b.top + b.height;
  const nearLeft = Math.abs(x - b.left) <= t;
  const nearRight = Math.abs(x - right) <= t;
  const nearTop = Math.abs(y - b.top) <= t;
  const nearBottom = Math.abs(y - bottom) <= t;
  const insideX = b.left + t < x && x < right - t;
  const insideY = b.top + t < y && y < bottom - t;
  if (nearTop && nearLeft) return "nw";
  if (nearTop && nearRight) return "ne";
  if (nearBottom && nearLeft) return "sw";
  if (nearBottom && nearRight) return "se";
  if (nearTop && insideX) return "n";
  if (nearBottom && insideX) return "s";
  if (nearLeft && insideY) return "w";
  if (nearRight && insideY) return "e";
  if (insideX && insideY) return "move";
  return null;
}

/**
 * The selection after dragging `handle` by (dx, dy) from the box it had when
 * the drag began, as top-left to bottom-right; null when the result would be
 * under 10 × 10 (the page then keeps the selection it has).
 */
export function resizeSelection(original: Selection, handle: SelectionHandle, dx: number, dy: number): Selection | null {
  const b = selectionBox(original);
  let left = b.left;
  let top = b.top;
  let right = b.left + b.width;
  let bottom = b.top + b.height;
  if (handle === "move") {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
  } else {
    if (handle.includes("n")) top += dy;
    if (handle.includes("s")) bottom += dy;
    if (handle.includes("w")) left += dx;
    if (handle.includes("e")) right += dx;
  }
  if (right - left < MIN_REGION || bottom - top < MIN_REGION) return null;
  return { startX: left, startY: top, endX: right, endY: bottom };
}

const CURSORS: Record<SelectionHandle, string> = {
  n: "ns-resize",
  s: "ns-resize",
  e: "ew-resize",
  w: "ew-resize",
  ne: "nesw-resize",
  sw: "nesw-resize",
  nw: "nwse-resize",
  se: "nwse-resize",
  move: "move",
};

/** The page's cursor over an adjusting selection. */
export const selectionCursor = (hit: SelectionHandle | null) => (hit ? CURSORS[hit] : "crosshair");
