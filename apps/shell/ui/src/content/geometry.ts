/** Where the tab web views go, in the chrome page's CSS pixels from the window's top left. */
export interface ContentRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The parts of a DOMRect the measurement reads. */
export interface Box {
  left: number;
  top: number;
  width: number;
  bottom: number;
}

/** The native side refuses views that would reach above this line. */
export const MIN_CONTENT_TOP = 56;
/** Narrower or lower areas are not worth a page; the views keep their last placement. */
export const MIN_CONTENT_EXTENT = 64;

/**
 * The content rectangle: the pane area, its top pushed down to the header's
 * bottom when the header reaches lower (a find bar opening over the panes).
 * Null when the area is too small or would overlap the title bar.
 */
export function contentRect(viewport: Box, header: Box | null): ContentRect | null {
  const top = Math.max(viewport.top, header?.bottom ?? MIN_CONTENT_TOP);
  const rect = { x: viewport.left, y: top, width: viewport.width, height: viewport.bottom - top };
  if (rect.width < MIN_CONTENT_EXTENT || rect.height < MIN_CONTENT_EXTENT || top < MIN_CONTENT_TOP) return null;
  return rect;
}

/** Measures the live elements; without a pane area there is nothing to place. */
export function measureContentArea(viewport: Element | null, header: Element | null): ContentRect | null {
  if (viewport === null) return null;
  return contentRect(viewport.getBoundingClientRect(), header?.getBoundingClientRect() ?? null);
}
