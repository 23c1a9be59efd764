import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { type Browser, OUT_DIR, mainWindow } from './harness.ts';
import { type Image, decodePng, pixelAt } from './png.ts';
import { waitFor } from './wait.ts';
import { captureWindow, clientOrigin } from './x11.ts';

// What the screen shows of the pages: flat-coloured fixture pages, and checks that such a page
// fills the content area (or is hidden) in screenshots of the whole X screen.

export type Colour = readonly [number, number, number];
export const GREEN: Colour = [31, 168, 79];
export const MAGENTA: Colour = [208, 58, 140];
export const BLUE: Colour = [40, 90, 200];
export const YELLOW: Colour = [230, 190, 30];
export const css = ([r, g, b]: Colour) => `rgb(${r}, ${g}, ${b})`;

/** A page that is one flat colour; with `link` all of it is a link there (into a new window with `target`). */
export function flatPage(title: string, colour: Colour, link?: string, target?: string): string {
  const fill = `display:block;width:100vw;height:100vh;background:${css(colour)}`;
  const opens = target === undefined ? '' : ` target="${target}"`;
  const body = link === undefined ? `<div style="${fill}"></div>` : `<a href="${link}"${opens} style="${fill}"></a>`;
  return `<!doctype html><title>${title}</title><body style="margin:0;overflow:hidden">${body}</body>`;
}

/** The content area on the screen, in screen pixels, and the header's last row above it. */
export interface ScreenArea {
  x: number;
  y: number;
  width: number;
  height: number;
  headerRow: number;
}

export async function onScreen(browser: Browser, css: string): Promise<ScreenArea> {
  const page = await browser.session.execute<{ x: number; y: number; width: number; height: number; scale: number }>(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return { x: r.left, y: r.top, width: r.width, height: r.height, scale: devicePixelRatio };`,
    [css],
  );
  const origin = clientOrigin(mainWindow(browser).id);
  const at = (v: number) => Math.round(v * page.scale);
  return { x: origin.x + at(page.x), y: origin.y + at(page.y), width: at(page.width), height: at(page.height), headerRow: origin.y + at(page.y) - 2 };
}

export const contentOnScreen = (browser: Browser) => onScreen(browser, '.content-area');

/** A grid of points over the whole area, corners included (inset by 3 pixels). */
export function samplePoints(area: ScreenArea): Array<[number, number]> {
  const points: Array<[number, number]> = [];
  for (const fx of [0, 0.25, 0.5, 0.75, 1]) {
    for (const fy of [0, 0.25, 0.5, 0.75, 1]) {
      points.push([Math.round(area.x + 3 + fx * (area.width - 7)), Math.round(area.y + 3 + fy * (area.height - 7))]);
    }
  }
  return points;
}

export const near = (a: Colour, b: Colour) => a.every((v, i) => Math.abs(v - (b[i] ?? 0)) <= 6);

export function screenShot(name: string): Image {
  const path = join(OUT_DIR, `${name}.png`);
  captureWindow('root', path);
  return decodePng(readFileSync(path));
}

/** How many pixels of a region differ between two screenshots. */
export function changedPixels(before: Image, after: Image, region: ScreenArea): number {
  let changed = 0;
  for (let y = region.y; y < region.y + region.height; y++) {
    for (let x = region.x; x < region.x + region.width; x++) {
      if (!near(pixelAt(before, x, y), pixelAt(after, x, y))) changed++;
    }
  }
  return changed;
}

export interface AreaLook {
  /** Sample points showing the colour. */
  matching: number;
  total: number;
  headerShowsIt: boolean;
}

export function look(image: Image, area: ScreenArea, colour: Colour): AreaLook {
  const points = samplePoints(area);
  const matching = points.filter(([x, y]) => near(pixelAt(image, x, y), colour)).length;
  return { matching, total: points.length, headerShowsIt: near(pixelAt(image, area.x + area.width / 2, area.headerRow), colour) };
}

/** Waits until the page of that colour fills exactly the content area (and not the chrome above it). */
export function waitForPage(area: ScreenArea, colour: Colour, shot: string): Promise<AreaLook> {
  return waitFor(
    `the ${css(colour)} page to fill the content area`,
    () => look(screenShot(shot), area, colour),
    (seen) => seen.matching === seen.total && !seen.headerShowsIt,
    { timeoutMs: 15_000, intervalMs: 250 },
  );
}

export function waitForNoPage(area: ScreenArea, colour: Colour, shot: string): Promise<AreaLook> {
  return waitFor(
    `the ${css(colour)} page to be hidden`,
    () => look(screenShot(shot), area, colour),
    (seen) => seen.matching === 0,
    { timeoutMs: 15_000, intervalMs: 250 },
  );
}
