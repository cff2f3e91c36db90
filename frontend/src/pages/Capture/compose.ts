// Composing a region's annotations onto its crop: the crop at its own
// (physical) size, each mosaic pixelated from the crop's own pixels, and the
// overlay's export of the other annotations stretched over the whole picture.

import type { CaptureResult, Region } from "../../services/captureService";
import { foldBox } from "../../utils/annotation/geometry";
import type { Annotation } from "../../utils/annotation/model";
import { averagePixelate, mosaicOnCrop } from "../../utils/annotation/pixelate";
import { loadImageElement } from "../../utils/loadImage";

/** The annotations as they were when the action started. */
export interface AnnotationSnapshot {
  annotations: Annotation[];
  /** The overlay's export of everything but mosaics; null when there is nothing else. */
  overlay: HTMLCanvasElement | null;
}

export function applyMosaics(
  context: CanvasRenderingContext2D,
  width: number,
  height: number,
  annotations: readonly Annotation[],
  region: Pick<Region, "width" | "height">,
): void {
  const sx = width / region.width;
  const sy = height / region.height;
  for (const a of annotations) {
    if (a.type !== "mosaic") continue;
    const place = mosaicOnCrop({ ...foldBox(a.x, a.y, a.width, a.height), blockSize: a.blockSize }, sx, sy, width, height);
    if (!place) continue;
    const { box, block } = place;
    const pixels = context.getImageData(box.x, box.y, box.width, box.height);
    averagePixelate(pixels.data, box.width, box.height, block);
    context.putImageData(pixels, box.x, box.y);
  }
}

export async function composeCrop(
  crop: CaptureResult,
  snapshot: AnnotationSnapshot,
  region: Pick<Region, "width" | "height">,
): Promise<HTMLCanvasElement> {
  const image = await loadImageElement(crop.path);
  const canvas = document.createElement("canvas");
  canvas.width = image.naturalWidth || crop.width;
  canvas.height = image.naturalHeight || crop.height;
  const context = canvas.getContext("2d", { willReadFrequently: true });
  if (!context) throw new Error("Failed to get canvas context");
  context.drawImage(image, 0, 0);
  applyMosaics(context, canvas.width, canvas.height, snapshot.annotations, region);
  if (snapshot.overlay) context.drawImage(snapshot.overlay, 0, 0, canvas.width, canvas.height);
  return canvas;
}
