import { describe, expect, it } from 'vitest';
import { type StripLayout, STRIP_METRICS, layoutTabStrip, revealTab } from './tab-strip-layout';

const { maxTab, minTab, gap } = STRIP_METRICS;

describe('sharing the strip between tabs', () => {
  it.each([
    { case: 'one tab in a wide strip is at its widest', count: 1, available: 1000, layout: { tabWidth: maxTab, stripWidth: maxTab, contentWidth: maxTab, scrolls: false } },
    { case: 'a few tabs keep their widest and leave the rest', count: 3, available: 1000, layout: { tabWidth: maxTab, stripWidth: 3 * maxTab + 2 * gap, contentWidth: 3 * maxTab + 2 * gap, scrolls: false } },
    { case: 'more tabs share the width evenly (rounded down)', count: 8, available: 1000, layout: { tabWidth: 123, stripWidth: 8 * 123 + 7 * gap, contentWidth: 8 * 123 + 7 * gap, scrolls: false } },
    { case: 'exactly at the minimum still fits', count: 10, available: 10 * minTab + 9 * gap, layout: { tabWidth: minTab, stripWidth: 10 * minTab + 9 * gap, contentWidth: 10 * minTab + 9 * gap, scrolls: false } },
    { case: 'one pixel less scrolls at the minimum', count: 10, available: 10 * minTab + 9 * gap - 1, layout: { tabWidth: minTab, stripWidth: 10 * minTab + 9 * gap - 1, contentWidth: 10 * minTab + 9 * gap, scrolls: true } },
    { case: 'twenty tabs at a common window width scroll', count: 20, available: 1036, layout: { tabWidth: minTab, stripWidth: 1036, contentWidth: 20 * minTab + 19 * gap, scrolls: true } },
    { case: 'no room at all', count: 2, available: -40, layout: { tabWidth: minTab, stripWidth: 0, contentWidth: 2 * minTab + gap, scrolls: true } },
    { case: 'fractional room is whole pixels', count: 1, available: 150.7, layout: { tabWidth: 150, stripWidth: 150, contentWidth: 150, scrolls: false } },
    { case: 'no tabs', count: 0, available: 500, layout: { tabWidth: maxTab, stripWidth: 0, contentWidth: 0, scrolls: false } },
  ])('$case', ({ count, available, layout }) => {
    expect(layoutTabStrip(count, available)).toEqual(layout);
  });

  it('never lays the tabs out wider than the room, nor narrower than the minimum', () => {
    for (let count = 1; count <= 80; count++) {
      for (const available of [0, 97, 300, 999, 1500, 2400]) {
        const { tabWidth, stripWidth, scrolls } = layoutTabStrip(count, available);
        const content = count * tabWidth + (count - 1) * gap;
        expect(tabWidth).toBeGreaterThanOrEqual(minTab);
        expect(tabWidth).toBeLessThanOrEqual(maxTab);
        expect(stripWidth).toBeLessThanOrEqual(available);
        expect(scrolls).toBe(content > available);
        if (!scrolls && tabWidth < maxTab) expect(available - content).toBeLessThan(count + tabWidth);
      }
    }
  });
});

describe('keeping the active tab in view', () => {
  // 20 tabs of 96 pixels in 500 pixels: tab i spans [98 i, 98 i + 96).
  const scrolling: StripLayout = layoutTabStrip(20, 500);

  it.each([
    { case: 'already in view: no move', index: 2, scrollLeft: 0, expected: 0 },
    { case: 'past the right edge: its end meets the edge', index: 19, scrollLeft: 0, expected: 19 * 98 + 96 - 500 },
    { case: 'before the left edge: its start meets the edge', index: 1, scrollLeft: 700, expected: 98 },
    { case: 'partly cut at the right', index: 5, scrollLeft: 0, expected: 5 * 98 + 96 - 500 },
    { case: 'no active tab', index: -1, scrollLeft: 300, expected: 0 },
    // A strip that was narrower before (scrolled further than it now can) comes back within its ends.
    { case: 'the last tab from a position past the end', index: 19, scrollLeft: 5000, expected: 20 * 98 - 2 - 500 },
    { case: 'a visible tab from a position past the end', index: 17, scrollLeft: 5000, expected: 20 * 98 - 2 - 500 },
    { case: 'from a negative position', index: 0, scrollLeft: -30, expected: 0 },
  ])('$case', ({ index, scrollLeft, expected }) => {
    expect(revealTab(index, scrolling, scrollLeft)).toBe(expected);
  });

  it('a strip that no longer scrolls goes back to its start', () => {
    expect(revealTab(3, layoutTabStrip(4, 1000), 250)).toBe(0);
  });
});
