/** Sizes of the tab strip, in CSS pixels. */
export interface StripMetrics {
  /** A tab never grows past this. */
  maxTab: number;
  /** Tabs shrink down to this before the strip starts to scroll. */
  minTab: number;
  /** Space between two tabs. */
  gap: number;
}

export const STRIP_METRICS: StripMetrics = { maxTab: 220, minTab: 96, gap: 2 };

export interface StripLayout {
  /** Width of every tab. */
  tabWidth: number;
  /** Width of the scrolling part: all tabs, or the space there is when they do not fit. */
  stripWidth: number;
  /** Width of all tabs together. */
  contentWidth: number;
  /** Whether the tabs are wider together than the strip. */
  scrolls: boolean;
}

/** Where tab `index` starts along the strip. */
export function tabOffset(index: number, tabWidth: number, metrics: StripMetrics = STRIP_METRICS): number {
  return index * (tabWidth + metrics.gap);
}

/**
 * Shares the space there is between `count` tabs: each as wide as an even share
 * allows, between the minimum and the maximum; below the minimum the strip
 * keeps the minimum and scrolls.
 */
export function layoutTabStrip(count: number, available: number, metrics: StripMetrics = STRIP_METRICS): StripLayout {
  const space = Math.max(0, Math.floor(available));
  if (count <= 0) return { tabWidth: metrics.maxTab, stripWidth: 0, contentWidth: 0, scrolls: false };
  const gaps = (count - 1) * metrics.gap;
  const share = Math.floor((space - gaps) / count);
  const tabWidth = Math.min(metrics.maxTab, Math.max(metrics.minTab, share));
  const content = tabOffset(count - 1, tabWidth, metrics) + tabWidth;
  return { tabWidth, stripWidth: Math.min(content, space), contentWidth: content, scrolls: content > space };
}

/**
 * The scroll position that shows all of tab `index`, moving as little as
 * possible from `scrollLeft`, and never past either end of the tabs.
 */
export function revealTab(index: number, layout: StripLayout, scrollLeft: number, metrics: StripMetrics = STRIP_METRICS): number {
  if (!layout.scrolls || index < 0) return 0;
  const furthest = layout.contentWidth - layout.stripWidth;
  const from = Math.min(Math.max(scrollLeft, 0), furthest);
  const start = tabOffset(index, layout.tabWidth, metrics);
  const end = start + layout.tabWidth;
  if (start < from) return start;
  if (end > from + layout.stripWidth) return Math.min(end - layout.stripWidth, furthest);
  return from;
}
