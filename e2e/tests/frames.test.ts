import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { useBrowser, useDriver } from '../src/harness.ts';
import { type LoopbackServer, startServer } from '../src/servers.ts';

const driver = useDriver();

describe('frames the content security policy allows', { timeout: 60_000 }, () => {
  const browser = useBrowser(driver);
  let server: LoopbackServer;
  before(async () => {
    server = await startServer('127.0.0.1', () => ({ headers: { 'Content-Type': 'text/html' }, body: '<!doctype html><p>dev server page</p>' }));
  });
  after(async () => server?.close());

  const FRAMES = [
    { case: 'a page from a loopback development server', src: () => `${server.origin}/frame` },
    { case: 'a data: document', src: () => 'data:text/html,<!doctype html><p>data frame</p>' },
  ];
  for (const frame of FRAMES) {
    it(`load inside the chrome, out of the bridge's reach: ${frame.case}`, async () => {
      const { session } = browser();
      const seen = await session.executeAsync<{ loaded: boolean; location: string }>(
        `const [src, done] = arguments;
         const f = document.createElement('iframe');
         f.id = 'probe-frame'; f.src = src;
         f.addEventListener('load', () => done({ loaded: true, location: (() => { try { return f.contentWindow.location.href; } catch { return 'cross-origin'; } })() }));
         setTimeout(() => done({ loaded: false, location: f.contentWindow.location.href }), 5000);
         document.body.append(f);`,
        [frame.src()],
      );
      assert.deepEqual(seen, { loaded: true, location: 'cross-origin' });
      await session.switchToFrame(await session.findElement('#probe-frame'));
      const inside = await session.execute<string[]>(
        `return [typeof window.__ORLAYA__, typeof window.webkit?.messageHandlers?.orlaya,
                 (() => { try { return typeof window.parent.__ORLAYA__; } catch (e) { return e.name; } })()];`,
      );
      await session.switchToFrame(null);
      await session.execute("document.getElementById('probe-frame').remove()");
      assert.deepEqual(inside, ['undefined', 'undefined', 'SecurityError']);
    });
  }
});
