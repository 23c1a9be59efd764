import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { CHROME_URL, pageView, saveScreenshot, useDriver, withBrowser } from '../src/harness.ts';
import { decodePng, distinctColours } from '../src/png.ts';

const driver = useDriver();

describe('the chrome', { timeout: 90_000 }, () => {
  it('opens in the main window with its title, logo and window buttons, and renders them', async () => {
    await withBrowser(driver(), 'chrome-loads', async ({ session }) => {
      assert.equal(await session.currentUrl(), CHROME_URL);
      assert.equal(await session.title(), 'Orlaya Browser');
      assert.deepEqual(await session.windowHandles(), [await session.windowHandle()]);

      const buttons = await session.findElements('.title-bar button');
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
          buttons: [...document.querySelectorAll('.title-bar button')].map(box),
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

      const { png } = await saveScreenshot(session, 'chrome');
      const image = decodePng(png);
      const view = await pageView(session);
      assert.deepEqual([image.width, image.height], [view.innerWidth, view.innerHeight]);
      // A blank or unpainted view is one flat colour; the title-bar row has a logo and glyphs.
      const barColours = distinctColours(image, { x: 0, y: 0, width: image.width, height: Math.ceil(layout.bar.height) });
      assert.ok(barColours >= 8, `the title-bar row shows only ${barColours} colours`);
    });
  });
});
