import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { invoke, useDriver, withBrowser } from '../src/harness.ts';
import { waitFor } from '../src/wait.ts';

const driver = useDriver();

describe('the social console', { timeout: 90_000 }, () => {
  it('opens once as a window of its own that a WebDriver client can drive', async () => {
    await withBrowser(driver(), 'social-console', async (browser) => {
      const { session } = browser;
      const main = await session.windowHandle();
      assert.deepEqual(await invoke(session, 'social_host', { action: 'info' }), {
        error: 'Only the packaged social console can use the local publisher.',
      });
      assert.deepEqual(await invoke(session, 'open_social_console', {}), { ok: null });
      const handles = await waitFor('the console window', () => session.windowHandles(), (all) => all.length === 2);
      assert.deepEqual(await invoke(session, 'open_social_console', {}), { ok: null });
      assert.equal((await session.windowHandles()).length, 2);

      await session.switchToWindow(handles.find((handle) => handle !== main)!);
      await waitFor('the console page', () => session.title(), (title) => title === 'Social automation');
      assert.equal(await session.currentUrl(), 'orlaya://localhost/social/index.html');
      const status = await session.findElement('#status');
      await waitFor('the status line', () => status.text(), (text) => text.length > 0);
      assert.equal(await status.text(), 'Native publishing requires the Windows build. Use Maestrel with Corvane on this system.');
      const info = await invoke(session, 'social_host', { action: 'info' });
      assert.deepEqual(info, {
        ok: { product: 'Orlaya Browser', version: '0.1.23', supported: false, adapterVersion: '0.2.25', platform: 'linux' },
      });
      await session.switchToWindow(main);
    });
  });
});
