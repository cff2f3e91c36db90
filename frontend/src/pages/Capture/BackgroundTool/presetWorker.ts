// The generated images of the gradient presets, rendered off the page's
// thread by one worker per editor window (built from an inline script).
// Only the newest request matters: the canvas shows one background, so an
// older answer arriving late is reported as superseded and not drawn.

import { GENERATED_PRESET_COLORS } from "./presets";

/** Longest side a generated image is rendered at; the scene scales it up. */
export const MAX_PRESET_IMAGE_SIDE = 2200;

/**
 * Renders a preset's colours as a PNG data URL on an opaque off-screen
 * canvas; null without off-screen canvases or for a preset without colours.
 * Self-contained: the worker script carries its source.
 */
export async function renderPresetImage(
  colors: Readonly<Record<string, readonly string[]>>,
  presetId: string,
  width: number,
  height: number,
): Promise<string | null> {
  const stops = Object.prototype.hasOwnProperty.call(colors, presetId) ? colors[presetId] : undefined;
  if (!stops || stops.length < 2 || typeof OffscreenCanvas === "undefined") return null;
  const scale = Math.min(1, 2200 / Math.max(width, height));
  const w = Math.max(1, Math.round(width * scale) || 1);
  const h = Math.max(1, Math.round(height * scale) || 1);
  const canvas = new OffscreenCanvas(w, h);
  const context = canvas.getContext("2d", { alpha: false });
  if (!context) return null;
  const gradient = context.createLinearGradient(0, 0, 0.7 * w + 100, 0.8 * h);
  stops.forEach((color, index) => gradient.addColorStop(index / (stops.length - 1), color));
  context.fillStyle = gradient;
  context.fillRect(0, 0, w, h);
  const blob = await canvas.convertToBlob({ type: "image/png" });
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return "data:image/png;base64," + btoa(binary);
}

function workerSource(): string {
  return [
    `const colors = ${JSON.stringify(GENERATED_PRESET_COLORS)};`,
    `const render = ${renderPresetImage.toString()};`,
    "self.onmessage = async (event) => {",
    "  const { id, presetId, width, height } = event.data;",
    "  try {",
    "    self.postMessage({ id, success: true, dataUrl: await render(colors, presetId, width, height) });",
    "  } catch (error) {",
    "    self.postMessage({ id, success: false, error: String((error && error.message) || error) });",
    "  }",
    "};",
  ].join("\n");
}

export type PresetImage = { status: "image"; dataUrl: string } | { status: "none" } | { status: "superseded" };

interface Reply {
  id: number;
  success: boolean;
  dataUrl?: string | null;
  error?: string;
}

let worker: Worker | null = null;
let unavailable = false;
let nextId = 1;
let newestId = 0;
const pending = new Map<number, (result: PresetImage) => void>();

function presetWorker(): Worker | null {
  if (worker || unavailable) return worker;
  try {
    worker = new Worker(URL.createObjectURL(new Blob([workerSource()], { type: "text/javascript" })));
  } catch (error) {
    console.error("[backgroundPresetWorker] Failed to create worker:", error);
    unavailable = true;
    return null;
  }
  worker.onmessage = (event: MessageEvent<Reply>) => {
    const { id, success, dataUrl, error } = event.data;
    const resolve = pending.get(id);
    if (!resolve) return;
    pending.delete(id);
    if (id !== newestId) resolve({ status: "superseded" });
    else if (success && dataUrl) resolve({ status: "image", dataUrl });
    else {
      if (!success) console.error("[backgroundPresetWorker] Rendering failed:", error);
      resolve({ status: "none" });
    }
  };
  worker.onerror = (event: ErrorEvent) => {
    event.preventDefault?.();
    console.error("[backgroundPresetWorker] Worker failed:", event.message);
    worker?.terminate();
    worker = null;
    for (const resolve of pending.values()) resolve({ status: "none" });
    pending.clear();
  };
  return worker;
}

/**
 * The generated image of a preset for a canvas of width × height. "none"
 * means: draw the preset's CSS value; "superseded": a newer request was made.
 */
export function requestPresetImage(presetId: string, width: number, height: number): Promise<PresetImage> {
  const id = nextId++;
  newestId = id;
  const target = presetWorker();
  if (!target) return Promise.resolve({ status: "none" });
  return new Promise((resolve) => {
    pending.set(id, resolve);
    target.postMessage({ id, presetId, width, height });
  });
}
