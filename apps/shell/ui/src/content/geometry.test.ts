import { describe, expect, it } from 'vitest';
import { type Box, contentRect } from './geometry';

const box = (left: number, top: number, width: number, height: number): Box => ({ left, top, width, bottom: top + height });

// A 1280 × 800 window: 40 px title bar, 56 px navigation row, a 1 px border.
const header = box(0, 0, 1280, 97);
const panes = box(0, 97, 1280, 703);

describe('content rectangle', () => {
  it.each([
    { case: 'the pane area below the header', viewport: panes, header, rect: { x: 0, y: 97, width: 1280, height: 703 } },
    { case: 'a side panel column narrows it', viewport: box(0, 97, 960, 703), header, rect: { x: 0, y: 97, width: 960, height: 703 } },
    { case: 'the terminal drawer shortens it', viewport: box(0, 97, 1280, 463), header, rect: { x: 0, y: 97, width: 1280, height: 463 } },
    { case: 'a tips banner pushes the panes down', viewport: box(0, 157, 1280, 643), header, rect: { x: 0, y: 157, width: 1280, height: 643 } },
    { case: 'a header reaching over the panes (find bar) raises the top', viewport: panes, header: box(0, 0, 1280, 142), rect: { x: 0, y: 142, width: 1280, height: 658 } },
    { case: 'without a header the top is never above the chrome line', viewport: box(0, 0, 1280, 800), header: null, rect: { x: 0, y: 56, width: 1280, height: 744 } },
    { case: 'exactly 64 × 64 is still placed', viewport: box(10, 97, 64, 64), header, rect: { x: 10, y: 97, width: 64, height: 64 } },
  ])('$case', ({ viewport, header: head, rect }) => {
    expect(contentRect(viewport, head)).toEqual(rect);
  });

  it.each([
    { case: 'a window too low for the panes', viewport: box(0, 97, 1280, 63.5), header },
    { case: 'a header covering all but a sliver', viewport: panes, header: box(0, 0, 1280, 740) },
    { case: 'a window too narrow', viewport: box(0, 97, 63, 703), header },
    { case: 'a header ending above the chrome line', viewport: box(0, 30, 1280, 770), header: box(0, 0, 1280, 30) },
    { case: 'a collapsed pane area', viewport: box(0, 97, 0, 0), header },
  ])('nothing is placed for $case', ({ viewport, header: head }) => {
    expect(contentRect(viewport, head)).toBeNull();
  });
});
