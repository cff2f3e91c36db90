// The annotation state, its history and counters, the drawing thresholds of
// both surfaces, the mosaics and the stored tool settings.
import { describe, expect, it } from "vitest";
import {
  captureShapeCommits,
  editorShapeCommits,
  extendCaptureShape,
  extendEditorShape,
  foldShape,
  startShape,
  type DrawnTool,
} from "./drawing";
import { addAnnotation, canRedo, canUndo, clearAnnotations, nextBadgeNumber, redo, undo } from "./history";
import { createAnnotationId, defaultAnnotationState, scaledSizes, type Annotation } from "./model";
import { averagePixelate, blurPassSize, centreSamplePixelate, editorMosaicBlock, effectSize, mosaicOnCrop, mosaicOnFrame } from "./pixelate";
import { readToolSettings, TOOL_SETTINGS_KEY, withStoredToolSettings, writeToolSettings } from "./toolSettings";

const style = { id: "x", color: "#000000", strokeWidth: 3, mosaicBlockSize: 10, blurRadius: 10 };
const badge = (n: number): Annotation => ({ id: `b${n}`, type: "number", x: 0, y: 0, number: n, radius: 16, color: "#000000", strokeWidth: 3, opacity: 1 });

describe("state", () => {
  it("starts with the defaults and one empty snapshot", () => {
    expect(defaultAnnotationState()).toMatchObject({
      tool: "select",
      color: "#ff4d4f",
      strokeWidth: 3,
      fontSize: 24,
      fontWeight: 600,
      numberSize: 20,
      history: [[]],
      historyIndex: 0,
    });
  });

  it("makes ids of the time and 7 base-36 characters", () => {
    expect(createAnnotationId(1700000000000, () => 0.5)).toBe("1700000000000-iiiiiii");
    expect(createAnnotationId()).toMatch(/^\d+-[0-9a-z]{7}$/);
  });

  it.each([
    ["small surfaces scale by 0.8 at least", 500, 400, { strokeWidth: 2, fontSize: 19, numberRadius: 16, blurRadius: 8, mosaicBlockSize: 8 }],
    ["1200 px short side scales by 1.2", 1500, 1200, { strokeWidth: 4, fontSize: 29, numberRadius: 24, blurRadius: 12, mosaicBlockSize: 12 }],
    ["large surfaces scale by 2 at most, badges to 40", 4000, 3000, { strokeWidth: 6, fontSize: 48, numberRadius: 40, blurRadius: 20, mosaicBlockSize: 20 }],
  ])("%s", (_name, width, height, sizes) => {
    expect(scaledSizes(width, height, defaultAnnotationState())).toEqual(sizes);
  });

  it("keeps badges at least 12 and texts at least 16", () => {
    const small = { ...defaultAnnotationState(), numberSize: 5, fontSize: 8 };
    expect(scaledSizes(100, 100, small)).toMatchObject({ numberRadius: 12, fontSize: 16 });
  });
});

describe("history", () => {
  it("undoes a clear all, redoes it, and drops the redo branch on a new change", () => {
    let state = defaultAnnotationState();
    state = addAnnotation(state, badge(1));
    state = addAnnotation(state, badge(2));
    state = { ...clearAnnotations(state), selectedId: null };
    expect(state.annotations).toEqual([]);
    state = undo(state);
    expect(state.annotations.map((a) => a.id)).toEqual(["b1", "b2"]);
    expect(canRedo(state)).toBe(true);
    state = undo(state);
    state = addAnnotation(state, badge(9));
    expect(state.annotations.map((a) => a.id)).toEqual(["b1", "b9"]);
    expect(canRedo(state)).toBe(false);
    expect(state.history).toHaveLength(3);
  });

  it("does nothing past either end and clears the selection on every move", () => {
    let state = defaultAnnotationState();
    expect(canUndo(state)).toBe(false);
    expect(undo(state)).toBe(state);
    state = { ...addAnnotation(state, badge(1)), selectedId: "b1" };
    expect(redo(state)).toBe(state);
    state = undo(state);
    expect(state.selectedId).toBeNull();
    state = { ...redo(state) };
    expect(state.annotations).toHaveLength(1);
  });

  it("gives the editor's next badge from the badges shown: 1, 2, 3, undo twice → 2", () => {
    let state = defaultAnnotationState();
    for (const n of [1, 2, 3]) state = addAnnotation(state, badge(n));
    state = undo(undo(state));
    expect(nextBadgeNumber(state.annotations)).toBe(2);
    expect(nextBadgeNumber([])).toBe(1);
  });
});

describe("drawing thresholds", () => {
  // [tool, drag to, kept on the capture page, kept in the editor], every drag from (100, 100).
  it.each([
    ["rect", 106, 100, true, true],
    ["mosaic", 106, 100, false, true],
    ["rect", 103, 140, true, true],
    ["blur", 103, 140, true, true],
    ["rect", 104, 104, false, false],
    ["rect", 100, 100, false, false],
    ["ellipse", 112, 100, true, true],
    ["ellipse", 110, 110, false, false],
    ["arrow", 104, 104, true, true],
    ["line", 103, 104, false, false],
    ["mosaic", 94, 94, true, true],
  ] as [DrawnTool, number, number, boolean, boolean][])("%s to (%i, %i): capture %s, editor %s", (tool, x, y, capture, editor) => {
    const start = { x: 100, y: 100 };
    const shape = startShape(tool, 100, 100, style);
    expect(captureShapeCommits(extendCaptureShape(shape, start, x, y))).toBe(capture);
    expect(editorShapeCommits(extendEditorShape(shape, start, x, y))).toBe(editor);
  });

  it("keeps a pen stroke only with more than two points", () => {
    let pen = startShape("pen", 0, 0, style);
    pen = extendCaptureShape(pen, { x: 0, y: 0 }, 50, 50);
    expect(captureShapeCommits(pen)).toBe(false);
    expect(editorShapeCommits(pen)).toBe(false);
    pen = extendCaptureShape(pen, { x: 0, y: 0 }, 60, 50);
    expect(captureShapeCommits(pen)).toBe(true);
  });

  it("stores boxes dragged up and left with positive sizes on both surfaces", () => {
    const start = { x: 100, y: 100 };
    const shape = startShape("mosaic", 100, 100, style);
    expect(extendCaptureShape(shape, start, 40, 70)).toMatchObject({ x: 40, y: 70, width: 60, height: 30, blockSize: 10 });
    const drawn = extendEditorShape(shape, start, 40, 70);
    expect(drawn).toMatchObject({ x: 100, y: 100, width: -60, height: -30 });
    expect(foldShape(drawn)).toMatchObject({ x: 40, y: 70, width: 60, height: 30 });
  });
});

describe("pixelation", () => {
  // A 4 × 4 image whose red channel is its index and alpha 100 + index.
  const image = () => Uint8ClampedArray.from({ length: 64 }, (_, i) => (i % 4 === 0 ? i / 4 : i % 4 === 3 ? 100 + (i >> 2) : 0));
  const red = (data: Uint8ClampedArray) => [...data].filter((_, i) => i % 4 === 0);
  const alpha = (data: Uint8ClampedArray) => [...data].filter((_, i) => i % 4 === 3);

  it("averages every channel of each block, cutting blocks at the edges", () => {
    const data = image();
    averagePixelate(data, 4, 4, 3);
    // Blocks: 3 × 3 at the top left, 1 × 3, 3 × 1 and 1 × 1.
    expect(red(data)).toEqual([5, 5, 5, 7, 5, 5, 5, 7, 5, 5, 5, 7, 13, 13, 13, 15]);
    expect(alpha(data)[0]).toBe(105);
  });

  it("gives each block its centre pixel's colour and keeps alpha", () => {
    const data = image();
    centreSamplePixelate(data, 4, 4, 2);
    // Block centres (1, 1), (3, 1), (1, 3), (3, 3).
    expect(red(data)).toEqual([5, 5, 7, 7, 5, 5, 7, 7, 13, 13, 15, 15, 13, 13, 15, 15]);
    expect(alpha(data)).toEqual(alpha(image()));
    const cut = image();
    centreSamplePixelate(cut, 4, 4, 3);
    // Centres at min(left + 1, 3): (1, 1), (3, 1), (1, 3), (3, 3).
    expect(red(cut)).toEqual([5, 5, 5, 7, 5, 5, 5, 7, 5, 5, 5, 7, 13, 13, 13, 15]);
  });

  it("maps a capture mosaic onto the crop and onto the frame, clipped, with a scaled block", () => {
    const m = { x: 10, y: 10, width: 100, height: 30, blockSize: 10 };
    expect(mosaicOnCrop(m, 2, 2, 150, 1000)).toEqual({ box: { x: 20, y: 20, width: 130, height: 60 }, block: 20 });
    expect(mosaicOnCrop(m, 1, 1, 5, 5)).toBeNull();
    expect(mosaicOnCrop({ ...m, width: 0 }, 1, 1, 500, 500)).toBeNull();
    expect(mosaicOnFrame({ x: 0, y: 0, width: 10, height: 10 }, 100, 50, 1.5, 1920, 1080)).toEqual({
      box: { x: 150, y: 75, width: 15, height: 15 },
      block: 15,
    });
  });
});

describe("editor effect sizes", () => {
  it("works on a copy at most 600 px long, with the block and blur passes scaled to it", () => {
    expect(effectSize(1200, 300)).toEqual({ reduction: 0.5, width: 600, height: 150 });
    expect(effectSize(40, 0.2)).toEqual({ reduction: 1, width: 40, height: 1 });
    expect(editorMosaicBlock(10, 0.5)).toBe(5);
    expect(editorMosaicBlock(undefined, 0.1)).toBe(4);
    expect(blurPassSize(600, 150, 15)).toEqual({ width: 60, height: 15 });
    expect(blurPassSize(600, 150, undefined)).toEqual({ width: 90, height: 23 });
  });
});

describe("stored tool settings", () => {
  it("start the next surface with the stored tool and sizes", () => {
    writeToolSettings({ ...defaultAnnotationState(), tool: "arrow", color: "#13c2c2", strokeWidth: 6 });
    expect(JSON.parse(localStorage.getItem(TOOL_SETTINGS_KEY)!)).toEqual({
      tool: "arrow",
      color: "#13c2c2",
      strokeWidth: 6,
      fontSize: 24,
      numberSize: 20,
      blurRadius: 10,
      mosaicBlockSize: 10,
    });
    expect(withStoredToolSettings(defaultAnnotationState())).toMatchObject({ tool: "arrow", color: "#13c2c2", strokeWidth: 6, fontWeight: 600 });
  });

  it.each([
    ["unreadable JSON", "{tool:", {}],
    ["a list", "[1]", {}],
    ["no tool", '{"strokeWidth":4}', { tool: "select", strokeWidth: 4 }],
    ["fields of the wrong kind", '{"tool":"laser","color":"red","fontSize":"big","numberSize":-3}', { tool: "select" }],
  ])("read %s as %j", (_name, text, settings) => {
    localStorage.setItem(TOOL_SETTINGS_KEY, text);
    expect(readToolSettings()).toEqual(settings);
  });
});
