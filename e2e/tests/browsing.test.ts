import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { promisify } from 'node:util';
import { type Browser, type Driver, OUT_DIR, clickElement, closeBrowser, focusElement, mainWindow, openBrowser, saveScreenshot, useDriver, withBrowser } from '../src/harness.ts';
import { type Image, decodePng, distinctColours, pixelAt } from '../src/png.ts';
import { type LoopbackServer, freePort, startServer } from '../src/servers.ts';
import { waitFor } from '../src/wait.ts';
import { captureWindow, clickAt, clientOrigin, pressKeys, typeText } from '../src/x11.ts';

// Browsing as people expect: the browser's keys while a page has the keyboard, a strip of many
// tabs, pages' own titles kept across a restart, error pages, and a start that shows the saved
// tabs from its first frame.

const useSharedDriver = useDriver();

/** The file's driver, with no tabs saved by an earlier test: each test starts from one fresh tab. */
function driver(): Driver {
  const shared = useSharedDriver();
  rmSync(join(shared.dirs.data, 'com.tamberlyx.OrlayaBrowser', 'tabs.json'), { force: true });
  return shared;
}

interface ChromeView {
  titles: string[];
  active: string | null;
  address: string;
  addressFocused: boolean;
  addressSelected: boolean;
  hydrated: boolean;
  error: string | null;
}

function chromeView(browser: Browser): Promise<ChromeView> {
  return browser.session.execute<ChromeView>(`
    const tabs = [...document.querySelectorAll('.tab')];
    const input = document.querySelector('#address-input');
    const shown = [...document.querySelectorAll('.tab-pane')].find((p) => !p.hidden);
    return {
      titles: tabs.map((t) => t.querySelector('.tab__title').textContent),
      active: document.querySelector('.tab[aria-selected="true"] .tab__title')?.textContent ?? null,
      address: input?.value ?? '',
      addressFocused: document.hasFocus() && document.activeElement === input,
      addressSelected: input !== null && input.value !== '' && input.selectionStart === 0 && input.selectionEnd === input.value.length,
      hydrated: document.documentElement.dataset.hydrated === 'true',
      error: shown?.querySelector('.load-error__heading')?.textContent ?? null,
    };`);
}

const waitForChrome = (browser: Browser, what: string, accept: (view: ChromeView) => boolean) =>
  waitFor(what, () => chromeView(browser), accept, { timeoutMs: 20_000 });

const html = (body: string) => ({ headers: { 'Content-Type': 'text/html; charset=utf-8' }, body });

/** A page that is one big text field; the last character typed into it shows in its title. */
const TYPING_PAGE = `<!doctype html><title>Typing</title><body style="margin:0">
<input autofocus oninput="document.title = 'typed ' + this.value.slice(-1)" style="box-sizing:border-box;width:100vw;height:100vh;font-size:40px"></body>`;

/** A page that cancels every key press it sees, before anything else can. */
const GREEDY_PAGE = `<!doctype html><title>Greedy</title><body style="margin:0">
<input autofocus style="box-sizing:border-box;width:100vw;height:100vh;font-size:40px">
<script>addEventListener('keydown', (e) => { e.preventDefault(); e.stopImmediatePropagation(); document.title = 'key ' + e.key; }, true);</script></body>`;

type Colour = readonly [number, number, number];
const near = (a: Colour, b: Colour, tolerance = 8) => a.every((v, i) => Math.abs(v - (b[i] ?? 0)) <= tolerance);

interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Where an element is on the screen, in screen pixels. */
async function onScreen(browser: Browser, css: string): Promise<Box> {
  const page = await browser.session.execute<Box & { scale: number }>(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return { x: r.left, y: r.top, width: r.width, height: r.height, scale: devicePixelRatio };`,
    [css],
  );
  const origin = clientOrigin(mainWindow(browser).id);
  const at = (v: number) => Math.round(v * page.scale);
  return { x: origin.x + at(page.x), y: origin.y + at(page.y), width: at(page.width), height: at(page.height) };
}

function screenShot(name: string): Image {
  mkdirSync(OUT_DIR, { recursive: true });
  const path = join(OUT_DIR, `${name}.png`);
  captureWindow('root', path);
  return decodePng(readFileSync(path));
}

/** Clicks the middle of the content area, where the test pages are all text field. */
async function clickIntoPage(browser: Browser): Promise<void> {
  const area = await onScreen(browser, '.content-area');
  await clickAt(Math.round(area.x + area.width / 2), Math.round(area.y + area.height / 2));
}

/** Opens an address by typing it into the address field, and waits for the tab to hold it. */
async function openTyped(browser: Browser, address: string, expected = address): Promise<void> {
  await waitForChrome(browser, 'the chrome to finish start-up', (v) => v.hydrated);
  await focusElement(browser, '#address-input');
  await waitFor(
    'the address field\'s text to be selected',
    async () => {
      await pressKeys('ctrl+a');
      return chromeView(browser);
    },
    (v) => v.addressFocused && v.addressSelected,
    { timeoutMs: 10_000, intervalMs: 250 },
  );
  typeText(address);
  await waitForChrome(browser, 'the address to be typed', (v) => v.address === address);
  await pressKeys('Return');
  await waitForChrome(browser, `the tab to open ${expected}`, (v) => v.address === expected);
}

/**
 * Gives the page the keyboard: a click into it, then a key whose effect on the page's title shows
 * that the page, not the chrome, has it.
 */
async function focusPage(browser: Browser, key: string, title: string): Promise<void> {
  await clickIntoPage(browser);
  // The key is pressed again until the page shows it: the click may land before the view takes focus.
  await waitFor(
    'the page to have the keyboard',
    async () => {
      await pressKeys(key);
      return chromeView(browser);
    },
    (v) => v.active === title && !v.addressFocused,
    { timeoutMs: 15_000, intervalMs: 500 },
  );
}

describe('browsing', { timeout: 300_000 }, () => {
  it('the browser\'s keys work while a page has the keyboard, even one that cancels every key', async () => {
    const site: LoopbackServer = await startServer('127.0.0.1', (request) =>
      html(request.url === '/greedy' ? GREEDY_PAGE : request.url === '/second' ? '<!doctype html><title>Second page</title><p>Second' : TYPING_PAGE),
    );
    try {
      await withBrowser(driver(), 'page-keys', async (browser) => {
        await openTyped(browser, `${site.origin}/typing`);
        await waitForChrome(browser, 'the page title', (v) => v.active === 'Typing');
        await focusPage(browser, 'a', 'typed a');

        // Ctrl+T: a new tab, and typing goes straight into its address field.
        await pressKeys('ctrl+t');
        const fresh = await waitForChrome(browser, 'a new tab with the address field focused', (v) => v.titles.length === 2 && v.active === 'New Tab' && v.addressFocused);
        assert.equal(fresh.addressSelected, true);
        typeText(`${site.origin}/second`);
        await pressKeys('Return');
        await waitForChrome(browser, 'the typed address to load', (v) => v.address === `${site.origin}/second` && v.active === 'Second page');
        assert.ok(site.requests.includes('/second'));
        await saveScreenshot(browser.session, 'page-keys-new-tab');

        // Ctrl+L from inside a page.
        await clickElement(browser, '.tab:first-child');
        await waitForChrome(browser, 'the typing tab in front', (v) => v.active === 'typed a');
        await focusPage(browser, 'b', 'typed b');
        await pressKeys('ctrl+l');
        const located = await waitForChrome(browser, 'Ctrl+L to focus the address field', (v) => v.addressFocused);
        assert.equal(located.addressSelected, true);

        // Ctrl+W from inside a page closes its tab.
        await focusPage(browser, 'c', 'typed c');
        await pressKeys('ctrl+w');
        await waitForChrome(browser, 'Ctrl+W to close the tab', (v) => v.titles.length === 1 && v.active === 'Second page');

        // A page that cancels every key still cannot keep Ctrl+T from working.
        await openTyped(browser, `${site.origin}/greedy`);
        await waitForChrome(browser, 'the greedy page', (v) => v.active === 'Greedy');
        await focusPage(browser, 'x', 'key x');
        await pressKeys('ctrl+t');
        await waitForChrome(browser, 'a new tab despite the page', (v) => v.titles.length === 2 && v.active === 'New Tab' && v.addressFocused);
      });
    } finally {
      await site.close();
    }
  });

  it('twenty tabs: the active one and "+" stay on screen, "+" adds one, and clicks leave no focus ring', async () => {
    await withBrowser(driver(), 'many-tabs', async (browser) => {
      await waitForChrome(browser, 'the chrome to finish start-up', (v) => v.hydrated);
      await focusElement(browser, '#address-input');
      for (let i = 1; i < 20; i++) await pressKeys('ctrl+t');
      await waitForChrome(browser, 'twenty tabs', (v) => v.titles.length === 20);
      const window = await browser.session.execute<{ width: number; scale: number }>('return { width: innerWidth, scale: devicePixelRatio }');
      const origin = clientOrigin(mainWindow(browser).id);
      const active = await onScreen(browser, '.tab--active');
      const plus = await onScreen(browser, '.tab-strip__add');
      const strip = await onScreen(browser, '.tab-strip__tabs');
      const right = origin.x + Math.round(window.width * window.scale);
      for (const [name, box] of [['active tab', active], ['"+"', plus]] as const) {
        assert.ok(box.width > 0 && box.x >= strip.x - 1 && box.x + box.width <= right, `${name} off screen: ${JSON.stringify({ box, strip, right })}`);
      }
      assert.ok(active.x + active.width <= strip.x + strip.width + 1, `the active tab is cut off: ${JSON.stringify({ active, strip })}`);

      // On the screen itself: the active tab is drawn in its own colour, "+" has its glyph.
      const shot = screenShot('many-tabs');
      const tabColour = pixelAt(shot, active.x + 4, active.y + active.height - 4);
      const barColour = pixelAt(shot, strip.x + strip.width + 60, active.y + active.height - 4);
      assert.ok(!near(tabColour, barColour), `the active tab is not drawn: ${JSON.stringify({ tabColour, barColour })}`);
      assert.ok(distinctColours(shot, plus) >= 3, 'the "+" glyph is not drawn');

      await clickElement(browser, '.tab-strip__add');
      await waitForChrome(browser, 'a 21st tab from "+"', (v) => v.titles.length === 21 && v.active === 'New Tab' && v.addressFocused);

      // A tab chosen with the pointer shows no keyboard focus ring afterwards.
      await clickElement(browser, '.tab:nth-last-child(3)');
      const ring = await browser.session.execute<{ visible: boolean; outline: string; tab: boolean }>(`
        const focused = document.activeElement;
        return { visible: focused.matches(':focus-visible'), outline: getComputedStyle(focused).outlineStyle, tab: focused.classList.contains('tab') };`);
      assert.deepEqual(ring, { visible: false, outline: 'none', tab: true });
    });
  });

  it('tabs take their pages\' titles, keep them across a restart, and shrug off a megabyte title', async () => {
    const huge = 'Endless '.repeat(128 * 1024);
    const site = await startServer('127.0.0.1', (request) => {
      if (request.url === '/huge') return html(`<!doctype html><title>${huge}</title><p>huge`);
      return html(`<!doctype html><title>${request.url === '/one' ? 'First article' : 'Second article'}</title><p>${request.url}`);
    });
    try {
      let browser = await openBrowser(driver());
      try {
        await openTyped(browser, `${site.origin}/one`);
        await pressKeys('ctrl+t');
        await waitForChrome(browser, 'a new tab', (v) => v.titles.length === 2);
        await openTyped(browser, `${site.origin}/two`);
        const titled = await waitForChrome(browser, 'both titles', (v) => v.titles.join('|') === 'First article|Second article');
        assert.equal(titled.active, 'Second article');

        await pressKeys('ctrl+t');
        await openTyped(browser, `${site.origin}/huge`);
        const long = await waitForChrome(browser, 'the megabyte title, cut', (v) => v.active?.startsWith('Endless Endless') === true);
        assert.ok((long.active ?? '').length <= 300, `title of ${long.active?.length} characters`);
        const layout = await browser.session.execute<{ strip: number; tabs: number[]; rows: number }>(`
          return {
            strip: document.querySelector('.tab-strip').getBoundingClientRect().height,
            tabs: [...document.querySelectorAll('.tab')].map((t) => t.getBoundingClientRect().width),
            rows: document.querySelector('.title-bar').getBoundingClientRect().height,
          };`);
        assert.equal(layout.strip, 34);
        assert.equal(layout.rows, 40);
        assert.ok(layout.tabs.every((w) => w <= 220), `tab widths ${layout.tabs}`);
        await saveScreenshot(browser.session, 'titles-huge');
        await pressKeys('ctrl+w');
        await waitForChrome(browser, 'the huge tab closed', (v) => v.titles.length === 2);
        // Saved once the pages pause.
        await waitFor('the titles saved', () => readSavedTitles(browser), (titles) => titles.join('|') === 'First article|Second article');
      } finally {
        await closeBrowser(browser);
      }

      browser = await openBrowser(useSharedDriver());
      try {
        const restored = await chromeView(browser);
        assert.deepEqual(restored.titles, ['First article', 'Second article']);
        await waitForChrome(browser, 'the pages loaded again', (v) => v.hydrated && site.requests.filter((r) => r === '/one').length >= 2);
        const later = await chromeView(browser);
        assert.deepEqual(later.titles, ['First article', 'Second article']);
        await saveScreenshot(browser.session, 'titles-restored');
      } finally {
        await closeBrowser(browser);
      }
    } finally {
      await site.close();
    }
  });

  it('a refused port shows the error page; once a server runs there, "Try again" or "Try http://…" loads it', async () => {
    const [port, otherPort] = [await freePort(), await freePort()];
    const servers: LoopbackServer[] = [];
    const serve = async (at: number, title: string) => {
      servers.push(await startServer('127.0.0.1', () => html(`<!doctype html><title>${title}</title><body style="background:rgb(31,168,79)"></body>`), at));
    };
    const pageText = (browser: Browser) => browser.session.execute<string>("return document.querySelector('.tab-pane:not([hidden]) .load-error').innerText");
    try {
      await withBrowser(driver(), 'error-page', async (browser) => {
        const address = `http://127.0.0.1:${port}/`;
        await openTyped(browser, address);
        const failed = await waitForChrome(browser, 'the error page', (v) => v.error !== null);
        assert.equal(failed.error, 'The connection was refused');
        // The failed attempt did not become the tab's address: it is the start page still, on disk too.
        assert.equal(failed.active, 'Orlaya');
        assert.ok(!JSON.stringify(await savedTabs(browser)).includes(String(port)), 'the failed address was saved');
        const text = await pageText(browser);
        assert.ok(text.includes(address) && text.includes('Try again'), text);
        // Typed with its scheme: nothing else to offer.
        assert.ok(!text.includes('Try http'), text);
        await saveScreenshot(browser.session, 'error-page');

        await serve(port, 'Up at last');
        await clickElement(browser, '.tab-pane:not([hidden]) .load-error .page-button--primary');
        const loaded = await waitForChrome(browser, 'the page after trying again', (v) => v.error === null && v.active === 'Up at last');
        assert.equal(loaded.address, address);
        // The page itself is on the screen now, where the error page was.
        const area = await onScreen(browser, '.content-area');
        await waitFor(
          'the page to be painted',
          () => pixelAt(screenShot('error-page-retried'), area.x + Math.round(area.width / 2), area.y + Math.round(area.height / 2)),
          (colour) => near(colour, [31, 168, 79]),
          { timeoutMs: 15_000, intervalMs: 250 },
        );

        // Typed without a scheme, it went to https; the page offers the same address over http.
        await pressKeys('ctrl+t');
        await waitForChrome(browser, 'a new tab', (v) => v.active === 'New Tab' && v.addressFocused);
        typeText(`127.0.0.1:${otherPort}/`);
        await pressKeys('Return');
        await waitForChrome(browser, 'the error page over https', (v) => v.error !== null);
        const offer = await pageText(browser);
        assert.ok(offer.includes(`https://127.0.0.1:${otherPort}/`) && offer.includes(`Try http://127.0.0.1:${otherPort}/`), offer);
        await saveScreenshot(browser.session, 'error-page-http-offer');
        await serve(otherPort, 'Plain http');
        await clickElement(browser, '.tab-pane:not([hidden]) .load-error__alternative');
        const plain = await waitForChrome(browser, 'the page over http', (v) => v.error === null && v.active === 'Plain http');
        assert.equal(plain.address, `http://127.0.0.1:${otherPort}/`);
      });
    } finally {
      for (const server of servers) await server.close();
    }
  });

  it('no frame of a restart shows a placeholder strip in place of the saved tabs', async () => {
    const site = await startServer('127.0.0.1', (request) => html(`<!doctype html><title>Saved ${request.url}</title><p>saved`));
    try {
      let browser = await openBrowser(driver());
      try {
        await openTyped(browser, `${site.origin}/a`);
        for (const path of ['/b', '/c']) {
          await pressKeys('ctrl+t');
          await openTyped(browser, `${site.origin}${path}`);
        }
        await waitFor('the titles saved', () => readSavedTitles(browser), (titles) => titles.join('|') === 'Saved /a|Saved /b|Saved /c');
      } finally {
        await closeBrowser(browser);
      }

      // Frames of the screen while the browser starts, as fast as they can be taken.
      const frames: string[] = [];
      let capturing = true;
      const capture = (async () => {
        for (let i = 0; capturing; i++) {
          const path = join(OUT_DIR, `restart-frame-${String(i).padStart(3, '0')}.png`);
          await promisify(execFile)('import', ['-silent', '-window', 'root', `PNG24:${path}`], { timeout: 10_000 }).then(
            () => frames.push(path),
            () => undefined,
          );
        }
      })();
      mkdirSync(OUT_DIR, { recursive: true });
      try {
        browser = await openBrowser(useSharedDriver());
      } finally {
        capturing = false;
        await capture;
      }
      try {
        const restored = await chromeView(browser);
        assert.deepEqual(restored.titles, ['Saved /a', 'Saved /b', 'Saved /c']);
        assert.equal(restored.active, 'Saved /c');
        // The first slot of the strip is where a placeholder tab would stand, drawn active: its top
        // edge would carry the accent line that the last slot's has now.
        const first = await onScreen(browser, '.tab:first-child');
        const active = await onScreen(browser, '.tab--active');
        const edge = (image: Image, box: Box) => [0, 1, 2, 3].map((dy) => pixelAt(image, box.x + Math.round(box.width / 2), box.y + dy));
        const accentOf = (image: Image) => edge(image, active).find((colour) => !edge(image, first).some((other) => near(colour, other)));
        const final = await waitFor('the restored strip on the screen', () => screenShot('restart-final'), (image) => accentOf(image) !== undefined, {
          timeoutMs: 15_000,
          intervalMs: 250,
        });
        const accent = accentOf(final)!;
        assert.ok(frames.length > 0, 'no frame was captured');
        const placeholders = frames.filter((path) => edge(decodePng(readFileSync(path)), first).some((colour) => near(colour, accent)));
        assert.deepEqual(placeholders, [], `${frames.length} frames taken; accent ${JSON.stringify(accent)}, first slot ${JSON.stringify(first)}`);
      } finally {
        await closeBrowser(browser);
      }
    } finally {
      await site.close();
    }
  });
});

/** The saved tab list, as the shell reads it. */
async function savedTabs(browser: Browser): Promise<Array<{ title: string; address: string }>> {
  const saved = await browser.session.executeAsync<Array<{ title: string; address: string }> | null>(
    'const done = arguments[0]; window.__ORLAYA__.invoke("load_tabs").then(done, () => done(null));',
  );
  return saved ?? [];
}

async function readSavedTitles(browser: Browser): Promise<string[]> {
  return (await savedTabs(browser)).map((t) => t.title);
}
