// The capture overlay's drawing engine as pure functions: a press, moves and
// a release with the active tool, the one-line text box, and the number
// counter. The engine's own state (the shape being drawn, the counter, the
// text box) lives beside the page's AnnotationState; each step returns both.
//
// On this surface new shapes take the stroke width and font size as set;
// only badges are scaled to the region. The counter survives undo and goes
// back to 1 only on clear all.

import { captureShapeCommits, extendCaptureShape, isDrawnTool, startShape } from "./drawing";
import { eraserTarget } from "./geometry";
import { addAnnotation, clearAnnotations, deleteAnnotation } from "./history";
import { CAPTURE_FONT_FAMILY, createAnnotationId, scaledSizes, type Annotation, type AnnotationState, type Point } from "./model";

export interface TextBox {
  visible: boolean;
  x: number;
  y: number;
  value: string;
}

export interface CaptureEngine {
  /** The shape being drawn and where the drag began; null when not drawing. */
  drawing: { start: Point; current: Annotation } | null;
  numberCounter: number;
  textBox: TextBox;
}

export interface Step {
  engine: CaptureEngine;
  state: AnnotationState;
}

const CLOSED_TEXT_BOX: TextBox = { visible: false, x: 0, y: 0, value: "" };

export const initialCaptureEngine = (): CaptureEngine => ({ drawing: null, numberCounter: 1, textBox: CLOSED_TEXT_BOX });

/** A press at (x, y) on a region of regionWidth × regionHeight. */
export function capturePress(
  engine: CaptureEngine,
  state: AnnotationState,
  x: number,
  y: number,
  regionWidth: number,
  regionHeight: number,
  newId: () => string = createAnnotationId,
): Step {
  const tool = state.tool;
  if (tool === "eraser") {
    const target = eraserTarget(state.annotations, x, y);
    return { engine, state: target ? deleteAnnotation(state, target.id) : state };
  }
  if (tool === "number") {
    const badge: Annotation = {
      id: newId(),
      type: "number",
      x,
      y,
      number: engine.numberCounter,
      radius: scaledSizes(regionWidth, regionHeight, state).numberRadius,
      color: state.color,
      strokeWidth: state.strokeWidth,
      opacity: 1,
    };
    return { engine: { ...engine, numberCounter: engine.numberCounter + 1 }, state: addAnnotation(state, badge) };
  }
  if (tool === "text") return { engine: { ...engine, textBox: { visible: true, x, y, value: "" } }, state };
  if (!isDrawnTool(tool)) return { engine, state };
  const current = startShape(tool, x, y, {
    id: newId(),
    color: state.color,
    strokeWidth: state.strokeWidth,
    mosaicBlockSize: state.mosaicBlockSize,
    blurRadius: state.blurRadius,
  });
  return { engine: { ...engine, drawing: { start: { x, y }, current } }, state };
}

export function captureMove(engine: CaptureEngine, x: number, y: number): CaptureEngine {
  if (!engine.drawing) return engine;
  return { ...engine, drawing: { ...engine.drawing, current: extendCaptureShape(engine.drawing.current, engine.drawing.start, x, y) } };
}

/** The end of a drag (release, or the pointer leaving): the shape is kept when big enough. */
export function captureRelease(engine: CaptureEngine, state: AnnotationState): Step {
  if (!engine.drawing) return { engine, state };
  const shape = engine.drawing.current;
  return { engine: { ...engine, drawing: null }, state: captureShapeCommits(shape) ? addAnnotation(state, shape) : state };
}

export const updateTextBox = (engine: CaptureEngine, value: string): CaptureEngine => ({
  ...engine,
  textBox: { ...engine.textBox, value },
});

export const cancelTextBox = (engine: CaptureEngine): CaptureEngine => ({ ...engine, textBox: CLOSED_TEXT_BOX });

/** Enter, or the box losing focus: the typed text becomes an annotation unless blank; the box closes. */
export function confirmTextBox(
  engine: CaptureEngine,
  state: AnnotationState,
  newId: () => string = createAnnotationId,
): Step {
  const box = engine.textBox;
  if (!box.visible) return { engine, state };
  const closed = cancelTextBox(engine);
  if (!box.value.trim()) return { engine: closed, state };
  const text: Annotation = {
    id: newId(),
    type: "text",
    x: box.x,
    y: box.y,
    text: box.value,
    fontSize: state.fontSize,
    fontFamily: CAPTURE_FONT_FAMILY,
    color: state.color,
    strokeWidth: state.strokeWidth,
    opacity: 1,
  };
  return { engine: closed, state: addAnnotation(state, text) };
}

/** Clear all: an empty snapshot that can be undone, and badges counted from 1 again. */
export const captureClearAll = (engine: CaptureEngine, state: AnnotationState): Step => ({
  engine: { ...engine, drawing: null, numberCounter: 1 },
  state: clearAnnotations(state),
});
