// The annotation model shared by the capture overlay and the image editor:
// the shapes, the editing state with its defaults, the palette, and the sizes
// scaled to the annotated surface. Pure data and functions, no DOM.
//
// Coordinates are logical pixels of the annotated surface (the region on the
// capture page, the composed canvas in the editor). Drawing order is list order.

export type ToolKey =
  | "select"
  | "rect"
  | "ellipse"
  | "arrow"
  | "line"
  | "pen"
  | "highlight"
  | "text"
  | "number"
  | "blur"
  | "mosaic"
  | "eraser";

export const TOOL_KEYS: readonly ToolKey[] = [
  "select",
  "rect",
  "ellipse",
  "arrow",
  "line",
  "pen",
  "highlight",
  "text",
  "number",
  "blur",
  "mosaic",
  "eraser",
];

export interface Point {
  x: number;
  y: number;
}

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

interface Common {
  id: string;
  color: string;
  strokeWidth: number;
  opacity: number;
  /** Degrees, editor only; absent means 0. */
  rotation?: number;
}

export interface RectAnnotation extends Common {
  type: "rect";
  x: number;
  y: number;
  width: number;
  height: number;
  filled: boolean;
}

export interface EllipseAnnotation extends Common {
  type: "ellipse";
  cx: number;
  cy: number;
  rx: number;
  ry: number;
  filled: boolean;
}

export interface LineAnnotation extends Common {
  type: "arrow" | "line";
  startX: number;
  startY: number;
  endX: number;
  endY: number;
}

export interface StrokeAnnotation extends Common {
  type: "pen" | "highlight";
  points: Point[];
}

export interface TextAnnotation extends Common {
  type: "text";
  x: number;
  y: number;
  text: string;
  fontSize: number;
  fontFamily?: string;
  fontWeight?: number;
}

export interface NumberAnnotation extends Common {
  type: "number";
  x: number;
  y: number;
  number: number;
  radius: number;
}

export interface MosaicAnnotation extends Common {
  type: "mosaic";
  x: number;
  y: number;
  width: number;
  height: number;
  blockSize: number;
}

export interface BlurAnnotation extends Common {
  type: "blur";
  x: number;
  y: number;
  width: number;
  height: number;
  blurRadius: number;
}

export type Annotation =
  | RectAnnotation
  | EllipseAnnotation
  | LineAnnotation
  | StrokeAnnotation
  | TextAnnotation
  | NumberAnnotation
  | MosaicAnnotation
  | BlurAnnotation;

/** Annotations whose geometry is a box (x, y, width, height). */
export type BoxAnnotation = RectAnnotation | MosaicAnnotation | BlurAnnotation;

export interface AnnotationState {
  tool: ToolKey;
  /** "#" and six hex digits. */
  color: string;
  strokeWidth: number;
  fontSize: number;
  fontWeight: number;
  numberSize: number;
  blurRadius: number;
  mosaicBlockSize: number;
  annotations: Annotation[];
  selectedId: string | null;
  /** Snapshots of the annotation list; history[historyIndex] is shown. */
  history: Annotation[][];
  historyIndex: number;
}

export const PALETTE: readonly string[] = [
  "#ff4d4f",
  "#ff7a45",
  "#ffc53d",
  "#52c41a",
  "#13c2c2",
  "#1890ff",
  "#722ed1",
  "#eb2f96",
  "#000000",
  "#ffffff",
];

export const STROKE_PRESETS: readonly number[] = [1, 2, 3, 4, 6, 8, 10];

/** Font of texts typed on the capture page. */
export const CAPTURE_FONT_FAMILY = "-apple-system, BlinkMacSystemFont, sans-serif";

/** Font of texts typed in the editor. */
export const EDITOR_FONT_FAMILY =
  '"Inter", -apple-system, BlinkMacSystemFont, "Segoe UI", "PingFang SC", "Hiragino Sans GB", ' +
  '"Microsoft YaHei", "Helvetica Neue", Helvetica, Arial, sans-serif';

export function defaultAnnotationState(): AnnotationState {
  return {
    tool: "select",
    color: "#ff4d4f",
    strokeWidth: 3,
    fontSize: 24,
    fontWeight: 600,
    numberSize: 20,
    blurRadius: 10,
    mosaicBlockSize: 10,
    annotations: [],
    selectedId: null,
    history: [[]],
    historyIndex: 0,
  };
}

/** Milliseconds since 1970, "-", and 7 random base-36 characters. */
export function createAnnotationId(now: number = Date.now(), random: () => number = Math.random): string {
  let suffix = "";
  while (suffix.length < 7) suffix += Math.floor(random() * 36).toString(36);
  return `${now}-${suffix}`;
}

export interface ScaledSizes {
  strokeWidth: number;
  fontSize: number;
  numberRadius: number;
  blurRadius: number;
  mosaicBlockSize: number;
}

/**
 * Sizes for a surface of width × height: larger surfaces get thicker strokes
 * and bigger badges, within fixed limits.
 */
export function scaledSizes(
  width: number,
  height: number,
  state: Pick<AnnotationState, "strokeWidth" | "fontSize" | "numberSize" | "blurRadius" | "mosaicBlockSize">,
): ScaledSizes {
  const f = Math.min(2, Math.max(0.8, Math.min(width, height) / 1000));
  return {
    strokeWidth: Math.max(2, Math.round(state.strokeWidth * f)),
    fontSize: Math.max(16, Math.round(state.fontSize * f)),
    numberRadius: Math.min(40, Math.max(12, Math.round(state.numberSize * f))),
    blurRadius: Math.max(8, Math.round(state.blurRadius * f)),
    mosaicBlockSize: Math.max(8, Math.round(state.mosaicBlockSize * f)),
  };
}
