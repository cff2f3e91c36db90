// The two mosaics, on RGBA pixel arrays (4 bytes a pixel, rows top to
// bottom), and the boxes they cover. The capture page averages each block
// (every channel, alpha included); the editor gives each block the colour
// of its centre pixel and keeps alpha. Both work in place.

export interface PixelBox {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Every pixel of each block × block square (cut at the edges) gets the rounded mean of the square. */
export function averagePixelate(data: Uint8ClampedArray, width: number, height: number, block: number): void {
  const b = Math.max(1, Math.floor(block));
  for (let top = 0; top < height; top += b) {
    const bottom = Math.min(top + b, height);
    for (let left = 0; left < width; left += b) {
      const right = Math.min(left + b, width);
      const sum = [0, 0, 0, 0];
      for (let y = top; y < bottom; y++) {
        for (let x = left; x < right; x++) {
          const i = (y * width + x) * 4;
          sum[0] += data[i];
          sum[1] += data[i + 1];
          sum[2] += data[i + 2];
          sum[3] += data[i + 3];
        }
      }
      const count = (bottom - top) * (right - left);
      const mean = sum.map((s) => Math.round(s / count));
      for (let y = top; y < bottom; y++) {
        for (let x = left; x < right; x++) {
          const i = (y * width + x) * 4;
          data[i] = mean[0];
          data[i + 1] = mean[1];
          data[i + 2] = mean[2];
          data[i + 3] = mean[3];
        }
      }
    }
  }
}

/** Every pixel of each block × block square takes the R, G and B of the square's centre pixel; alpha stays. */
export function centreSamplePixelate(data: Uint8ClampedArray, width: number, height: number, block: number): void {
  const b = Math.max(1, Math.floor(block));
  const half = Math.floor(b / 2);
  for (let top = 0; top < height; top += b) {
    const sy = Math.min(top + half, height - 1);
    const bottom = Math.min(top + b, height);
    for (let left = 0; left < width; left += b) {
      const sx = Math.min(left + half, width - 1);
      const s = (sy * width + sx) * 4;
      const r = data[s];
      const g = data[s + 1];
      const bl = data[s + 2];
      const right = Math.min(left + b, width);
      for (let y = top; y < bottom; y++) {
        for (let x = left; x < right; x++) {
          const i = (y * width + x) * 4;
          data[i] = r;
          data[i + 1] = g;
          data[i + 2] = bl;
        }
      }
    }
  }
}

/** `box` clipped to a width × height image; null when nothing of it is left. */
export function clipBox(box: PixelBox, width: number, height: number): PixelBox | null {
  const x0 = Math.max(0, box.x);
  const y0 = Math.max(0, box.y);
  const x1 = Math.min(width, box.x + box.width);
  const y1 = Math.min(height, box.y + box.height);
  if (box.width <= 0 || box.height <= 0 || x1 <= x0 || y1 <= y0) return null;
  return { x: x0, y: y0, width: x1 - x0, height: y1 - y0 };
}

interface MosaicBox {
  x: number;
  y: number;
  width: number;
  height: number;
  blockSize?: number;
}

/**
 * The capture page's mosaic on the crop: the box scaled by the crop's scales
 * (crop pixels per region pixel) and clipped to the crop, with its block size;
 * null when the box is empty or outside.
 */
export function mosaicOnCrop(
  m: MosaicBox,
  sx: number,
  sy: number,
  cropWidth: number,
  cropHeight: number,
): { box: PixelBox; block: number } | null {
  const box = clipBox(
    { x: Math.round(m.x * sx), y: Math.round(m.y * sy), width: Math.round(m.width * sx), height: Math.round(m.height * sy) },
    cropWidth,
    cropHeight,
  );
  if (!box) return null;
  const s = (sx + sy) / 2 || 1;
  return { box, block: Math.max(4, Math.round((m.blockSize ?? 10) * s)) };
}

/**
 * The capture overlay's mosaic preview: the frame pixels under the box (the
 * region's offset added, scaled to physical pixels) clipped to the frame,
 * with its block size; null when empty or outside.
 */
export function mosaicOnFrame(
  m: MosaicBox,
  offsetX: number,
  offsetY: number,
  scale: number,
  frameWidth: number,
  frameHeight: number,
): { box: PixelBox; block: number } | null {
  const box = clipBox(
    {
      x: Math.round((offsetX + m.x) * scale),
      y: Math.round((offsetY + m.y) * scale),
      width: Math.round(m.width * scale),
      height: Math.round(m.height * scale),
    },
    frameWidth,
    frameHeight,
  );
  if (!box) return null;
  return { box, block: Math.max(4, Math.round((m.blockSize ?? 10) * scale)) };
}

/** The editor's working size for a blur or mosaic image: the longer side at most 600. */
export function effectSize(width: number, height: number): { reduction: number; width: number; height: number } {
  const reduction = Math.min(1, 600 / Math.max(width, height));
  return {
    reduction,
    width: Math.max(1, Math.round(width * reduction)),
    height: Math.max(1, Math.round(height * reduction)),
  };
}

/** The editor mosaic's block on the reduced image. */
export const editorMosaicBlock = (blockSize: number | undefined, reduction: number) =>
  Math.max(4, Math.round((blockSize ?? 10) * reduction));

/** The size each of the editor blur's four passes shrinks to, for a radius. */
export function blurPassSize(width: number, height: number, radius: number | undefined): { width: number; height: number } {
  const d = Math.max(3, (radius ?? 10) / 1.5);
  return { width: Math.max(1, Math.round(width / d)), height: Math.max(1, Math.round(height / d)) };
}
