// Drawing a shape by dragging, on both surfaces: the shape started at the
// press, its growth with the pointer, and whether it is big enough to keep.
// The two surfaces differ: the capture page keeps boxes positive while
// dragging and needs both sides of a mosaic above 5; the editor keeps signed
// sizes until the drag ends and folds them then.

import type { Annotation, Point } from "./model";

export type DrawnTool = "rect" | "ellipse" | "arrow" | "line" | "pen" | "highlight" | "mosaic" | "blur";

const DRAWN: readonly string[] = ["rect", "ellipse", "arrow", "line", "pen", "highlight", "mosaic", "blur"];
export const isDrawnTool = (tool: string): tool is DrawnTool => DRAWN.includes(tool);

/** Smallest size a drawn shape must exceed to be kept. */
export const MIN_SHAPE = 5;

export interface ShapeStyle {
  id: string;
  color: string;
  strokeWidth: number;
  mosaicBlockSize: number;
  blurRadius: number;
}

/** The zero-size shape a press with `tool` starts at (x, y). */
export function startShape(tool: DrawnTool, x: number, y: number, style: ShapeStyle): Annotation {
  const common = { id: style.id, color: style.color, strokeWidth: style.strokeWidth, opacity: 1 };
  switch (tool) {
    case "rect":
      return { ...common, type: "rect", x, y, width: 0, height: 0, filled: false };
    case "ellipse":
      return { ...common, type: "ellipse", cx: x, cy: y, rx: 0, ry: 0, filled: false };
    case "arrow":
    case "line":
      return { ...common, type: tool, startX: x, startY: y, endX: x, endY: y };
    case "pen":
    case "highlight":
      return { ...common, type: tool, points: [{ x, y }] };
    case "mosaic":
      return { ...common, type: "mosaic", x, y, width: 0, height: 0, blockSize: style.mosaicBlockSize };
    case "blur":
      return { ...common, type: "blur", x, y, width: 0, height: 0, blurRadius: style.blurRadius };
  }
}

/** The shape dragged from `start` to (x, y) on the capture page: boxes spanned with positive sizes. */
export function extendCaptureShape(a: Annotation, start: Point, x: number, y: number): Annotation {
  switch (a.type) {
    case "rect":
    case "mosaic":
    case "blur":
      return {
        ...a,
        x: Math.min(start.x, x),
        y: Math.min(start.y, y),
        width: Math.abs(x - start.x),
        height: Math.abs(y - start.y),
      };
    case "ellipse":
      return { ...a, cx: (start.x + x) / 2, cy: (start.y + y) / 2, rx: Math.abs(x - start.x) / 2, ry: Math.abs(y - start.y) / 2 };
    default:
      return extendCommon(a, x, y);
  }
}

/** The shape dragged from `start` to (x, y) in the editor: signed sizes, folded when committed. */
export function extendEditorShape(a: Annotation, start: Point, x: number, y: number): Annotation {
  switch (a.type) {
    case "rect":
    case "mosaic":
    case "blur":
      return { ...a, x: start.x, y: start.y, width: x - start.x, height: y - start.y };
    case "ellipse":
      return { ...a, cx: (start.x + x) / 2, cy: (start.y + y) / 2, rx: (x - start.x) / 2, ry: (y - start.y) / 2 };
    default:
      return extendCommon(a, x, y);
  }
}

function extendCommon(a: Annotation, x: number, y: number): Annotation {
  switch (a.type) {
    case "arrow":
    case "line":
      return { ...a, endX: x, endY: y };
    case "pen":
    case "highlight":
      return { ...a, points: [...a.points, { x, y }] };
    default:
      return a;
  }
}

const lineLength = (a: Annotation) =>
  a.type === "arrow" || a.type === "line" ? Math.hypot(a.endX - a.startX, a.endY - a.startY) : 0;

/** Whether a shape drawn on the capture page is kept: either side of a box, but both of a mosaic. */
export function captureShapeCommits(a: Annotation): boolean {
  switch (a.type) {
    case "pen":
    case "highlight":
      return a.points.length > 2;
    case "rect":
    case "blur":
      return a.width > MIN_SHAPE || a.height > MIN_SHAPE;
    case "mosaic":
      return a.width > MIN_SHAPE && a.height > MIN_SHAPE;
    case "ellipse":
      return a.rx > MIN_SHAPE || a.ry > MIN_SHAPE;
    case "arrow":
    case "line":
      return lineLength(a) > MIN_SHAPE;
    default:
      return true;
  }
}

/** Whether a shape drawn in the editor is kept: either side, for mosaics and blurs as for rectangles. */
export function editorShapeCommits(a: Annotation): boolean {
  switch (a.type) {
    case "pen":
    case "highlight":
      return a.points.length > 2;
    case "rect":
    case "blur":
    case "mosaic":
      return Math.abs(a.width) > MIN_SHAPE || Math.abs(a.height) > MIN_SHAPE;
    case "ellipse":
      return Math.abs(a.rx) > MIN_SHAPE || Math.abs(a.ry) > MIN_SHAPE;
    case "arrow":
    case "line":
      return lineLength(a) > MIN_SHAPE;
    default:
      return true;
  }
}

/** The editor's committed form: boxes folded to positive sizes. */
export function foldShape(a: Annotation): Annotation {
  if (a.type !== "rect" && a.type !== "blur" && a.type !== "mosaic") return a;
  return {
    ...a,
    x: a.width < 0 ? a.x + a.width : a.x,
    y: a.height < 0 ? a.y + a.height : a.y,
    width: Math.abs(a.width),
    height: Math.abs(a.height),
  };
}
