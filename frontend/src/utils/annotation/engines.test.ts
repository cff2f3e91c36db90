// The two surfaces' pointer handling: the capture overlay's engine and the
// editor canvas's interaction.
import { describe, expect, it } from "vitest";
import {
  captureClearAll,
  captureMove,
  capturePress,
  captureRelease,
  confirmTextBox,
  initialCaptureEngine,
  updateTextBox,
  type CaptureEngine,
} from "./captureEngine";
import {
  editEditorText,
  editorDeleteSelected,
  editorMove,
  editorPress,
  editorRelease,
  editorUndo,
  initialEditorSurface,
  type EditorSurface,
} from "./editorInteraction";
import { undo } from "./history";
import { CAPTURE_FONT_FAMILY, defaultAnnotationState, scaledSizes, type AnnotationState, type ToolKey } from "./model";

let ids = 0;
const newId = () => `a${++ids}`;
const withTool = (state: AnnotationState, tool: ToolKey) => ({ ...state, tool });
const numbers = (state: AnnotationState) => state.annotations.map((a) => (a.type === "number" ? a.number : a.type));

describe("capture overlay engine", () => {
  const press = (s: { engine: CaptureEngine; state: AnnotationState }, x: number, y: number) =>
    capturePress(s.engine, s.state, x, y, 800, 600, newId);
  const drag = (s: { engine: CaptureEngine; state: AnnotationState }, from: [number, number], to: [number, number]) => {
    const pressed = press(s, ...from);
    return captureRelease(captureMove(pressed.engine, ...to), pressed.state);
  };

  it("keeps counting badges through undo, and starts again at 1 after clear all, which undo reverses", () => {
    let s = { engine: initialCaptureEngine(), state: withTool(defaultAnnotationState(), "number") };
    s = press(s, 10, 10);
    s = press(s, 20, 20);
    s = { ...s, state: undo(s.state) };
    s = press(s, 30, 30);
    expect(numbers(s.state)).toEqual([1, 3]);
    // The badge radius is scaled to the region (800 × 600: 20 × 0.8 = 16).
    expect(s.state.annotations[0]).toMatchObject({ radius: 16, strokeWidth: 3, color: "#ff4d4f" });
    s = captureClearAll(s.engine, s.state);
    expect(s.state.annotations).toEqual([]);
    expect(numbers(undo(s.state))).toEqual([1, 3]);
    s = press(s, 40, 40);
    expect(numbers(s.state)).toEqual([1]);
  });

  it("keeps drawn shapes that are big enough, with the stroke width unscaled", () => {
    let s = { engine: initialCaptureEngine(), state: withTool({ ...defaultAnnotationState(), strokeWidth: 6 }, "rect") };
    s = drag(s, [50, 50], [50, 50]);
    expect(s.state.annotations).toEqual([]);
    s = drag(s, [50, 50], [56, 50]);
    expect(s.state.annotations).toMatchObject([{ type: "rect", width: 6, height: 0, strokeWidth: 6 }]);
    s = drag({ ...s, state: withTool(s.state, "mosaic") }, [50, 50], [56, 50]);
    expect(s.state.annotations).toHaveLength(1);
    expect(s.engine.drawing).toBeNull();
  });

  it("erases the annotation drawn last under the pointer", () => {
    let s = { engine: initialCaptureEngine(), state: withTool(defaultAnnotationState(), "rect") };
    s = drag(s, [0, 0], [50, 50]);
    s = drag(s, [20, 20], [70, 70]);
    const [first] = s.state.annotations;
    s = press({ ...s, state: withTool(s.state, "eraser") }, 30, 30);
    expect(s.state.annotations).toEqual([first]);
  });

  it("adds typed text in the set font size and the page's font; blank text adds nothing", () => {
    let s = { engine: initialCaptureEngine(), state: withTool({ ...defaultAnnotationState(), fontSize: 30 }, "text") };
    s = press(s, 15, 25);
    expect(s.engine.textBox).toEqual({ visible: true, x: 15, y: 25, value: "" });
    s = confirmTextBox(updateTextBox(s.engine, "   "), s.state, newId);
    expect(s.state.annotations).toEqual([]);
    expect(s.engine.textBox.visible).toBe(false);
    s = press(s, 15, 25);
    s = confirmTextBox(updateTextBox(s.engine, "note <b>"), s.state, newId);
    expect(s.state.annotations).toMatchObject([{ type: "text", x: 15, y: 25, text: "note <b>", fontSize: 30, fontFamily: CAPTURE_FONT_FAMILY }]);
  });
});

describe("editor canvas interaction", () => {
  const sizes = scaledSizes(1500, 1200, defaultAnnotationState());
  type S = { surface: EditorSurface; state: AnnotationState };
  const press = (s: S, x: number, y: number) => editorPress(s.surface, s.state, x, y, sizes, newId);
  const move = (s: S, x: number, y: number) => editorMove(s.surface, s.state, x, y);
  const release = (s: S) => editorRelease(s.surface, s.state);
  const drawRect = (s: S, from: [number, number], to: [number, number]) =>
    release(move(press({ ...s, state: withTool(s.state, "rect") }, ...from), ...to));
  const start = (): S => ({ surface: initialEditorSurface(), state: defaultAnnotationState() });

  it("folds a rect drawn up and left, with the scaled stroke width", () => {
    const s = drawRect(start(), [100, 100], [40, 70]);
    expect(s.state.annotations).toMatchObject([{ type: "rect", x: 40, y: 70, width: 60, height: 30, strokeWidth: sizes.strokeWidth }]);
  });

  it("selects by a click without a history step, and moves as one step keeping the selection", () => {
    let s = drawRect(start(), [10, 10], [60, 60]);
    const steps = s.state.history.length;
    s = release(press({ ...s, state: withTool(s.state, "select") }, 30, 30));
    expect(s.state.selectedId).toBe(s.state.annotations[0].id);
    expect(s.state.history).toHaveLength(steps);
    const pressed = press(s, 30, 30);
    expect(pressed.focus).toBe(true);
    s = move(pressed, 130, 50);
    // Shown at once, not yet a step.
    expect(s.state.annotations[0]).toMatchObject({ x: 110, y: 30 });
    expect(s.state.history).toHaveLength(steps);
    s = release(s);
    expect(s.state.history).toHaveLength(steps + 1);
    expect(s.state.selectedId).toBe(s.state.annotations[0].id);
    s = editorUndo(s.surface, s.state);
    expect(s.state.annotations[0]).toMatchObject({ x: 10, y: 10 });
  });

  it("rotates by the rotation handle and resizes a rotated rect in its own frame", () => {
    let s = drawRect(start(), [0, 0], [100, 20]);
    s = release(press({ ...s, state: withTool(s.state, "select") }, 50, 10));
    // Rotation handle 24 px above the outline: (50, −28); drag it round to the right of the centre (50, 10).
    s = release(move(press(s, 50, -28), 90, 10));
    expect(s.state.annotations[0].rotation).toBeCloseTo(90);
    // Turned by 90°, the "e" handle sits below the centre at (50, 64); dragging it 30 down widens the rect by 30.
    s = release(move(press(s, 50, 64), 50, 94));
    expect(s.state.annotations[0]).toMatchObject({ x: 0, y: 0, height: 20 });
    expect((s.state.annotations[0] as { width: number }).width).toBeCloseTo(130);
  });

  it("counts badges from the snapshot after undo: 1, 2, 3, undo twice gives 2", () => {
    let s: S = { ...start(), state: withTool(defaultAnnotationState(), "number") };
    for (const x of [10, 20, 30]) s = press(s, x, 10);
    s = editorUndo(s.surface, s.state);
    s = editorUndo(s.surface, s.state);
    s = press(s, 40, 10);
    expect(numbers(s.state)).toEqual([1, 2]);
    expect(s.state.annotations[1]).toMatchObject({ radius: sizes.numberRadius, strokeWidth: sizes.strokeWidth });
  });

  it("erases and deletes the topmost or selected annotation, naming it so its effect image is dropped", () => {
    let s = drawRect(start(), [0, 0], [50, 50]);
    s = drawRect(s, [20, 20], [70, 70]);
    const [first, last] = s.state.annotations;
    const erased = press({ ...s, state: withTool(s.state, "eraser") }, 30, 30);
    expect(erased.removed).toBe(last.id);
    expect(erased.state.annotations).toEqual([first]);
    s = release(press({ ...s, state: withTool(s.state, "select") }, 30, 30));
    const deleted = editorDeleteSelected(s.surface, s.state);
    expect(deleted.removed).toBe(last.id);
    // Not while typing in the text box.
    const typing = { ...s.surface, textBox: { visible: true, x: 0, y: 0, value: "" } };
    expect(editorDeleteSelected(typing, s.state).state).toBe(s.state);
  });

  it("commits an open text box when the next press comes, in the scaled size and the weight set", () => {
    let s: S = { ...start(), state: withTool(defaultAnnotationState(), "text") };
    s = press(s, 5, 5);
    s = { ...s, surface: editEditorText(s.surface, "line one\nline two") };
    s = press(s, 200, 200);
    expect(s.state.annotations).toMatchObject([{ type: "text", x: 5, y: 5, text: "line one\nline two", fontSize: sizes.fontSize, fontWeight: 600 }]);
    expect(s.surface.textBox).toEqual({ visible: true, x: 200, y: 200, value: "" });
  });
});
