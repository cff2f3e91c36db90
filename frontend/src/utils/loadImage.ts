// Image loading for the capture, editor and pin pages: PNG files by their
// asset address, and the back end's raw and LZ4 frame files decoded here.
//
// Frame files (little-endian): u32 width, u32 height, then either the RGBA
// pixels themselves (".raw") or a u32 decoded size followed by one LZ4 block
// of those pixels (".lz4"). Files can be damaged (a crash while writing, a
// full disk), so the decoder checks every read and copy and refuses a size
// that does not match the header before it allocates anything.
//
// Decoding runs in one worker per page, built from an inline script that
// carries a copy of the decoder, so a full-monitor frame never blocks the
// page. Replies are matched to requests by id.

import { bytesToBase64, convertFileSrc } from "../bridge/shell";

/** Bytes before a frame file's pixel part: width and height. */
export const FRAME_HEADER_BYTES = 8;

/** The most a frame may decode to: larger sizes are refused before allocating. */
export const MAX_DECODED_BYTES = 1024 * 1024 * 1024;

/**
 * Decodes a decoded-size field (u32 little-endian) followed by one LZ4 block.
 * `expectedSize`, when given, must equal the size field. Throws a plain Error
 * on any damage: "Invalid LZ4 offset" for a zero match offset, and texts
 * beginning "LZ4 " for the rest. Self-contained: the worker script carries
 * its source, so it must use nothing outside its own body.
 */
export function decompressLZ4(input: Uint8Array | ArrayBuffer, expectedSize?: number): Uint8Array {
  const src = ArrayBuffer.isView(input) ? input : new Uint8Array(input);
  const limit = 1024 * 1024 * 1024;
  if (src.length < 4) throw new Error("LZ4 input too short: " + src.length + " bytes");
  const size = (src[0] | (src[1] << 8) | (src[2] << 16) | (src[3] << 24)) >>> 0;
  if (expectedSize !== undefined && size !== expectedSize) {
    throw new Error("LZ4 decoded size " + size + " does not match the expected " + expectedSize);
  }
  if (size > limit) throw new Error("LZ4 decoded size " + size + " exceeds 1 GiB");
  const out = new Uint8Array(size);
  const end = src.length;
  let ip = 4;
  let op = 0;
  const truncated = (what: string) => new Error("LZ4 input ends inside a " + what + " at byte " + ip);
  while (op < size) {
    if (ip >= end) throw new Error("LZ4 input ends after " + op + " of " + size + " bytes");
    const token = src[ip++];
    let literals = token >>> 4;
    if (literals === 15) {
      let b;
      do {
        if (ip >= end) throw truncated("literal length");
        b = src[ip++];
        literals += b;
      } while (b === 255);
    }
    if (literals > end - ip) throw truncated("literal run");
    if (literals > size - op) throw new Error("LZ4 literal run overflows the output at byte " + op);
    // Short runs by hand: a subarray per run would cost more than the copy.
    if (literals < 32) {
      for (let k = 0; k < literals; k++) out[op++] = src[ip++];
    } else {
      out.set(src.subarray(ip, ip + literals), op);
      ip += literals;
      op += literals;
    }
    if (op === size) break;
    if (end - ip < 2) throw truncated("match offset");
    const offset = src[ip] | (src[ip + 1] << 8);
    ip += 2;
    if (offset === 0) throw new Error("Invalid LZ4 offset");
    if (offset > op) throw new Error("LZ4 match offset " + offset + " reaches before the output at byte " + op);
    let length = (token & 15) + 4;
    if ((token & 15) === 15) {
      let b;
      do {
        if (ip >= end) throw truncated("match length");
        b = src[ip++];
        length += b;
      } while (b === 255);
    }
    if (length > size - op) throw new Error("LZ4 match overflows the output at byte " + op);
    // The source may overlap the destination (offset < length repeats the
    // pattern): short matches go byte by byte, which repeats it naturally;
    // long ones in chunks that never reach past what is already written,
    // each doubling the next one's reach.
    let from = op - offset;
    if (length < 32) {
      while (length-- > 0) out[op++] = out[from++];
      continue;
    }
    while (length > 0) {
      const n = Math.min(length, op - from);
      out.copyWithin(op, from, from + n);
      op += n;
      length -= n;
    }
  }
  return out;
}

/** A worker request's bytes: an array buffer, a byte array, or an object whose values are the bytes. */
export type Lz4Input = ArrayBuffer | Uint8Array | Record<string, number>;

// Tells the kinds apart without instanceof, which fails for values made in
// another realm (a buffer posted from the page to the worker).
function lz4Bytes(value: Lz4Input): Uint8Array {
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  if (Object.prototype.toString.call(value) === "[object ArrayBuffer]") return new Uint8Array(value as ArrayBuffer);
  return Uint8Array.from(Object.values(value));
}

function workerSource(): string {
  return [
    `const decode = ${decompressLZ4.toString()};`,
    `const bytesOf = ${lz4Bytes.toString()};`,
    "self.onmessage = (event) => {",
    "  const { id, bytes, expectedSize } = event.data;",
    "  try {",
    "    const out = decode(bytesOf(bytes), expectedSize);",
    "    self.postMessage({ id, success: true, data: out.buffer }, [out.buffer]);",
    "  } catch (error) {",
    "    self.postMessage({ id, success: false, error: String((error && error.message) || error) });",
    "  }",
    "};",
  ].join("\n");
}

interface Pending {
  resolve: (bytes: Uint8Array) => void;
  reject: (error: Error) => void;
}

interface WorkerReply {
  id: number;
  success: boolean;
  data?: ArrayBuffer;
  error?: string;
}

let worker: Worker | null = null;
let workerUnavailable = false;
let nextId = 1;
const pending = new Map<number, Pending>();

function failAll(error: Error) {
  for (const request of pending.values()) request.reject(error);
  pending.clear();
}

function decoderWorker(): Worker | null {
  if (worker || workerUnavailable) return worker;
  try {
    const url = URL.createObjectURL(new Blob([workerSource()], { type: "text/javascript" }));
    worker = new Worker(url);
  } catch (error) {
    // A web view without workers (or one refusing blob: scripts) still loads
    // frames, decoding them on the page.
    console.warn("[loadImage] Decoding worker unavailable, decoding on the page:", error);
    workerUnavailable = true;
    return null;
  }
  worker.onmessage = (event: MessageEvent<WorkerReply>) => {
    const { id, success, data, error } = event.data;
    const request = pending.get(id);
    if (!request) return;
    pending.delete(id);
    if (success && data) request.resolve(new Uint8Array(data));
    else request.reject(new Error(error ?? "LZ4 decoding failed"));
  };
  worker.onerror = (event: ErrorEvent) => {
    // The script itself failed: every waiting request fails, and the next
    // request starts a fresh worker.
    event.preventDefault?.();
    worker?.terminate();
    worker = null;
    failAll(new Error(`LZ4 worker failed: ${event.message || "unknown error"}`));
  };
  return worker;
}

/** decompressLZ4 in the page's worker; rejects with the decoder's message. */
export function decompressLZ4Async(bytes: Lz4Input, expectedSize?: number): Promise<Uint8Array> {
  const decoder = decoderWorker();
  if (!decoder) {
    try {
      return Promise.resolve(decompressLZ4(lz4Bytes(bytes), expectedSize));
    } catch (error) {
      return Promise.reject(error);
    }
  }
  const id = nextId++;
  return new Promise<Uint8Array>((resolve, reject) => {
    pending.set(id, { resolve, reject });
    // A view over its whole buffer is handed over without a copy; a part of a
    // larger buffer is copied first so the caller's buffer stays usable.
    let payload: Lz4Input = bytes;
    const transfer: Transferable[] = [];
    if (bytes instanceof Uint8Array) {
      const whole = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength;
      const view = whole && bytes.buffer instanceof ArrayBuffer ? bytes : bytes.slice();
      payload = view;
      transfer.push(view.buffer as ArrayBuffer);
    }
    decoder.postMessage({ id, bytes: payload, expectedSize }, transfer);
  });
}

/** A decoded frame: RGBA pixels, rows top to bottom, no padding. */
export interface Frame {
  width: number;
  height: number;
  pixels: Uint8ClampedArray<ArrayBuffer>;
}

/** The monitor a frame was taken of, as "capture-background-ready" reports it. */
export interface LogicalSize {
  width: number;
  height: number;
  scale: number;
}

function u32(bytes: Uint8Array, at: number): number {
  return (bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24)) >>> 0;
}

/**
 * Reads a whole frame file. The header's size is trusted (pixels are never
 * read with another row length); the pixel part must hold exactly
 * width × height × 4 bytes, else the frame is refused.
 */
export async function readFrame(bytes: Uint8Array, format: "raw" | "lz4"): Promise<Frame> {
  if (bytes.length < FRAME_HEADER_BYTES) throw new Error(`Frame file too short: ${bytes.length} bytes`);
  const width = u32(bytes, 0);
  const height = u32(bytes, 4);
  const expected = width * height * 4;
  if (width === 0 || height === 0) throw new Error(`Frame file has no pixels: ${width}×${height}`);
  if (expected > MAX_DECODED_BYTES) throw new Error(`Frame ${width}×${height} exceeds 1 GiB`);
  const body = bytes.subarray(FRAME_HEADER_BYTES);
  if (format === "raw") {
    if (body.length !== expected) {
      throw new Error(`Frame file holds ${body.length} pixel bytes, its header ${width}×${height} needs ${expected}`);
    }
    // A view of the file's own bytes: a full-monitor frame is not copied.
    const pixels = new Uint8ClampedArray(body.buffer as ArrayBuffer, body.byteOffset, expected);
    return { width, height, pixels };
  }
  const decoded = await decompressLZ4Async(body, expected);
  return { width, height, pixels: new Uint8ClampedArray(decoded.buffer as ArrayBuffer, 0, expected) };
}

/** The monitor's size in physical pixels, as a frame of it should measure. */
export function expectedFrameSize(logical: LogicalSize): { width: number; height: number } {
  return { width: Math.round(logical.width * logical.scale), height: Math.round(logical.height * logical.scale) };
}

/**
 * A warning when the frame is more than 2 pixels off the monitor's physical
 * size on either axis, else null. The frame is still used as its header says.
 */
export function frameSizeMismatch(frame: { width: number; height: number }, logical: LogicalSize): string | null {
  const expected = expectedFrameSize(logical);
  if (Math.abs(frame.width - expected.width) <= 2 && Math.abs(frame.height - expected.height) <= 2) return null;
  return (
    `Size mismatch: file says ${frame.width}×${frame.height}, expected ${expected.width}×${expected.height} ` +
    `(logical ${logical.width}×${logical.height} at scale ${logical.scale}); using the file's size`
  );
}

/**
 * Frame pixels per page pixel on each axis: the frame's own size over the
 * monitor's logical size, so a frame that is off the expected size still maps
 * the page onto its whole picture. 1 when the logical size is unknown.
 */
export function frameScale(frame: { width: number; height: number }, logical: LogicalSize | null): { x: number; y: number } {
  if (!logical || logical.width <= 0 || logical.height <= 0) return { x: 1, y: 1 };
  return { x: frame.width / logical.width, y: frame.height / logical.height };
}

const isLz4Path = (path: string) => path.toLowerCase().endsWith(".lz4");

async function fetchFile(path: string): Promise<Response> {
  const response = await fetch(convertFileSrc(path));
  if (!response.ok) throw new Error(`Failed to fetch ${path}: HTTP ${response.status}`);
  return response;
}

const ms = (since: number) => `${(performance.now() - since).toFixed(1)} ms`;

/** An ".lz4" capture file as a PNG data URL. */
async function lz4FileToDataUrl(path: string): Promise<{ url: string; width: number; height: number }> {
  const started = performance.now();
  const bytes = new Uint8Array(await (await fetchFile(path)).arrayBuffer());
  console.info(`[loadImage] Fetched ${path} (${(bytes.length / 1024).toFixed(1)} KB) in ${ms(started)}`);
  const decodeStart = performance.now();
  const frame = await readFrame(bytes, "lz4");
  console.info(`[loadImage] Decoded ${frame.width}×${frame.height} in ${ms(decodeStart)}`);
  const drawStart = performance.now();
  const canvas = document.createElement("canvas");
  canvas.width = frame.width;
  canvas.height = frame.height;
  const context = canvas.getContext("2d");
  if (!context) throw new Error("Failed to get canvas context");
  context.putImageData(new ImageData(frame.pixels, frame.width, frame.height), 0, 0);
  console.info(`[loadImage] Drew in ${ms(drawStart)}`);
  const encodeStart = performance.now();
  const url = canvas.toDataURL("image/png");
  console.info(`[loadImage] Encoded PNG in ${ms(encodeStart)}; whole load ${ms(started)}`);
  return { url, width: frame.width, height: frame.height };
}

function imageFrom(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error("Image load failed"));
    image.src = url;
  });
}

const IMAGE_TYPES: Record<string, string> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  bmp: "image/bmp",
};

/**
 * A loaded image element for a file. Every source is read as bytes and shown
 * through a data URL, so a canvas it is drawn on stays exportable. No Blob is
 * involved: the program's web view cannot read Blob contents back (an object
 * URL never loads there).
 */
export async function loadImageElement(path: string): Promise<HTMLImageElement> {
  if (isLz4Path(path)) {
    const { url, width, height } = await lz4FileToDataUrl(path);
    const image = await imageFrom(url);
    console.info("[loadImage] Image loaded:", {
      natural: `${image.naturalWidth}×${image.naturalHeight}`,
      expected: `${width}×${height}`,
    });
    return image;
  }
  const bytes = new Uint8Array(await (await fetchFile(path)).arrayBuffer());
  const extension = path.slice(path.lastIndexOf(".") + 1).toLowerCase();
  return imageFrom(`data:${IMAGE_TYPES[extension] ?? "image/png"};base64,${bytesToBase64(bytes)}`);
}

/** A URL a page can show for a file: a PNG data URL for ".lz4" files, else the asset URL (not read). */
export async function loadImageUrl(path: string): Promise<string> {
  if (isLz4Path(path)) return (await lz4FileToDataUrl(path)).url;
  return convertFileSrc(path);
}
