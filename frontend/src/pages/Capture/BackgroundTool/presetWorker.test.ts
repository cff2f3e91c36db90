import { afterEach, describe, expect, it, vi } from "vitest";
import { installScriptWorker, type ScriptWorkers } from "../../../../test/fake-worker";

type PresetWorker = typeof import("./presetWorker");

async function fresh(): Promise<PresetWorker> {
  vi.resetModules();
  return import("./presetWorker");
}

interface Drawn {
  size: [number, number];
  options: unknown;
  line: number[];
  stops: [number, string][];
}

/** An off-screen canvas that records what is drawn; its PNG is the bytes "png". */
function installOffscreenCanvas(): Drawn[] {
  const drawn: Drawn[] = [];
  vi.stubGlobal(
    "OffscreenCanvas",
    class {
      constructor(width: number, height: number) {
        const record: Drawn = { size: [width, height], options: null, line: [], stops: [] };
        drawn.push(record);
        this.getContext = (_kind: string, options: unknown) => {
          record.options = options;
          return {
            createLinearGradient: (...line: number[]) => {
              record.line = line;
              return { addColorStop: (offset: number, color: string) => record.stops.push([offset, color]) };
            },
            fillRect: () => {},
          };
        };
      }
      getContext: (kind: string, options: unknown) => unknown;
      convertToBlob = async () => new Blob(["png"]);
    },
  );
  return drawn;
}

describe("preset worker", () => {
  let workers: ScriptWorkers | null = null;
  afterEach(() => {
    workers?.restore();
    workers = null;
    vi.unstubAllGlobals();
  });

  it("renders rain from its own two stops, at most 2,200 px on the longer side", async () => {
    workers = installScriptWorker();
    const drawn = installOffscreenCanvas();
    const { requestPresetImage } = await fresh();
    await expect(requestPresetImage("rain", 4400, 2200)).resolves.toEqual({
      status: "image",
      dataUrl: `data:image/png;base64,${btoa("png")}`,
    });
    expect(drawn).toEqual([
      {
        size: [2200, 1100],
        options: { alpha: false },
        line: [0, 0, 0.7 * 2200 + 100, 0.8 * 1100],
        stops: [
          [0, "#00c6fb"],
          [1, "#005bea"],
        ],
      },
    ]);
  });

  it("answers only the newest request with an image", async () => {
    workers = installScriptWorker();
    installOffscreenCanvas();
    const { requestPresetImage } = await fresh();
    const older = requestPresetImage("desktop", 100, 100);
    const newer = requestPresetImage("sky", 100, 100);
    await expect(older).resolves.toEqual({ status: "superseded" });
    await expect(newer).resolves.toMatchObject({ status: "image" });
    expect(workers.created).toHaveLength(1);
  });

  it("leaves the CSS value for unknown presets and web views without off-screen canvases", async () => {
    workers = installScriptWorker();
    const { requestPresetImage } = await fresh();
    await expect(requestPresetImage("rain", 100, 100)).resolves.toEqual({ status: "none" });
    installOffscreenCanvas();
    await expect(requestPresetImage("custom", 100, 100)).resolves.toEqual({ status: "none" });
  });

  it("logs a worker that cannot be made and leaves the CSS value", async () => {
    vi.stubGlobal("Worker", undefined);
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const { requestPresetImage } = await fresh();
    await expect(requestPresetImage("rain", 100, 100)).resolves.toEqual({ status: "none" });
    expect(error).toHaveBeenCalledWith("[backgroundPresetWorker] Failed to create worker:", expect.anything());
  });
});
