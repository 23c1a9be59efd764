import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, it } from 'node:test';
import { enterAddress } from '../src/address-field.ts';
import { type Browser, type Driver, OUT_DIR, type PlainBrowser, clickElement, saveScreenshot, clickText, invoke, launchPlain, quitPlain, startDriver, stopDriver, withBrowser, useDriver } from '../src/harness.ts';
import { type Image, decodePng, pixelAt } from '../src/png.ts';
import { type Colour, GREEN, type ScreenArea, changedPixels, contentOnScreen, near, waitForNoPage, waitForPage } from '../src/screen.ts';
import { startServer } from '../src/servers.ts';
import { screenshotRoot, useAgentService } from '../src/sign-in.ts';
import { waitFor } from '../src/wait.ts';
import { captureWindow, clickAt, clientOrigin, pressKeys, typeText } from '../src/x11.ts';

// The settings page, the update facility against the development update service, the tracker
// switch, the find bar, the bookmarks panel and the quick guide, on the real binary.

// A tracker host, reached only through a loopback proxy the browser is started with: the engine
// hands the proxy the whole address and looks no name up itself.
const TRACKER_PROBE = { tabId: 'e2e-tracker-probe', url: 'http://doubleclick.net/', x: 0, y: 200, width: 400, height: 300, active: false };
// A reserved name that never resolves anywhere: seen at the proxy, it shows the proxy is in use
// before the tracker host is ever let through.
const PROXY_PROBE = { ...TRACKER_PROBE, tabId: 'e2e-proxy-probe', url: 'http://proxy-check.invalid/' };

const driver = useDriver();

interface ChromeView {
  hydrated: boolean;
  address: string;
  activeTitle: string | null;
  toast: string | null;
  updateResult: string | null;
  updateBusy: boolean;
  tips: { position: string; title: string } | null;
  findBar: boolean;
  bookmarks: boolean;
}

function chromeView(browser: Browser): Promise<ChromeView> {
  return browser.session.execute<ChromeView>(`
    const tips = document.querySelector('.guided-tips');
    return {
      hydrated: document.documentElement.dataset.hydrated === 'true',
      address: document.querySelector('#address-input')?.value ?? '',
      activeTitle: document.querySelector('.tab[aria-selected="true"] .tab__title')?.textContent ?? null,
      toast: document.querySelector('.status-toast')?.textContent ?? null,
      updateResult: document.querySelector('.settings__result')?.textContent ?? null,
      updateBusy: [...document.querySelectorAll('.settings button')].some((b) => b.textContent === 'Check for updates' && b.disabled),
      tips: tips === null ? null : {
        position: tips.querySelector('.guided-tips__position')?.textContent ?? '',
        title: tips.querySelector('.guided-tips__title')?.textContent ?? '',
      },
      findBar: document.querySelector('.find-bar') !== null,
      bookmarks: document.querySelector('.bookmarks-panel') !== null,
    };`);
}

const waitForChrome = (browser: Browser, what: string, accept: (view: ChromeView) => boolean, timeoutMs = 20_000) =>
  waitFor(what, () => chromeView(browser), accept, { timeoutMs });

async function openAddress(browser: Browser, address: string): Promise<void> {
  await waitForChrome(browser, 'the chrome to finish start-up', (v) => v.hydrated);
  await enterAddress(browser, address);
  await waitForChrome(browser, `the tab to show ${address}`, (v) => v.address === address);
}

/** Every entry below `root` by relative path: file contents (base64) or "<dir>", with its mode. */
function folderBytes(root: string): Record<string, string> {
  const entries: Record<string, string> = {};
  const walk = (dir: string) => {
    for (const name of readdirSync(dir).sort()) {
      const path = join(dir, name);
      const info = statSync(path);
      const key = relative(root, path);
      entries[key] = `${(info.mode & 0o7777).toString(8)} ${info.isDirectory() ? '<dir>' : readFileSync(path).toString('base64')}`;
      if (info.isDirectory()) walk(path);
    }
  };
  if (existsSync(root)) walk(root);
  return entries;
}

/** The folder the local profile installs development updates into, under the browser's data folder. */
const appData = (driver: Driver) => join(driver.dirs.data, 'com.tamberlyx.OrlayaBrowser');

const UNVERIFIED = 'The update could not be verified. Your installed app is unchanged. Try again later or contact Tamberlyx support. Details: ';

describe('settings', { timeout: 300_000 }, () => {
  const service = useAgentService(() => ({}));

  it('checks for an update, installs it into the profile\'s folder, and refuses one whose signature does not verify', async () => {
    await withBrowser(driver(), 'settings-updates', async (browser) => {
      await openAddress(browser, 'tamberlyx://settings');
      await waitForChrome(browser, 'the settings page', (v) => v.updateResult === null && !v.updateBusy);
      await screenshotRoot(browser, 'settings-page');

      service().updates.mode = 'newer';
      await clickText(browser, '.settings button', 'Check for updates');
      const offered = await waitForChrome(browser, 'the offered update', (v) => v.updateResult !== null && !v.updateBusy);
      assert.equal(offered.updateResult, 'Update available: v0.1.24 — Development release 0.1.24.');

      const installDir = join(appData(driver()), 'development-install');
      assert.equal(existsSync(installDir), false);
      await clickText(browser, '.settings button', 'Download & install');
      const installed = await waitForChrome(browser, 'the installation', (v) => v.updateResult !== offered.updateResult && !v.updateBusy, 60_000);
      assert.equal(installed.updateResult, 'Installing v0.1.24… restart when prompted.');
      assert.equal(readFileSync(join(installDir, 'VERSION'), 'utf8'), '0.1.24\n');
      assert.equal(statSync(join(installDir, 'orlaya-browser')).mode & 0o100, 0o100);
      // Nothing staged or downloaded is left beside the installation.
      assert.deepEqual(
        readdirSync(appData(driver())).filter((name) => name.includes('development-install')),
        ['development-install'],
      );
      await screenshotRoot(browser, 'settings-update-installed');

      service().updates.mode = 'bad-signature';
      const beforeBytes = folderBytes(appData(driver()));
      await clickText(browser, '.settings button', 'Download & install');
      const refused = await waitForChrome(browser, 'the refused package', (v) => v.updateResult !== installed.updateResult && !v.updateBusy, 60_000);
      assert.ok(refused.updateResult?.startsWith(UNVERIFIED), refused.updateResult ?? '');
      assert.match(refused.updateResult ?? '', /signature/);
      assert.deepEqual(folderBytes(appData(driver())), beforeBytes);
    });
  });

  it('lets a tracker host through once "Block trackers" is unticked, and keeps that setting', async () => {
    const proxy = await startServer('127.0.0.1', () => ({ headers: { 'Content-Type': 'text/html' }, body: '<title>proxied</title>' }));
    const proxied = await startDriver({ http_proxy: proxy.origin, no_proxy: '127.0.0.1,localhost' });
    const reached = (host: string): boolean => proxy.requests.some((url) => url.startsWith(`http://${host}/`));
    try {
      await withBrowser(proxied, 'settings-trackers', async (browser) => {
        await openAddress(browser, 'tamberlyx://settings');
        assert.deepEqual(await invoke(browser.session, 'create_tab_webview', PROXY_PROBE), { ok: null });
        await waitFor('the probe to reach the proxy', () => reached('proxy-check.invalid'), Boolean);
        assert.deepEqual(await invoke(browser.session, 'create_tab_webview', TRACKER_PROBE), { error: 'Blocked tracker domain: doubleclick.net' });

        await clickText(browser, '.settings__toggle', 'Block trackers (known ad/analytics domains)');
        await waitForChrome(browser, 'the setting to be saved', (v) => v.toast === 'Settings saved');
        const stored = await invoke(browser.session, 'load_store', { name: 'settings' });
        assert.equal((stored as { ok: { blockTrackers: boolean } }).ok.blockTrackers, false);
        assert.equal(reached('doubleclick.net'), false, 'nothing asked for the tracker while it was blocked');
        assert.deepEqual(await invoke(browser.session, 'create_tab_webview', TRACKER_PROBE), { ok: null });
        await waitFor('the tracker page to be asked for', () => reached('doubleclick.net'), Boolean);
      });
      // The next start sends the stored setting to the shell, whose switch starts on.
      await withBrowser(proxied, 'settings-trackers-again', async (browser) => {
        await waitForChrome(browser, 'start-up', (v) => v.hydrated);
        await waitFor('the stored setting to reach the shell', () => invoke(browser.session, 'create_tab_webview', TRACKER_PROBE), (outcome) => 'ok' in outcome);
        await openAddress(browser, 'tamberlyx://settings');
        const ticked = await browser.session.execute<boolean[]>(
          "return [...document.querySelectorAll('.settings__toggle')].filter((t) => t.getClientRects().length > 0 && t.textContent.startsWith('Block trackers')).map((t) => t.querySelector('input').checked)",
        );
        assert.deepEqual(ticked, [false]);
      });
    } finally {
      await stopDriver(proxied);
      await proxy.close();
    }
  });

  it('finds text in a web page with Ctrl+F, and the bookmarks panel gives the page back when it closes', async () => {
    // The page reports its selection in its title, which the tab shows.
    const page = `<!doctype html><title>Find fixture</title>
      <body style="margin:0;background:rgb(${GREEN.join(',')});height:100vh">
      <p style="margin:0;padding:40px;font-size:20px">Some words, then the needle in the haystack.</p>
      <script>document.addEventListener('selectionchange', () => {
        const text = String(getSelection());
        if (text !== '') document.title = 'Selected: ' + text;
      });</script></body>`;
    const site = await startServer('127.0.0.1', () => ({ headers: { 'Content-Type': 'text/html' }, body: page }));
    try {
      await withBrowser(driver(), 'settings-find-bookmarks', async (browser) => {
        // Wide enough for the ☆ button to stand in the row rather than in "More".
        await browser.session.setWindowRect({ width: 1800, height: 1000 });
        await openAddress(browser, `${site.origin}/find`);
        await waitForChrome(browser, 'the page\'s title', (v) => v.activeTitle === 'Find fixture');
        const area = await contentOnScreen(browser);
        await waitForPage(area, GREEN, 'settings-find-page');

        // The page has the keyboard, as when a person reads it.
        await clickAt(Math.round(area.x + area.width / 2), Math.round(area.y + area.height - 40));
        await pressKeys('ctrl+f');
        await waitForChrome(browser, 'the find bar', (v) => v.findBar);
        await waitFor('the find field to have the focus', () => browser.session.execute<boolean>(
          "return document.activeElement === document.querySelector('.find-bar__input')"), (focused) => focused);
        typeText('NEEDLE');
        await pressKeys('Return');
        await waitForChrome(browser, 'the page to select what was found', (v) => v.activeTitle === 'Selected: needle');
        await pressKeys('Escape');
        await waitForChrome(browser, 'the find bar to close', (v) => !v.findBar);

        await waitForPage(area, GREEN, 'settings-bookmarks-before');
        await clickElement(browser, '.tool-button[title="Bookmarks"]');
        await waitForChrome(browser, 'the bookmarks panel', (v) => v.bookmarks);
        await waitForNoPage(area, GREEN, 'settings-bookmarks-open');
        const text = await browser.session.execute<string>("return document.querySelector('.bookmarks-panel').textContent");
        assert.match(text, /Bookmarks.*No bookmarks yet — star the address bar\./);
        await clickElement(browser, '.tool-button[title="Bookmarks"]');
        await waitForChrome(browser, 'the bookmarks panel to close', (v) => !v.bookmarks);
        await waitForPage(area, GREEN, 'settings-bookmarks-closed');

        // Its own close button does the same.
        await clickElement(browser, '.tool-button[title="Bookmarks"]');
        await waitForNoPage(area, GREEN, 'settings-bookmarks-open-again');
        await clickElement(browser, '.bookmarks-panel .history-menu__close');
        await waitForChrome(browser, 'the bookmarks panel to close again', (v) => !v.bookmarks);
        await waitForPage(area, GREEN, 'settings-bookmarks-closed-again');
      });
    } finally {
      await site.close();
    }
  });

  // The engine gives a view driven by automation a storage of its own that ends with the process,
  // so the chrome's page is started again in the same process: it reads the stored word afresh.
  it('remembers a dismissed quick guide when the chrome starts again, until it is asked for again', async () => {
    await withBrowser(driver(), 'settings-tips', async (browser) => {
      const first = await waitForChrome(browser, 'the quick guide', (v) => v.hydrated && v.tips !== null);
      assert.deepEqual(first.tips, { position: '1/5', title: 'Search, visit, or open a workspace' });
      for (const position of ['2/5', '3/5']) {
        await clickElement(browser, '.guided-tips__next');
        await waitForChrome(browser, `tip ${position}`, (v) => v.tips?.position === position);
      }
      await clickText(browser, '.guided-tips button', 'Dismiss');
      await waitForChrome(browser, 'the guide to go', (v) => v.tips === null);
      assert.equal(await browser.session.execute<string | null>("return localStorage.getItem('orlaya-guided-tips-v1')"), 'dismissed');

      await browser.session.execute('location.reload()');
      await waitFor('the chrome to start again', () => browser.session.execute<boolean>('return document.readyState === "complete"'), Boolean);
      const restarted = await waitForChrome(browser, 'start-up', (v) => v.hydrated);
      assert.equal(restarted.tips, null);
      await openAddress(browser, 'tamberlyx://settings');
      await clickText(browser, '.settings button', 'Show quick guide again');
      const again = await waitForChrome(browser, 'the guide again', (v) => v.tips !== null);
      assert.deepEqual(again.tips, { position: '1/5', title: 'Search, visit, or open a workspace' });
      assert.equal(await browser.session.execute<string | null>("return localStorage.getItem('orlaya-guided-tips-v1')"), null);
      await screenshotRoot(browser, 'tips-banner');
    });
  });

  // A driven view keeps no storage past its process, so this restart is made as a person makes
  // it: started without automation, a click on the screen, Ctrl+Q, started again.
  it('keeps a dismissed quick guide across a real restart of the browser', async () => {
    interface Where {
      dismiss: ScreenArea;
      badge: ScreenArea;
      /** Everything from the window's top to the guide's bottom edge. */
      top: ScreenArea;
    }
    // The badge's own colour, left of its text.
    const badgePoint = (where: Where): [number, number] => [where.badge.x + 4, where.badge.y + Math.round(where.badge.height / 2)];
    const { where, badgeColour } = await withBrowser(driver(), 'settings-tips-where', async (browser) => {
      await waitForChrome(browser, 'the quick guide', (v) => v.hydrated && v.tips !== null);
      const found = await browser.session.execute<Where>(`
        const box = (el) => { const r = el.getBoundingClientRect(); return { x: Math.round(r.left), y: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height), headerRow: 0 }; };
        const dismiss = [...document.querySelectorAll('.guided-tips button')].find((b) => b.textContent.trim() === 'Dismiss');
        const badge = document.querySelector('.guided-tips__badge');
        const guide = document.querySelector('.guided-tips').getBoundingClientRect();
        return {
          dismiss: box(dismiss),
          badge: box(badge),
          top: { x: 0, y: 0, width: Math.round(innerWidth), height: Math.round(guide.bottom), headerRow: 0 },
        };`);
      const { png } = await saveScreenshot(browser.session, 'settings-tips-where');
      return { where: found, badgeColour: pixelAt(decodePng(png), ...badgePoint(found)) as Colour };
    });
    const shot = (browser: PlainBrowser, name: string): Image => {
      const path = join(OUT_DIR, `${name}.png`);
      captureWindow(browser.window, path);
      return decodePng(readFileSync(path));
    };
    const guideShown = (image: Image): boolean => near(pixelAt(image, ...badgePoint(where)), badgeColour);
    /** Waits until a capture of the window passes `test`; answers that capture. */
    const waitForShot = async (browser: PlainBrowser, what: string, name: string, test: (image: Image) => boolean): Promise<Image> => {
      let seen: Image | undefined;
      await waitFor(what, () => test((seen = shot(browser, name))), Boolean, { timeoutMs: 30_000, intervalMs: 250 });
      return seen as Image;
    };

    const first = await launchPlain(driver());
    let dismissed: Image;
    try {
      await waitForShot(first, 'the quick guide on the screen', 'settings-tips-plain', guideShown);
      const origin = clientOrigin(first.window);
      await clickAt(origin.x + where.dismiss.x + Math.round(where.dismiss.width / 2), origin.y + where.dismiss.y + Math.round(where.dismiss.height / 2));
      dismissed = await waitForShot(first, 'the quick guide to go', 'settings-tips-plain-dismissed', (image) => !guideShown(image));
    } finally {
      await quitPlain(first);
    }

    const again = await launchPlain(driver());
    try {
      // The chrome as it was left, toolbar and all, and no guide: a guide shown again never matches.
      const limit = Math.round(where.top.width * where.top.height * 0.005);
      const restarted = await waitForShot(again, 'the chrome as it was left', 'settings-tips-plain-restarted', (image) => changedPixels(dismissed, image, where.top) <= limit);
      assert.equal(guideShown(restarted), false);
    } finally {
      await quitPlain(again);
    }
  });
});
