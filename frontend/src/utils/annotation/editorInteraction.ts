// The image editor canvas's pointer and key handling as pure functions:
// what a press, a move and a release do with the active tool (erasing,
// selecting, rotating, resizing and moving the selection, drawing), the
// multi-line text box's commit, deleting the selection, and undo and redo
// with the badge counter recomputed.
//
// Rotating, resizing and moving show each move at once without a history
// step (the shown list differs from the current snapshot); the release
// commits the result as one step and keeps the selection. New annotations
// take the sizes scaled to the canvas.

import type { TextBox } from "./captureEngine";
import { editorShapeCommits, extendEditorShape, foldShape, isDrawnTool, startShape } from "./drawing";
import {
  anchorOf,
  direction,
  getBounds,
  handleAt,
  moveAnnotationTo,
  resizeAnnotation,
  rotationAt,
  topmostHit,
  unrotate,
  type Handle,
} from "./geometry";
import { addAnnotation, clearAnnotations, commitAnnotations, deleteAnnotation, nextBadgeNumber, redo, undo } from "./history";
import { createAnnotationId, EDITOR_FONT_FAMILY, type Annotation, type AnnotationState, type Point, type ScaledSizes } from "./model";

export type Interaction =
  | { kind: "idle" }
  | { kind: "drawing"; start: Point; current: Annotation }
  | { kind: "moving"; id: string; offset: Point }
  | { kind: "resizing"; id: string; handle: Handle; original: Annotation; start: Point }
  | { kind: "rotating"; id: string; centre: Point; startDirection: number; initialRotation: number };

export interface EditorSurface {
  interaction: Interaction;
  numberCounter: number;
  textBox: TextBox;
}

export interface EditorStep {
  surface: EditorSurface;
  state: AnnotationState;
  /** An annotation removed: its effect image is to be forgotten. */
  removed?: string;
  /** The press selected an annotation: the canvas takes the keyboard focus. */
  focus?: boolean;
}

const IDLE: Interaction = { kind: "idle" };
const CLOSED: TextBox = { visible: false, x: 0, y: 0, value: "" };

export const initialEditorSurface = (): EditorSurface => ({ interaction: IDLE, numberCounter: 1, textBox: CLOSED });

/** Commits an open text box (when not blank) and closes it. */
export function commitEditorText(
  surface: EditorSurface,
  state: AnnotationState,
  sizes: ScaledSizes,
  newId: () => string = createAnnotationId,
): EditorStep {
  const box = surface.textBox;
  if (!box.visible) return { surface, state };
  const closed = { ...surface, textBox: CLOSED };
  if (!box.value.trim()) return { surface: closed, state };
  const text: Annotation = {
    id: newId(),
    type: "text",
    x: box.x,
    y: box.y,
    text: box.value,
    fontSize: sizes.fontSize,
    fontWeight: state.fontWeight,
    fontFamily: EDITOR_FONT_FAMILY,
    color: state.color,
    strokeWidth: sizes.strokeWidth,
    opacity: 1,
  };
  return { surface: closed, state: addAnnotation(state, text) };
}

export const cancelEditorText = (surface: EditorSurface): EditorSurface => ({ ...surface, textBox: CLOSED });

export const editEditorText = (surface: EditorSurface, value: string): EditorSurface => ({
  ...surface,
  textBox: { ...surface.textBox, value },
});

function pressSelect(surface: EditorSurface, state: AnnotationState, x: number, y: number): EditorStep {
  const selected = state.annotations.find((a) => a.id === state.selectedId);
  if (selected) {
    const handle = handleAt(selected, x, y);
    const bounds = getBounds(selected);
    if (handle === "rotate" && bounds) {
      const centre = { x: bounds.x + bounds.width / 2, y: bounds.y + bounds.height / 2 };
      const interaction: Interaction = {
        kind: "rotating",
        id: selected.id,
        centre,
        startDirection: direction(centre, { x, y }),
        initialRotation: selected.rotation ?? 0,
      };
      return { surface: { ...surface, interaction }, state };
    }
    if (handle && handle !== "rotate") {
      const interaction: Interaction = { kind: "resizing", id: selected.id, handle, original: selected, start: { x, y } };
      return { surface: { ...surface, interaction }, state };
    }
  }
  const hit = topmostHit(state.annotations, x, y);
  if (!hit) return { surface, state: { ...state, selectedId: null } };
  const anchor = anchorOf(hit);
  return {
    surface: { ...surface, interaction: { kind: "moving", id: hit.id, offset: { x: x - anchor.x, y: y - anchor.y } } },
    state: { ...state, selectedId: hit.id },
    focus: true,
  };
}

/** A primary press at (x, y) on the canvas (Alt and the middle button pan instead: not passed here). */
export function editorPress(
  surface: EditorSurface,
  state: AnnotationState,
  x: number,
  y: number,
  sizes: ScaledSizes,
  newId: () => string = createAnnotationId,
): EditorStep {
  // A press ends any interaction left open and commits an open text box first.
  const committed = commitEditorText({ ...surface, interaction: IDLE }, state, sizes, newId);
  surface = committed.surface;
  state = committed.state;
  const tool = state.tool;
  if (tool === "eraser") {
    const hit = topmostHit(state.annotations, x, y);
    return hit ? { surface, state: deleteAnnotation(state, hit.id), removed: hit.id } : { surface, state };
  }
  if (tool === "select") return pressSelect(surface, state, x, y);
  state = { ...state, selectedId: null };
  if (tool === "text") return { surface: { ...surface, textBox: { visible: true, x, y, value: "" } }, state };
  if (tool === "number") {
    const badge: Annotation = {
      id: newId(),
      type: "number",
      x,
      y,
      number: surface.numberCounter,
      radius: sizes.numberRadius,
      strokeWidth: sizes.strokeWidth,
      color: state.color,
      opacity: 1,
    };
    return { surface: { ...surface, numberCounter: surface.numberCounter + 1 }, state: addAnnotation(state, badge) };
  }
  if (!isDrawnTool(tool)) return { surface, state };
  const current = startShape(tool, x, y, {
    id: newId(),
    color: state.color,
    strokeWidth: sizes.strokeWidth,
    mosaicBlockSize: sizes.mosaicBlockSize,
    blurRadius: sizes.blurRadius,
  });
  return { surface: { ...surface, interaction: { kind: "drawing", start: { x, y }, current } }, state };
}

const replace = (state: AnnotationState, id: string, change: (a: Annotation) => Annotation): AnnotationState => ({
  ...state,
  annotations: state.annotations.map((a) => (a.id === id ? change(a) : a)),
});

/** A move to (x, y): shown at once, no history step. */
export function editorMove(surface: EditorSurface, state: AnnotationState, x: number, y: number): EditorStep {
  const i = surface.interaction;
  switch (i.kind) {
    case "idle":
      return { surface, state };
    case "drawing":
      return { surface: { ...surface, interaction: { ...i, current: extendEditorShape(i.current, i.start, x, y) } }, state };
    case "rotating":
      return {
        surface,
        state: replace(state, i.id, (a) => ({ ...a, rotation: rotationAt(i.centre, i.startDirection, i.initialRotation, { x, y }) })),
      };
    case "resizing": {
      const move = unrotate(x - i.start.x, y - i.start.y, i.original.rotation ?? 0);
      return { surface, state: replace(state, i.id, () => resizeAnnotation(i.original, i.handle, move.x, move.y)) };
    }
    case "moving":
      return { surface, state: replace(state, i.id, (a) => moveAnnotationTo(a, x - i.offset.x, y - i.offset.y)) };
  }
}

/**
 * The release (or the pointer leaving): a rotation, resize or move that
 * changed something becomes one history step with the selection kept; a
 * drawing is kept, folded, when big enough.
 */
export function editorRelease(surface: EditorSurface, state: AnnotationState): EditorStep {
  const i = surface.interaction;
  const idle = { ...surface, interaction: IDLE };
  if (i.kind === "idle") return { surface, state };
  if (i.kind === "drawing") {
    return { surface: idle, state: editorShapeCommits(i.current) ? addAnnotation(state, foldShape(i.current)) : state };
  }
  // A plain click on an annotation selects it without adding an empty step.
  const changed = state.annotations !== state.history[state.historyIndex];
  return { surface: idle, state: changed ? commitAnnotations(state, state.annotations, true) : state };
}

/** Delete or Backspace with the canvas focused: the selected annotation goes, as a history step. */
export function editorDeleteSelected(surface: EditorSurface, state: AnnotationState): EditorStep {
  if (!state.selectedId || surface.textBox.visible) return { surface, state };
  return { surface, state: deleteAnnotation(state, state.selectedId), removed: state.selectedId };
}

const withCounter = (surface: EditorSurface, state: AnnotationState): EditorStep => ({
  surface: { ...surface, numberCounter: nextBadgeNumber(state.annotations) },
  state,
});

export const editorUndo = (surface: EditorSurface, state: AnnotationState) => withCounter(surface, undo(state));
export const editorRedo = (surface: EditorSurface, state: AnnotationState) => withCounter(surface, redo(state));

export const editorClearAll = (surface: EditorSurface, state: AnnotationState): EditorStep => ({
  surface: { ...surface, interaction: IDLE, numberCounter: 1 },
  state: clearAnnotations(state),
});
