// Geometry of annotations: bounds, hit tests (plain on the capture page,
// rotation-aware in the editor), the editor's selection handles, its resize
// and rotation rules, cursors, moving, and the arrow outlines. Pure functions
// of plain numbers; angles are in degrees, clockwise on screen (y grows down).

import type { Annotation, Box, LineAnnotation, Point } from "./model";

/** Hit tolerance of the editor, in surface pixels. */
export const HIT_TOLERANCE = 8;
/** The capture page's eraser grows every bound by this much. */
export const ERASER_MARGIN = 5;
/** Smallest width and height a resize leaves. */
export const MIN_RESIZE = 10;
/** Distance of the rotation handle above the padded bounds. */
export const ROTATION_HANDLE_OFFSET = 24;

const RAD = Math.PI / 180;

/** A box with negative width or height turned into the same box with positive sizes. */
export function foldBox(x: number, y: number, width: number, height: number): Box {
  return {
    x: width < 0 ? x + width : x,
    y: height < 0 ? y + height : y,
    width: Math.abs(width),
    height: Math.abs(height),
  };
}

const grow = (b: Box, by: number): Box => ({ x: b.x - by, y: b.y - by, width: b.width + 2 * by, height: b.height + 2 * by });

const inside = (b: Box, x: number, y: number) => x >= b.x && x <= b.x + b.width && y >= b.y && y <= b.y + b.height;

const characters = (text: string) => [...text].length;

function pointsBox(points: readonly Point[]): Box | null {
  if (points.length === 0) return null;
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (const p of points) {
    minX = Math.min(minX, p.x);
    minY = Math.min(minY, p.y);
    maxX = Math.max(maxX, p.x);
    maxY = Math.max(maxY, p.y);
  }
  return { x: minX, y: minY, width: maxX - minX, height: maxY - minY };
}

/** The box an annotation covers, for hit tests and selection outlines; null for a stroke without points. */
export function getBounds(a: Annotation): Box | null {
  switch (a.type) {
    case "rect":
    case "blur":
    case "mosaic":
      return foldBox(a.x, a.y, a.width, a.height);
    case "ellipse":
      return { x: a.cx - Math.abs(a.rx), y: a.cy - Math.abs(a.ry), width: 2 * Math.abs(a.rx), height: 2 * Math.abs(a.ry) };
    case "text":
      return { x: a.x - 4, y: a.y - 4, width: characters(a.text) * a.fontSize * 0.6 + 8, height: a.fontSize * 1.4 + 8 };
    case "number":
      return { x: a.x - a.radius - 4, y: a.y - a.radius - 4, width: 2 * a.radius + 8, height: 2 * a.radius + 8 };
    case "arrow":
    case "line":
      return grow(pointsBox([{ x: a.startX, y: a.startY }, { x: a.endX, y: a.endY }])!, 8);
    case "pen":
    case "highlight": {
      const box = pointsBox(a.points);
      return box && grow(box, 8);
    }
  }
}

const centre = (b: Box): Point => ({ x: b.x + b.width / 2, y: b.y + b.height / 2 });

/** A vector turned by −degrees: from screen axes into a frame rotated by `degrees`. */
export function unrotate(dx: number, dy: number, degrees: number): Point {
  if (!degrees) return { x: dx, y: dy };
  const c = Math.cos(degrees * RAD);
  const s = Math.sin(degrees * RAD);
  return { x: dx * c + dy * s, y: -dx * s + dy * c };
}

/** The point turned by −rotation about the centre of the annotation's bounds (the annotation's own frame). */
export function toAnnotationFrame(a: Annotation, x: number, y: number): Point {
  const rotation = a.rotation ?? 0;
  const bounds = getBounds(a);
  if (!rotation || !bounds) return { x, y };
  const c = centre(bounds);
  const turned = unrotate(x - c.x, y - c.y, rotation);
  return { x: c.x + turned.x, y: c.y + turned.y };
}

/** Distance from p to the segment a–b; null for a zero-length segment. */
export function segmentDistance(p: Point, a: Point, b: Point): number | null {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const lengthSquared = dx * dx + dy * dy;
  if (lengthSquared === 0) return null;
  const t = Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared));
  return Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

/** The editor's hit test (tolerance 8), in the annotation's rotated frame. */
export function hitTest(a: Annotation, px: number, py: number): boolean {
  const p = toAnnotationFrame(a, px, py);
  const t = HIT_TOLERANCE;
  switch (a.type) {
    case "rect":
    case "blur":
    case "mosaic":
      return inside(grow(foldBox(a.x, a.y, a.width, a.height), t), p.x, p.y);
    case "ellipse": {
      // Radii may be negative while drawn from right to left: the shape is the same.
      const nx = (p.x - a.cx) / (Math.abs(a.rx) + t);
      const ny = (p.y - a.cy) / (Math.abs(a.ry) + t);
      return nx * nx + ny * ny <= 1;
    }
    case "arrow":
    case "line": {
      const d = segmentDistance(p, { x: a.startX, y: a.startY }, { x: a.endX, y: a.endY });
      return d !== null && d <= t;
    }
    case "pen":
    case "highlight": {
      const reach = t + (a.type === "pen" ? a.strokeWidth : 2 * a.strokeWidth);
      for (let i = 1; i < a.points.length; i++) {
        const d = segmentDistance(p, a.points[i - 1], a.points[i]);
        if (d !== null && d <= reach) return true;
      }
      return false;
    }
    case "text":
      return (
        p.x >= a.x - t &&
        p.x <= a.x + characters(a.text) * a.fontSize * 0.6 + t &&
        p.y >= a.y - t &&
        p.y <= a.y + a.fontSize * 1.4 + t
      );
    case "number":
      return Math.hypot(p.x - a.x, p.y - a.y) <= a.radius + t;
  }
}

/** The editor's topmost annotation under the point: the last one in the list that is hit. */
export function topmostHit(annotations: readonly Annotation[], x: number, y: number): Annotation | null {
  for (let i = annotations.length - 1; i >= 0; i--) if (hitTest(annotations[i], x, y)) return annotations[i];
  return null;
}

/** The capture page's eraser target: the last annotation whose bounds, grown by 5, hold the point. */
export function eraserTarget(annotations: readonly Annotation[], x: number, y: number): Annotation | null {
  for (let i = annotations.length - 1; i >= 0; i--) {
    const bounds = getBounds(annotations[i]);
    if (bounds && inside(grow(bounds, ERASER_MARGIN), x, y)) return annotations[i];
  }
  return null;
}

export type Handle = "nw" | "n" | "ne" | "w" | "e" | "sw" | "s" | "se";
export const HANDLES: readonly Handle[] = ["nw", "n", "ne", "w", "e", "sw", "s", "se"];

/** The selection outline: the bounds padded by 4. */
export function selectionOutline(a: Annotation): Box | null {
  const bounds = getBounds(a);
  return bounds && grow(bounds, 4);
}

/** Centres of the eight resize handles on a box. */
export function handlePoints(b: Box): Record<Handle, Point> {
  const { x, y, width: w, height: h } = b;
  return {
    nw: { x, y },
    n: { x: x + w / 2, y },
    ne: { x: x + w, y },
    w: { x, y: y + h / 2 },
    e: { x: x + w, y: y + h / 2 },
    sw: { x, y: y + h },
    s: { x: x + w / 2, y: y + h },
    se: { x: x + w, y: y + h },
  };
}

/** Centre of the rotation handle on the outline. */
export const rotationHandlePoint = (b: Box): Point => ({ x: b.x + b.width / 2, y: b.y - ROTATION_HANDLE_OFFSET });

/**
 * The handle of the selected annotation under the point, in its rotated frame:
 * the rotation handle first (within 10), then the resize handles in order
 * (both offsets within 8).
 */
export function handleAt(a: Annotation, x: number, y: number): Handle | "rotate" | null {
  const outline = selectionOutline(a);
  if (!outline) return null;
  const p = toAnnotationFrame(a, x, y);
  const r = rotationHandlePoint(outline);
  if (Math.hypot(p.x - r.x, p.y - r.y) <= 10) return "rotate";
  const points = handlePoints(outline);
  for (const handle of HANDLES) {
    if (Math.abs(p.x - points[handle].x) <= 8 && Math.abs(p.y - points[handle].y) <= 8) return handle;
  }
  return null;
}

/** The resize rule on a box: the dragged edges follow the move; a side below 10 becomes 10 with the far edge fixed. */
export function resizeBox(b: Box, handle: Handle, dx: number, dy: number): Box {
  let { x, y, width, height } = b;
  if (handle.includes("w")) {
    x += dx;
    width -= dx;
  }
  if (handle.includes("e")) width += dx;
  if (handle.includes("n")) {
    y += dy;
    height -= dy;
  }
  if (handle.includes("s")) height += dy;
  if (width < MIN_RESIZE) {
    width = MIN_RESIZE;
    if (handle.includes("w")) x = b.x + b.width - MIN_RESIZE;
  }
  if (height < MIN_RESIZE) {
    height = MIN_RESIZE;
    if (handle.includes("n")) y = b.y + b.height - MIN_RESIZE;
  }
  return { x, y, width, height };
}

/**
 * The annotation as it was when the resize began, resized by the move
 * (dx, dy) already turned into its frame. Texts and badges keep their size.
 */
export function resizeAnnotation(original: Annotation, handle: Handle, dx: number, dy: number): Annotation {
  const b = getBounds(original);
  if (!b) return original;
  const n = resizeBox(b, handle, dx, dy);
  switch (original.type) {
    case "rect":
    case "blur":
    case "mosaic":
      return { ...original, x: n.x, y: n.y, width: n.width, height: n.height };
    case "ellipse":
      return { ...original, cx: n.x + n.width / 2, cy: n.y + n.height / 2, rx: n.width / 2, ry: n.height / 2 };
    case "arrow":
    case "line": {
      const minX = Math.min(original.startX, original.endX);
      const minY = Math.min(original.startY, original.endY);
      const spanW = Math.max(1, Math.abs(original.endX - original.startX));
      const spanH = Math.max(1, Math.abs(original.endY - original.startY));
      // The bounds are the ends' box grown by 8: the ends go into the new box shrunk by 8.
      const innerW = Math.max(0, n.width - 16);
      const innerH = Math.max(0, n.height - 16);
      const mapX = (v: number) => n.x + 8 + ((v - minX) / spanW) * innerW;
      const mapY = (v: number) => n.y + 8 + ((v - minY) / spanH) * innerH;
      return {
        ...original,
        startX: mapX(original.startX),
        startY: mapY(original.startY),
        endX: mapX(original.endX),
        endY: mapY(original.endY),
      };
    }
    case "pen":
    case "highlight": {
      const sx = b.width ? n.width / b.width : 1;
      const sy = b.height ? n.height / b.height : 1;
      return { ...original, points: original.points.map((p) => ({ x: n.x + (p.x - b.x) * sx, y: n.y + (p.y - b.y) * sy })) };
    }
    case "text":
    case "number":
      return original;
  }
}

const HANDLE_DIRECTION: Record<Handle, number> = { e: 0, se: 45, s: 90, sw: 135, w: 180, nw: 225, n: 270, ne: 315 };

/** The resize cursor of a handle on an annotation rotated by `rotation` degrees. */
export function handleCursor(handle: Handle, rotation = 0): string {
  const angle = (((HANDLE_DIRECTION[handle] + rotation) % 360) + 360) % 360;
  if (angle < 22.5 || angle >= 337.5) return "ew-resize";
  if (angle < 67.5) return "nwse-resize";
  if (angle < 112.5) return "ns-resize";
  if (angle < 157.5) return "nesw-resize";
  if (angle < 202.5) return "ew-resize";
  if (angle < 247.5) return "nwse-resize";
  if (angle < 292.5) return "ns-resize";
  return "nesw-resize";
}

/** The editor's interaction cursor. */
export function editorCursor(input: {
  tool: string;
  rotating: boolean;
  resizing: { handle: Handle; rotation: number } | null;
  moving: boolean;
}): string {
  if (input.rotating) return "grabbing";
  if (input.resizing) return handleCursor(input.resizing.handle, input.resizing.rotation);
  if (input.tool === "select") return input.moving ? "grabbing" : "default";
  if (input.tool === "eraser") return "not-allowed";
  return "crosshair";
}

/** The capture overlay's cursor. */
export function overlayCursor(tool: string, disabled: boolean): string {
  if (disabled || tool === "select") return "default";
  if (tool === "text") return "text";
  if (tool === "eraser") return "not-allowed";
  return "crosshair";
}

/** Direction from `from` to `to`, in degrees. */
export const direction = (from: Point, to: Point) => Math.atan2(to.y - from.y, to.x - from.x) / RAD;

/** Rotation while dragging the rotation handle: the initial one plus the turn since the start, in [0, 360). */
export function rotationAt(centrePoint: Point, startDirection: number, initialRotation: number, point: Point): number {
  const turned = initialRotation + direction(centrePoint, point) - startDirection;
  return ((turned % 360) + 360) % 360;
}

/** The point an annotation is moved by. */
export function anchorOf(a: Annotation): Point {
  switch (a.type) {
    case "ellipse":
      return { x: a.cx, y: a.cy };
    case "arrow":
    case "line":
      return { x: a.startX, y: a.startY };
    case "pen":
    case "highlight":
      return a.points[0] ?? { x: 0, y: 0 };
    default:
      return { x: a.x, y: a.y };
  }
}

/** The annotation translated so that its anchor sits at (x, y). */
export function moveAnnotationTo(a: Annotation, x: number, y: number): Annotation {
  const anchor = anchorOf(a);
  const dx = x - anchor.x;
  const dy = y - anchor.y;
  switch (a.type) {
    case "ellipse":
      return { ...a, cx: a.cx + dx, cy: a.cy + dy };
    case "arrow":
    case "line":
      return { ...a, startX: a.startX + dx, startY: a.startY + dy, endX: a.endX + dx, endY: a.endY + dy };
    case "pen":
    case "highlight":
      return { ...a, points: a.points.map((p) => ({ x: p.x + dx, y: p.y + dy })) };
    default:
      return { ...a, x: a.x + dx, y: a.y + dy };
  }
}

/**
 * The editor's filled arrow as a flat list of polygon corners [x0, y0, ...]:
 * the shaft tapers from a point at the start to the head's base.
 */
export function arrowPolygon(a: Pick<LineAnnotation, "startX" | "startY" | "endX" | "endY" | "strokeWidth">): number[] {
  const theta = Math.atan2(a.endY - a.startY, a.endX - a.startX);
  const length = Math.hypot(a.endX - a.startX, a.endY - a.startY);
  const head = Math.max(12, 4 * a.strokeWidth);
  const headHalf = Math.max(8, 2.5 * a.strokeWidth);
  const shaftHalf = Math.max(3, 0.8 * a.strokeWidth);
  const t = Math.max(0, length - head);
  const bx = a.startX + t * Math.cos(theta);
  const by = a.startY + t * Math.sin(theta);
  const nx = Math.cos(theta + Math.PI / 2);
  const ny = Math.sin(theta + Math.PI / 2);
  return [
    a.startX,
    a.startY,
    bx + shaftHalf * nx,
    by + shaftHalf * ny,
    bx + headHalf * nx,
    by + headHalf * ny,
    a.endX,
    a.endY,
    bx - headHalf * nx,
    by - headHalf * ny,
    bx - shaftHalf * nx,
    by - shaftHalf * ny,
  ];
}

/** The capture overlay's open arrow head: the far ends of its two strokes from the end point. */
export function arrowHeadEnds(a: Pick<LineAnnotation, "startX" | "startY" | "endX" | "endY" | "strokeWidth">): [Point, Point] {
  const theta = Math.atan2(a.endY - a.startY, a.endX - a.startX);
  const length = Math.max(12, 4 * a.strokeWidth);
  const end = (turn: number): Point => ({
    x: a.endX - length * Math.cos(theta + turn * RAD),
    y: a.endY - length * Math.sin(theta + turn * RAD),
  });
  return [end(-30), end(30)];
}
