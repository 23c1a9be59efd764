import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { type Browser, OUT_DIR, clickElement, focusElement, mainWindow, withBrowser, useDriver } from '../src/harness.ts';
import { type Image, decodePng, pixelAt } from '../src/png.ts';
import { type LoopbackServer, startServer } from '../src/servers.ts';
import { waitFor } from '../src/wait.ts';
import { captureWindow, clickAt, clientOrigin, pressKeys, typeText } from '../src/x11.ts';

const driver = useDriver();

type Colour = readonly [number, number, number];
const GREEN: Colour = [31, 168, 79];
const MAGENTA: Colour = [208, 58, 140];
const BLUE: Colour = [40, 90, 200];
const YELLOW: Colour = [230, 190, 30];
const css = ([r, g, b]: Colour) => `rgb(${r}, ${g}, ${b})`;

/** A page that is one flat colour; with `link` all of it is a link there (into a new window with `target`). */
function flatPage(title: string, colour: Colour, link?: string, target?: string): string {
  const fill = `display:block;width:100vw;height:100vh;background:${css(colour)}`;
  const opens = target === undefined ? '' : ` target="${target}"`;
  const body = link === undefined ? `<div style="${fill}"></div>` : `<a href="${link}"${opens} style="${fill}"></a>`;
  return `<!doctype html><title>${title}</title><body style="margin:0;overflow:hidden">${body}</body>`;
}

interface ChromeView {
  active: string | null;
  activeIndex: number;
  tabs: number;
  address: string;
  canGoBack: boolean;
  hydrated: boolean;
  moreOpen: boolean;
  historyOpen: boolean;
}

function chromeView(browser: Browser): Promise<ChromeView> {
  return browser.session.execute<ChromeView>(`
    return {
      active: document.querySelector('.tab[aria-selected="true"] .tab__title')?.textContent ?? null,
      activeIndex: [...document.querySelectorAll('.tab')].findIndex((t) => t.getAttribute('aria-selected') === 'true'),
      tabs: document.querySelectorAll('.tab').length,
      address: document.querySelector('#address-input')?.value ?? '',
      canGoBack: document.querySelector('button[aria-label="Back"]')?.disabled === false,
      hydrated: document.documentElement.dataset.hydrated === 'true',
      moreOpen: document.querySelector('.more-menu__list') !== null,
      historyOpen: document.querySelector('.history-menu') !== null,
    };`);
}

const waitForChrome = (browser: Browser, what: string, accept: (view: ChromeView) => boolean) =>
  waitFor(what, () => chromeView(browser), accept, { timeoutMs: 15_000 });

/** The content area on the screen, in screen pixels, and the header's last row above it. */
interface ScreenArea {
  x: number;
  y: number;
  width: number;
  height: number;
  headerRow: number;
}

async function onScreen(browser: Browser, css: string): Promise<ScreenArea> {
  const page = await browser.session.execute<{ x: number; y: number; width: number; height: number; scale: number }>(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return { x: r.left, y: r.top, width: r.width, height: r.height, scale: devicePixelRatio };`,
    [css],
  );
  const origin = clientOrigin(mainWindow(browser).id);
  const at = (v: number) => Math.round(v * page.scale);
  return { x: origin.x + at(page.x), y: origin.y + at(page.y), width: at(page.width), height: at(page.height), headerRow: origin.y + at(page.y) - 2 };
}

const contentOnScreen = (browser: Browser) => onScreen(browser, '.content-area');

/** A grid of points over the whole area, corners included (inset by 3 pixels). */
function samplePoints(area: ScreenArea): Array<[number, number]> {
  const points: Array<[number, number]> = [];
  for (const fx of [0, 0.25, 0.5, 0.75, 1]) {
    for (const fy of [0, 0.25, 0.5, 0.75, 1]) {
      points.push([Math.round(area.x + 3 + fx * (area.width - 7)), Math.round(area.y + 3 + fy * (area.height - 7))]);
    }
  }
  return points;
}

const near = (a: Colour, b: Colour) => a.every((v, i) => Math.abs(v - (b[i] ?? 0)) <= 6);

function screenShot(name: string): Image {
  const path = join(OUT_DIR, `${name}.png`);
  captureWindow('root', path);
  return decodePng(readFileSync(path));
}

/** How many pixels of a region differ between two screenshots. */
function changedPixels(before: Image, after: Image, region: ScreenArea): number {
  let changed = 0;
  for (let y = region.y; y < region.y + region.height; y++) {
    for (let x = region.x; x < region.x + region.width; x++) {
      if (!near(pixelAt(before, x, y), pixelAt(after, x, y))) changed++;
    }
  }
  return changed;
}

interface AreaLook {
  /** Sample points showing the colour. */
  matching: number;
  total: number;
  headerShowsIt: boolean;
}

function look(image: Image, area: ScreenArea, colour: Colour): AreaLook {
  const points = samplePoints(area);
  const matching = points.filter(([x, y]) => near(pixelAt(image, x, y), colour)).length;
  return { matching, total: points.length, headerShowsIt: near(pixelAt(image, area.x + area.width / 2, area.headerRow), colour) };
}

/** Waits until the page of that colour fills exactly the content area (and not the chrome above it). */
function waitForPage(area: ScreenArea, colour: Colour, shot: string): Promise<AreaLook> {
  return waitFor(
    `the ${css(colour)} page to fill the content area`,
    () => look(screenShot(shot), area, colour),
    (seen) => seen.matching === seen.total && !seen.headerShowsIt,
    { timeoutMs: 15_000, intervalMs: 250 },
  );
}

function waitForNoPage(area: ScreenArea, colour: Colour, shot: string): Promise<AreaLook> {
  return waitFor(
    `the ${css(colour)} page to be hidden`,
    () => look(screenShot(shot), area, colour),
    (seen) => seen.matching === 0,
    { timeoutMs: 15_000, intervalMs: 250 },
  );
}

/** Clicks, with the real pointer, the element under `css` whose text is `text`. */
async function clickText(browser: Browser, css: string, text: string): Promise<void> {
  const found = await browser.session.execute<boolean>(
    `const [css, text] = arguments;
     document.querySelectorAll('[data-e2e-target]').forEach((e) => e.removeAttribute('data-e2e-target'));
     const target = [...document.querySelectorAll(css)].find((e) => e.textContent.trim() === text);
     target?.setAttribute('data-e2e-target', '');
     return target !== undefined;`,
    [css, text],
  );
  assert.ok(found, `no ${css} reads "${text}"`);
  await clickElement(browser, '[data-e2e-target]');
}

/** Types an address into the address field and waits for the active tab to show it. */
async function openTyped(browser: Browser, address: string): Promise<ChromeView> {
  await waitForChrome(browser, 'the chrome to finish start-up', (v) => v.hydrated);
  await focusElement(browser, '#address-input');
  await pressKeys('ctrl+a');
  typeText(address);
  await pressKeys('Return');
  return waitForChrome(browser, `the tab to open ${address}`, (v) => v.address === address);
}

const html = (body: string) => ({ headers: { 'Content-Type': 'text/html' }, body });

describe('web pages in tabs', { timeout: 180_000 }, () => {
  it('opens a typed address, follows a link clicked inside the page, and gives way to the chrome\'s menus', async () => {
    // Two hosts and two titles: the tab's address, and its title (the page's own), visibly follow the link.
    const second: LoopbackServer = await startServer('127.0.0.2', () => html(flatPage('Second', MAGENTA)));
    const nextUrl = `${second.origin}/next`;
    const first: LoopbackServer = await startServer('127.0.0.1', () => html(flatPage('First', GREEN, nextUrl)));
    const startUrl = `${first.origin}/start`;
    try {
      await withBrowser(driver(), 'web-tabs', async (browser) => {
        const opened = await openTyped(browser, startUrl);
        assert.equal(opened.canGoBack, true);
        await waitForChrome(browser, 'the page\'s own title on its tab', (v) => v.active === 'First');

        const area = await contentOnScreen(browser);
        await waitForPage(area, GREEN, 'web-tab');

        // The page is a native view over the window: only the real pointer reaches it.
        await clickAt(Math.round(area.x + area.width / 2), Math.round(area.y + area.height / 2));
        await waitForChrome(browser, 'the tab to follow the link', (v) => v.address === nextUrl && v.active === 'Second');
        // The page once; the engine asks for the site's icon besides.
        assert.deepEqual(second.requests.filter((path) => path !== '/favicon.ico'), ['/next']);
        await waitForPage(area, MAGENTA, 'web-tab-followed');

        // The menu drops over the content area; the page must make way and come back unmoved.
        await clickElement(browser, '.more-menu__toggle');
        await waitForChrome(browser, 'the "More" menu to open', (v) => v.moreOpen);
        await waitForNoPage(area, MAGENTA, 'web-tab-menu-open');
        const withMenu = screenShot('web-tab-menu-open');
        await clickElement(browser, '.more-menu__toggle');
        await waitForChrome(browser, 'the "More" menu to close', (v) => !v.moreOpen);
        await waitForPage(area, MAGENTA, 'web-tab-menu-closed');

        // Its entry closes "More" and opens the history menu: the page stays away throughout.
        await clickElement(browser, '.more-menu__toggle');
        // The click is handled after it returns; its items are there only once the menu is open.
        await waitForChrome(browser, 'the "More" menu to open again', (v) => v.moreOpen);
        await clickText(browser, '.more-menu__item', 'Browsing history');
        await waitForChrome(browser, 'the history menu to open', (v) => v.historyOpen && !v.moreOpen);
        const menu = await onScreen(browser, '.history-menu');
        await waitFor(
          'the history menu to be painted',
          () => screenShot('web-tab-history-open'),
          (shot) => changedPixels(withMenu, shot, menu) > 1000,
        );
        await waitForNoPage(area, MAGENTA, 'web-tab-history-open');
        await clickElement(browser, '.history-menu__close');
        await waitForChrome(browser, 'the history menu to close', (v) => !v.historyOpen);
        await waitForPage(area, MAGENTA, 'web-tab-history-closed');

        // The tab's history holds the page it came from.
        await clickElement(browser, 'button[aria-label="Back"]');
        await waitForChrome(browser, 'Back to the first page', (v) => v.address === startUrl && v.active === 'First');
        await waitForPage(area, GREEN, 'web-tab-back');

        // A built-in page in front parks the view; closing it brings the view back.
        await pressKeys('ctrl+t');
        await waitForChrome(browser, 'the new-tab page', (v) => v.tabs === 2 && v.address === 'tamberlyx://newtab');
        await waitForNoPage(area, GREEN, 'web-tab-behind-new-tab');
        await pressKeys('ctrl+w');
        await waitForChrome(browser, 'the web tab in front again', (v) => v.tabs === 1 && v.address === startUrl);
        await waitForPage(area, GREEN, 'web-tab-front-again');

        // A larger window: the page grows with the content area.
        await browser.session.setWindowRect({ width: 1600, height: 1000 });
        const larger = await waitFor('the content area to grow', () => contentOnScreen(browser), (a) => a.width > area.width && a.height > area.height);
        await waitForPage(larger, GREEN, 'web-tab-larger-window');
      });
    } finally {
      await first.close();
      await second.close();
    }
  });

  it('opens a page\'s new window as one tab, and selects that tab when the page asks again', async () => {
    const site = await startServer('127.0.0.1', (request) =>
      request.url === '/popup' ? html(flatPage('Popup', YELLOW)) : html(flatPage('Opener', BLUE, '/popup', '_blank')),
    );
    const openerUrl = `${site.origin}/opener`;
    const popupUrl = `${site.origin}/popup`;
    try {
      await withBrowser(driver(), 'web-tabs-new-window', async (browser) => {
        await openTyped(browser, openerUrl);
        const area = await contentOnScreen(browser);
        await waitForPage(area, BLUE, 'web-tab-opener');
        const centre = () => clickAt(Math.round(area.x + area.width / 2), Math.round(area.y + area.height / 2));

        await centre();
        const popup = await waitForChrome(browser, 'the new window to open as a tab', (v) => v.address === popupUrl);
        assert.deepEqual([popup.tabs, popup.activeIndex], [2, 1]);
        await waitForPage(area, YELLOW, 'web-tab-popup');

        await clickElement(browser, '.tab:first-child');
        await waitForChrome(browser, 'the opener tab to be selected', (v) => v.address === openerUrl);
        await waitForPage(area, BLUE, 'web-tab-opener-again');
        await centre();
        const again = await waitForChrome(browser, 'the popup tab to be selected again', (v) => v.address === popupUrl);
        assert.deepEqual([again.tabs, again.activeIndex], [2, 1]);
        await waitForPage(area, YELLOW, 'web-tab-popup-again');
      });
    } finally {
      await site.close();
    }
  });
});
