import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { CHROME_URL, OUT_DIR, mainWindow, pageView, saveScreenshot, useDriver, withBrowser } from '../src/harness.ts';
import { type Image, decodePng, distinctColours } from '../src/png.ts';
import { waitFor } from '../src/wait.ts';
import { captureWindow } from '../src/x11.ts';

const driver = useDriver();

describe('the chrome', { timeout: 90_000 }, () => {
  it('opens in the main window with its title, logo and window buttons, and renders them', async () => {
    await withBrowser(driver(), 'chrome-loads', async (browser) => {
      const { session } = browser;
      assert.equal(await session.currentUrl(), CHROME_URL);
      assert.equal(await session.title(), 'Orlaya Browser');
      assert.deepEqual(await session.windowHandles(), [await session.windowHandle()]);

      const buttons = await session.findElements('.title-bar .window-button');
      const labels = await Promise.all(buttons.map((button) => button.attribute('aria-label')));
      assert.deepEqual(labels, ['Minimize', 'Maximize', 'Close']);

      // Laid out on screen, inside the title-bar row at the top, and the logo actually decoded.
      const layout = await session.execute<{
        buttons: { left: number; top: number; width: number; height: number }[];
        bar: { top: number; height: number };
        logoWidth: number;
        viewport: number;
      }>(`
        const box = (el) => { const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, width: r.width, height: r.height }; };
        return {
          buttons: [...document.querySelectorAll('.title-bar .window-button')].map(box),
          bar: box(document.querySelector('.title-bar')),
          logoWidth: document.querySelector('.title-bar__logo').naturalWidth,
          viewport: innerWidth,
        };`);
      assert.equal(layout.bar.top, 0);
      assert.ok(layout.bar.height > 0 && layout.bar.height <= 56, `title bar height ${layout.bar.height}`);
      for (const button of layout.buttons) {
        assert.ok(button.width > 0 && button.height > 0, `button box ${JSON.stringify(button)}`);
        assert.ok(button.top >= 0 && button.top + button.height <= layout.bar.height, `button outside the title bar: ${JSON.stringify(button)}`);
        assert.ok(button.left + button.width <= layout.viewport, `button past the right edge: ${JSON.stringify(button)}`);
      }
      assert.ok(layout.logoWidth > 0, 'the logo image did not load');

      // A blank or unpainted view is one flat colour; the title-bar row has a logo and glyphs.
      // The load event can come before the first paint, so each picture is taken again until the
      // row is drawn; a timeout reports the colour count, not the picture.
      const bar = (image: Image) => distinctColours(image, { x: 0, y: 0, width: image.width, height: Math.ceil(layout.bar.height) });
      const painted = async (what: string, take: () => Promise<Image> | Image): Promise<Image> => {
        let image: Image | undefined;
        await waitFor(
          what,
          async () => {
            image = await take();
            return { colours: bar(image) };
          },
          (seen) => seen.colours >= 8,
        );
        return image as Image;
      };
      const view = await pageView(session);
      const image = await painted("the page's title-bar row to be painted", async () => decodePng((await saveScreenshot(session, 'chrome')).png));
      assert.deepEqual([image.width, image.height], [view.innerWidth, view.innerHeight]);

      // The driver's screenshot is drawn apart from the screen; this is what a person sees.
      const onScreen = join(OUT_DIR, 'chrome-screen.png');
      const window = mainWindow(browser);
      const screen = await painted('the chrome to be painted on the screen', () => {
        captureWindow(window.id, onScreen);
        return decodePng(readFileSync(onScreen));
      });
      assert.deepEqual([screen.width, screen.height], [view.innerWidth, view.innerHeight]);
    });
  });
});
