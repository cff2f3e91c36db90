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
