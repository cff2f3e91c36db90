// Where the capture toolbar goes beside the selected region: below it,
// else above it, else inside its bottom edge; right-aligned with the region
// unless that would push it off the page's left edge.

/** Height the toolbar is placed by, and its margin from the region and the page. */
export const TOOLBAR_HEIGHT = 32;
export const TOOLBAR_MARGIN = 6;

export interface RegionBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** The toolbar's top-left corner for a region, a page of pageWidth × pageHeight and the toolbar's measured width. */
export function toolbarPosition(
  box: RegionBox,
  pageWidth: number,
  pageHeight: number,
  toolbarWidth: number,
): { left: number; top: number } {
  const m = TOOLBAR_MARGIN;
  const bottom = box.top + box.height;
  const right = Math.min(box.left + box.width, pageWidth - m);
  let top = bottom + m;
  if (top + TOOLBAR_HEIGHT > pageHeight - m) top = box.top - TOOLBAR_HEIGHT - m;
  if (top < m) top = bottom - TOOLBAR_HEIGHT - m;
  const left = right - toolbarWidth < m ? Math.max(m, box.left) : right - toolbarWidth;
  return { left, top };
}

/** Gap between the pointer and the colour readout. */
export const READOUT_OFFSET = 16;

const overlaps = (a: RegionBox, b: RegionBox) =>
  a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height && b.top < a.top + a.height;

/**
 * The colour readout's top-left corner: below and right of the pointer, else
 * on whichever other side of it keeps the readout off the toolbar (`avoid`),
 * each kept on the page; null when every side would cover the toolbar.
 */
export function readoutPosition(
  pointer: { x: number; y: number },
  size: { width: number; height: number },
  page: { width: number; height: number },
  avoid: RegionBox | null,
): { left: number; top: number } | null {
  const o = READOUT_OFFSET;
  const clamp = (v: number, max: number) => Math.max(0, Math.min(v, max));
  const sides = [
    [pointer.x + o, pointer.y + o],
    [pointer.x - o - size.width, pointer.y + o],
    [pointer.x + o, pointer.y - o - size.height],
    [pointer.x - o - size.width, pointer.y - o - size.height],
  ];
  for (const [x, y] of sides) {
    const at = { left: clamp(x, page.width - size.width), top: clamp(y, page.height - size.height) };
    if (!avoid || !overlaps({ ...at, ...size }, avoid)) return at;
  }
  return null;
}
