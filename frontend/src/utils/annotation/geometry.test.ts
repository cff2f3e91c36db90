import { describe, expect, it } from "vitest";
import {
  arrowHeadEnds,
  arrowPolygon,
  eraserTarget,
  getBounds,
  handleAt,
  handleCursor,
  hitTest,
  moveAnnotationTo,
  resizeAnnotation,
  rotationAt,
  topmostHit,
  unrotate,
  type Handle,
} from "./geometry";
import type { Annotation } from "./model";

const style = { color: "#ff4d4f", strokeWidth: 3, opacity: 1 };
const rect = (id: string, x: number, y: number, width: number, height: number, rotation?: number): Annotation => ({
  ...style,
  id,
  type: "rect",
  x,
  y,
  width,
  height,
  filled: false,
  rotation,
});

describe("bounds", () => {
  it.each([
    ["a rect drawn leftwards and upwards, folded", rect("r", 50, 40, -30, -20), { x: 20, y: 20, width: 30, height: 20 }],
    ["an ellipse with negative radii", { ...style, id: "e", type: "ellipse", cx: 10, cy: 10, rx: -4, ry: 2, filled: false }, { x: 6, y: 8, width: 8, height: 4 }],
    ["a text, by its characters", { ...style, id: "t", type: "text", x: 10, y: 20, text: "héllo", fontSize: 10 }, { x: 6, y: 16, width: 38, height: 22 }],
    ["a badge", { ...style, id: "n", type: "number", x: 50, y: 50, number: 1, radius: 10 }, { x: 36, y: 36, width: 28, height: 28 }],
    ["a line, grown by 8", { ...style, id: "l", type: "line", startX: 30, startY: 5, endX: 10, endY: 25 }, { x: 2, y: -3, width: 36, height: 36 }],
    ["a pen stroke, grown by 8", { ...style, id: "p", type: "pen", points: [{ x: 0, y: 0 }, { x: 10, y: 4 }] }, { x: -8, y: -8, width: 26, height: 20 }],
    ["a stroke without points", { ...style, id: "p", type: "pen", points: [] }, null],
  ] as [string, Annotation, unknown][])("%s", (_name, annotation, bounds) => {
    expect(getBounds(annotation)).toEqual(bounds);
  });
});

describe("hit tests", () => {
  it.each([
    ["a rect, 8 px outside its edge", rect("r", 10, 10, 20, 20), 38, 20, true],
    ["a rect, 9 px outside", rect("r", 10, 10, 20, 20), 39, 20, false],
    ["a line near its middle", { ...style, id: "l", type: "line", startX: 0, startY: 0, endX: 100, endY: 0 }, 50, 8, true],
    ["a line past its end", { ...style, id: "l", type: "line", startX: 0, startY: 0, endX: 100, endY: 0 }, 109, 0, false],
    ["a zero-length arrow, on its point", { ...style, id: "a", type: "arrow", startX: 5, startY: 5, endX: 5, endY: 5 }, 5, 5, false],
    ["a pen, within 8 + strokeWidth", { ...style, id: "p", type: "pen", points: [{ x: 0, y: 0 }, { x: 50, y: 0 }] }, 25, 11, true],
    ["a highlight, within 8 + 2 × strokeWidth", { ...style, id: "h", type: "highlight", points: [{ x: 0, y: 0 }, { x: 50, y: 0 }] }, 25, 14, true],
    ["a pen, beyond 8 + strokeWidth", { ...style, id: "p", type: "pen", points: [{ x: 0, y: 0 }, { x: 50, y: 0 }] }, 25, 12, false],
    ["an ellipse drawn leftwards, inside", { ...style, id: "e", type: "ellipse", cx: 50, cy: 50, rx: -20, ry: -10, filled: false }, 75, 50, true],
    ["a badge's rim plus 8", { ...style, id: "n", type: "number", x: 0, y: 0, number: 1, radius: 10 }, 18, 0, true],
  ] as [string, Annotation, number, number, boolean][])("%s", (_name, annotation, x, y, hit) => {
    expect(hitTest(annotation, x, y)).toBe(hit);
  });

  it("tests a rotated rect in its own frame", () => {
    // 100 × 20 turned by 90° about its centre (50, 10): it now stands upright.
    const turned = rect("r", 0, 0, 100, 20, 90);
    expect(hitTest(turned, 50, 55)).toBe(true);
    expect(hitTest(turned, 95, 10)).toBe(false);
    expect(hitTest(rect("r", 0, 0, 100, 20), 50, 55)).toBe(false);
  });

  it("finds the annotation drawn last under the point, for the editor and the eraser", () => {
    const list = [rect("first", 0, 0, 50, 50), rect("last", 20, 20, 50, 50)];
    expect(topmostHit(list, 30, 30)?.id).toBe("last");
    expect(topmostHit(list, 5, 5)?.id).toBe("first");
    expect(eraserTarget(list, 30, 30)?.id).toBe("last");
    // The eraser grows bounds by 5, not 8.
    expect(eraserTarget(list, 75, 40)?.id).toBe("last");
    expect(eraserTarget(list, 76, 40)).toBeNull();
  });
});

describe("handles", () => {
  it("are hit in the annotation's rotated frame, rotation handle first", () => {
    const plain = rect("r", 0, 0, 100, 20);
    // Outline (−4, −4, 108, 28): "e" at (104, 10), rotation handle at (50, −28).
    expect(handleAt(plain, 104, 10)).toBe("e");
    expect(handleAt(plain, 50, -28)).toBe("rotate");
    expect(handleAt(plain, 50, -4)).toBe("n");
    expect(handleAt(plain, 50, 10)).toBeNull();
    // Turned by 90° about (50, 10), the "e" handle lies below the centre.
    const turned = rect("r", 0, 0, 100, 20, 90);
    expect(handleAt(turned, 50, 64)).toBe("e");
    expect(handleAt(turned, 104, 10)).toBeNull();
  });

  it.each([
    ["e", 0, "ew-resize"],
    ["se", 0, "nwse-resize"],
    ["s", 0, "ns-resize"],
    ["ne", 0, "nesw-resize"],
    ["w", 0, "ew-resize"],
    ["e", 90, "ns-resize"],
    ["ne", 45, "ew-resize"],
    ["n", 22, "ns-resize"],
    ["n", 23, "nesw-resize"],
    ["nw", -90, "nesw-resize"],
  ] as [Handle, number, string][])("%s rotated by %i shows %s", (handle, rotation, cursor) => {
    expect(handleCursor(handle, rotation)).toBe(cursor);
  });
});

describe("resizing", () => {
  it.each([
    ["w past the right edge stops at 10 with the right edge fixed", "w", 80, 0, { x: 140, y: 100, width: 10, height: 50 }],
    ["n past the bottom edge stops at 10 with the bottom fixed", "n", 0, 70, { x: 100, y: 140, width: 50, height: 10 }],
    ["se grows both sides", "se", 10, 20, { x: 100, y: 100, width: 60, height: 70 }],
    ["nw moves the corner", "nw", -10, 5, { x: 90, y: 105, width: 60, height: 45 }],
    ["e below 10 keeps x", "e", -45, 0, { x: 100, y: 100, width: 10, height: 50 }],
  ] as [string, Handle, number, number, object][])("%s", (_name, handle, dx, dy, box) => {
    expect(resizeAnnotation(rect("r", 100, 100, 50, 50), handle, dx, dy)).toMatchObject(box);
  });

  it("resizes a rotated rect by the move turned into its frame", () => {
    // Dragging straight down on a rect turned by 90° lengthens it along its own x axis.
    const move = unrotate(0, 30, 90);
    expect(move.x).toBeCloseTo(30);
    expect(move.y).toBeCloseTo(0);
    expect(resizeAnnotation(rect("r", 0, 0, 100, 20, 90), "e", move.x, move.y)).toMatchObject({
      x: 0,
      y: 0,
      width: 130,
      height: 20,
      rotation: 90,
    });
  });

  it("maps ellipses, lines and strokes into the new box; texts and badges keep their size", () => {
    const ellipse: Annotation = { ...style, id: "e", type: "ellipse", cx: 50, cy: 50, rx: 20, ry: 10, filled: false };
    expect(resizeAnnotation(ellipse, "e", 20, 0)).toMatchObject({ cx: 60, cy: 50, rx: 30, ry: 10 });
    // Bounds (2, 2, 116, 56) → "se" +20, +20 → (2, 2, 136, 76); the ends go 8 inside it.
    const line: Annotation = { ...style, id: "l", type: "line", startX: 110, startY: 10, endX: 10, endY: 50 };
    expect(resizeAnnotation(line, "se", 20, 20)).toMatchObject({ startX: 130, startY: 10, endX: 10, endY: 70 });
    // Bounds (−8, −8, 36, 16) → "e" +36 doubles the width from the left edge.
    const pen: Annotation = { ...style, id: "p", type: "pen", points: [{ x: 0, y: 0 }, { x: 20, y: 0 }] };
    expect(resizeAnnotation(pen, "e", 36, 0)).toMatchObject({ points: [{ x: 8, y: 0 }, { x: 48, y: 0 }] });
    const text: Annotation = { ...style, id: "t", type: "text", x: 0, y: 0, text: "hi", fontSize: 20 };
    expect(resizeAnnotation(text, "se", 50, 50)).toBe(text);
  });
});

describe("moving and rotating", () => {
  it("moves every kind by its anchor", () => {
    const line: Annotation = { ...style, id: "l", type: "line", startX: 0, startY: 0, endX: 10, endY: 5 };
    expect(moveAnnotationTo(line, 100, 50)).toMatchObject({ startX: 100, startY: 50, endX: 110, endY: 55 });
    const pen: Annotation = { ...style, id: "p", type: "pen", points: [{ x: 1, y: 1 }, { x: 3, y: 2 }] };
    expect(moveAnnotationTo(pen, 11, 11)).toMatchObject({ points: [{ x: 11, y: 11 }, { x: 13, y: 12 }] });
    expect(moveAnnotationTo(rect("r", 5, 5, 10, 10), 0, 0)).toMatchObject({ x: 0, y: 0, width: 10 });
  });

  it("rotates by the turn since the start, kept within [0, 360)", () => {
    const c = { x: 0, y: 0 };
    expect(rotationAt(c, 0, 30, { x: 0, y: 10 })).toBeCloseTo(120);
    expect(rotationAt(c, 90, 10, { x: 10, y: 0 })).toBeCloseTo(280);
  });
});

describe("arrows", () => {
  it("tapers the editor's arrow from a point at the start to the head", () => {
    const polygon = arrowPolygon({ startX: 0, startY: 0, endX: 100, endY: 0, strokeWidth: 4 });
    // Head 16 long, 10 half-wide; shaft 3.2 half-wide at the head's base x = 84.
    const expected = [0, 0, 84, 3.2, 84, 10, 100, 0, 84, -10, 84, -3.2];
    polygon.forEach((v, i) => expect(v).toBeCloseTo(expected[i]));
  });

  it("keeps the whole of a short arrow as head", () => {
    const polygon = arrowPolygon({ startX: 0, startY: 0, endX: 0, endY: 10, strokeWidth: 1 });
    // Length 10 < head 12: the base is the start.
    expect(polygon[2]).toBeCloseTo(-3);
    expect(polygon[3]).toBeCloseTo(0);
  });

  it("opens the capture arrow's head 30° either side, max(12, 4 × width) long", () => {
    const [a, b] = arrowHeadEnds({ startX: 0, startY: 0, endX: 100, endY: 0, strokeWidth: 5 });
    expect(a.x).toBeCloseTo(100 - 20 * Math.cos(Math.PI / 6));
    expect(a.y).toBeCloseTo(10);
    expect(b.y).toBeCloseTo(-10);
  });
});
