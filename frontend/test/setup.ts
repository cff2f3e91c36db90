// Test set-up for every unit test file (jsdom, or node where a file asks for it).
import { afterEach } from "vitest";
import { cleanup } from "@testing-library/react";

const inBrowser = typeof window !== "undefined";

if (inBrowser) {
  // jsdom has no 2-D canvas; the UI library's barrel draws on one on import.
  // A context that accepts every property and call, and measures nothing;
  // pixels read back are transparent black (the scene library reads one on start).
  const canvasAnswers: Record<string, unknown> = {
    measureText: () => ({ width: 0 }),
    getImageData: (_x: number, _y: number, w = 1, h = 1) => ({ data: new Uint8ClampedArray(Math.max(1, w * h) * 4), width: w, height: h }),
    createLinearGradient: () => ({ addColorStop: () => undefined }),
    createRadialGradient: () => ({ addColorStop: () => undefined }),
    createPattern: () => ({}),
  };
  const canvasContext: object = new Proxy(
    {},
    {
      get: (target: Record<string | symbol, unknown>, name) =>
        name in target ? target[name] : name in canvasAnswers ? canvasAnswers[name as string] : () => undefined,
      set: (target: Record<string | symbol, unknown>, name, value) => {
        target[name] = value;
        return true;
      },
    },
  );
  HTMLCanvasElement.prototype.getContext = (() => canvasContext) as unknown as HTMLCanvasElement["getContext"];
  // jsdom lays nothing out; components that watch their size (growing text areas) get an observer that never reports.
  // Text ranges measure nothing either (the UI library's ellipsis asks them).
  Range.prototype.getBoundingClientRect ??= () => new DOMRect();
  Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
  // The pages mark their first paints for the benchmarks; jsdom's clock in a
  // worker's own context keeps no marks.
  performance.mark ??= (() => undefined) as unknown as Performance["mark"];
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
}

afterEach(() => {
  if (!inBrowser) return;
  cleanup();
  window.localStorage.clear();
});
