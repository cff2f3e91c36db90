import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installScriptWorker, type ScriptWorkers } from "../../test/fake-worker";
import { installFakeBackend } from "../../test/harness";

type LoadImage = typeof import("./loadImage");

// A fresh module (and so a fresh worker) for each test.
async function fresh(): Promise<LoadImage> {
  vi.resetModules();
  return import("./loadImage");
}

const le32 = (n: number) => [n & 255, (n >>> 8) & 255, (n >>> 16) & 255, (n >>> 24) & 255];
const block = (size: number, ...body: number[]) => new Uint8Array([...le32(size), ...body]);
const ascii = (text: string) => [...text].map((c) => c.charCodeAt(0));
const text = (bytes: Uint8Array) => String.fromCharCode(...bytes);

describe("decompressLZ4", () => {
  let lz: LoadImage;
  beforeEach(async () => {
    lz = await fresh();
  });

  it.each([
    ["a last sequence ending at the decoded size, with no offset after it", block(3, 0x30, ...ascii("abc")), "abc"],
    ["offset 1, length 20: the previous byte 20 more times", block(21, 0x1f, ...ascii("x"), 1, 0, 1), "x".repeat(21)],
    ["offset 2 over a longer match: the pattern repeats", block(9, 0x22, ...ascii("ab"), 2, 0, 0x10, ...ascii("Z")), "ababababZ"],
    ["offset 3 over a 100-byte match (the long copy)", block(103, 0x3f, ...ascii("abc"), 3, 0, 81), "abc".repeat(35).slice(0, 103)],
    ["an empty output", block(0), ""],
    ["input left over once the output is full", block(1, 0x10, ...ascii("q"), 0x99), "q"],
  ])("decodes %s", (_name, input, expected) => {
    expect(text(lz.decompressLZ4(input))).toBe(expected);
  });

  it("reads a literal length of 15, 255 and 3 as 273 bytes", () => {
    const literals = Array.from({ length: 273 }, (_, i) => i & 255);
    const out = lz.decompressLZ4(block(273, 0xf0, 255, 3, ...literals));
    expect([...out]).toEqual(literals);
  });

  it.each([
    ["a zero match offset", block(8, 0x10, 1, 0, 0), "Invalid LZ4 offset"],
    ["a truncated literal run", block(8, 0x50, 1, 2), /ends inside a literal run/],
    ["a truncated literal length", block(300, 0xf0, 255), /ends inside a literal length/],
    ["a truncated match offset", block(8, 0x10, 1, 7), /ends inside a match offset/],
    ["a truncated match length", block(40, 0x1f, 1, 1, 0), /ends inside a match length/],
    ["an offset reaching before the output", block(8, 0x10, 1, 2, 0), /reaches before the output/],
    ["a literal run past the decoded size", block(2, 0x30, 1, 2, 3), /literal run overflows/],
    ["a match past the decoded size", block(4, 0x1f, 1, 1, 0, 9), /match overflows/],
    ["input ending before the output is full", block(10, 0x10, 1, 1, 0), /input ends after 5 of 10 bytes/],
    ["no size field", new Uint8Array([1, 2]), /too short/],
    ["a 4 GiB size field", block(0xffffffff, 0x00), /exceeds 1 GiB/],
  ])("refuses %s", (_name, input, error) => {
    expect(() => lz.decompressLZ4(input)).toThrow(error);
  });

  it("refuses a size field other than the expected one before allocating", () => {
    // 1 GiB - 4 would allocate if the size were believed.
    expect(() => lz.decompressLZ4(block(0x3ffffffc, 0x00), 16)).toThrow(
      "LZ4 decoded size 1073741820 does not match the expected 16",
    );
  });
});

describe("decompressLZ4Async", () => {
  let workers: ScriptWorkers | null = null;
  afterEach(() => {
    workers?.restore();
    workers = null;
    vi.unstubAllGlobals();
  });

  it("answers every request, in order, from one worker running its own copy of the decoder", async () => {
    workers = installScriptWorker();
    const lz = await fresh();
    const results = await Promise.allSettled([
      lz.decompressLZ4Async(block(3, 0x30, ...ascii("one"))),
      lz.decompressLZ4Async(block(8, 0x10, 1, 0, 0)),
      lz.decompressLZ4Async(Object.fromEntries([...block(3, 0x30, ...ascii("two"))].entries())),
      lz.decompressLZ4Async(block(3, 0x30, ...ascii("abc")).buffer, 4),
    ]);
    expect(workers.created).toHaveLength(1);
    expect(results.map((r) => (r.status === "fulfilled" ? text(r.value) : (r.reason as Error).message))).toEqual([
      "one",
      "Invalid LZ4 offset",
      "two",
      "LZ4 decoded size 3 does not match the expected 4",
    ]);
  });

  it("leaves the caller's buffer usable when given part of it", async () => {
    workers = installScriptWorker();
    const lz = await fresh();
    const file = new Uint8Array([9, 9, 9, 9, ...block(2, 0x20, 7, 8)]);
    const out = await lz.decompressLZ4Async(file.subarray(4));
    expect([...out]).toEqual([7, 8]);
    expect(file.byteLength).toBe(11);
  });

  it("decodes on the page when no worker can be made", async () => {
    vi.stubGlobal("Worker", undefined);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const lz = await fresh();
    expect(text(await lz.decompressLZ4Async(block(2, 0x20, ...ascii("ok"))))).toBe("ok");
    await expect(lz.decompressLZ4Async(block(8, 0x10, 1, 0, 0))).rejects.toThrow("Invalid LZ4 offset");
    expect(warn).toHaveBeenCalledTimes(1);
  });
});

describe("frames", () => {
  let lz: LoadImage;
  beforeEach(async () => {
    vi.stubGlobal("Worker", undefined);
    vi.spyOn(console, "warn").mockImplementation(() => {});
    lz = await fresh();
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  const header = (w: number, h: number) => le32(w).concat(le32(h));
  const red2x1 = [255, 0, 0, 255, 255, 0, 0, 255];

  it("reads raw and LZ4 frames by their header's size", async () => {
    const raw = await lz.readFrame(new Uint8Array([...header(2, 1), ...red2x1]), "raw");
    expect(raw).toMatchObject({ width: 2, height: 1 });
    expect([...raw.pixels]).toEqual(red2x1);
    // Literal "255 0 0 255", then the same 4 bytes once more (offset 4).
    const lz4 = await lz.readFrame(new Uint8Array([...header(2, 1), ...block(8, 0x40, 255, 0, 0, 255, 4, 0)]), "lz4");
    expect([...lz4.pixels]).toEqual(red2x1);
  });

  it.each([
    ["a raw pixel part of another length", "raw", [...header(2, 2), ...red2x1], /holds 8 pixel bytes, its header 2×2 needs 16/],
    ["an LZ4 size field other than width × height × 4", "lz4", [...header(2, 2), ...block(8, 0x80, ...red2x1)], /does not match the expected 16/],
    ["a header cut short", "raw", [1, 0, 0], /too short/],
    ["a zero width", "raw", header(0, 5), /no pixels/],
    ["a header asking for more than 1 GiB", "lz4", [...header(65536, 65536), ...block(0)], /exceeds 1 GiB/],
  ] as const)("refuses %s", async (_name, format, bytes, error) => {
    await expect(lz.readFrame(new Uint8Array(bytes), format)).rejects.toThrow(error);
  });

  it.each([
    [1921, 1081, null],
    [1922, 1078, null],
    [1923, 1080, "Size mismatch: file says 1923×1080, expected 1920×1080 (logical 1280×720 at scale 1.5); using the file's size"],
    [1920, 1077, "Size mismatch: file says 1920×1077, expected 1920×1080 (logical 1280×720 at scale 1.5); using the file's size"],
  ])("a %i × %i frame of a 1280 × 720 monitor at 1.5 warns %j", (width, height, warning) => {
    expect(lz.frameSizeMismatch({ width, height }, { width: 1280, height: 720, scale: 1.5 })).toBe(warning);
  });

  it("maps page pixels onto the frame per axis, by the frame's own size", () => {
    expect(lz.frameScale({ width: 1923, height: 1080 }, { width: 1280, height: 720, scale: 1.5 })).toEqual({
      x: 1923 / 1280,
      y: 1.5,
    });
    expect(lz.frameScale({ width: 100, height: 50 }, null)).toEqual({ x: 1, y: 1 });
  });
});

describe("loadImageUrl", () => {
  it("gives a non-LZ4 file's asset URL without reading it", async () => {
    const lz = await fresh();
    const { setTransport } = await import("../bridge/transport");
    const { transport } = installFakeBackend();
    setTransport(transport);
    const fetchSpy = vi.spyOn(globalThis, "fetch");
    await expect(lz.loadImageUrl("/tmp/shot one.png")).resolves.toBe(transport.assetUrl("/tmp/shot one.png"));
    expect(fetchSpy).not.toHaveBeenCalled();
  });
});

describe("loadImageElement", () => {
  // The program's web view cannot read a Blob back, so the picture must reach
  // the element as a data URL of the fetched bytes.
  it.each([
    ["/captures/shot.png", "image/png"],
    ["/home/ann/Photo.JPG", "image/jpeg"],
    ["/tmp/picture", "image/png"],
  ])("shows %s from its bytes as a %s data URL, with no object URL", async (path, type) => {
    const lz = await fresh();
    const { setTransport } = await import("../bridge/transport");
    const { transport } = installFakeBackend();
    setTransport(transport);
    const bytes = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0, 255, 128]);
    vi.spyOn(globalThis, "fetch").mockResolvedValue(new Response(bytes));
    const objectUrl = vi.spyOn(URL, "createObjectURL");
    const sources: string[] = [];
    vi.stubGlobal(
      "Image",
      class {
        onload: (() => void) | null = null;
        set src(url: string) {
          sources.push(url);
          queueMicrotask(() => this.onload?.());
        }
      },
    );
    try {
      await lz.loadImageElement(path);
    } finally {
      vi.unstubAllGlobals();
    }
    expect(sources).toEqual([`data:${type};base64,${Buffer.from(bytes).toString("base64")}`]);
    expect(objectUrl).not.toHaveBeenCalled();
  });
});
