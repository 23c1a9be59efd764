import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { invoke, useBrowser, useDriver } from '../src/harness.ts';
import type { Session } from '../src/webdriver.ts';

const driver = useDriver();

// What a script sees of the native bridge from where it runs. It also tries the channel the
// chrome's own bridge uses underneath (a request event on its document) and waits for any reply.
const PROBE = `
const done = arguments[arguments.length - 1];
const seen = {
  bridge: typeof window.__ORLAYA__,
  handler: typeof window.webkit?.messageHandlers?.orlaya,
  parentBridge: (() => { try { return typeof window.parent.__ORLAYA__; } catch (error) { return 'blocked: ' + error.name; } })(),
  reply: null,
};
const request = '1|' + JSON.stringify({ name: 'shell.deep_link_current', args: {} });
document.addEventListener('orlaya-reply', (event) => { seen.reply = event.detail; });
document.dispatchEvent(new CustomEvent('orlaya-invoke', { detail: request }));
setTimeout(() => done(seen), 500);`;

interface Seen {
  readonly bridge: string;
  readonly handler: string;
  readonly parentBridge: string;
  readonly reply: string | null;
}

async function addFrame(session: Session, attributes: Record<string, string>): Promise<void> {
  const loaded = await session.executeAsync<boolean>(
    `const [attributes, done] = arguments;
     const frame = document.createElement('iframe');
     frame.id = 'probe-frame';
     for (const [name, value] of Object.entries(attributes)) frame.setAttribute(name, value);
     frame.addEventListener('load', () => done(true));
     setTimeout(() => done(false), 5000);
     document.body.append(frame);`,
    [attributes],
  );
  assert.ok(loaded, `the frame ${JSON.stringify(attributes)} did not load`);
}

async function probeFrame(session: Session, attributes: Record<string, string>): Promise<Seen> {
  await addFrame(session, attributes);
  await session.switchToFrame(await session.findElement('#probe-frame'));
  try {
    return await session.executeAsync<Seen>(PROBE);
  } finally {
    await session.switchToFrame(null);
    await session.execute("document.getElementById('probe-frame')?.remove()");
  }
}

describe('the native bridge', { timeout: 60_000 }, () => {
  const browser = useBrowser(driver);
  it("is the chrome's own invoke and listen, with no message handler in the page's reach", async () => {
    const seen = await browser().session.executeAsync<Seen>(PROBE);
    assert.equal(seen.bridge, 'object');
    assert.equal(seen.handler, 'undefined');
    assert.equal(seen.reply, '1|{"ok":[]}');
    // The API object cannot be swapped for one that spies on calls.
    const replaced = await browser().session.execute(
      `try { window.__ORLAYA__ = { invoke: () => 'spy' }; } catch (error) { return 'threw'; }
       return window.__ORLAYA__.invoke === undefined ? 'gone' : typeof window.__ORLAYA__.invoke('x').then;`,
    );
    assert.equal(replaced, 'function');
  });

  // Frames inside the chrome. A sandboxed srcdoc frame is how the chrome would show markup it
  // does not trust: an opaque origin that must not reach the bridge in any way. A plain srcdoc
  // frame shares the chrome's origin (and so its parent's API, as any same-origin frame would),
  // but gets no bridge or message handler of its own.
  const FRAMES = [
    {
      case: 'a sandboxed srcdoc frame',
      attributes: (): Record<string, string> => ({ sandbox: 'allow-scripts', srcdoc: '<!doctype html><p>sandboxed</p>' }),
      parentBlocked: true,
    },
    { case: 'a srcdoc frame', attributes: (): Record<string, string> => ({ srcdoc: '<!doctype html><p>srcdoc frame</p>' }), parentBlocked: false },
  ];

  for (const frame of FRAMES) {
    it(`is out of reach of ${frame.case}`, async () => {
      const seen = await probeFrame(browser().session, frame.attributes());
      assert.equal(seen.bridge, 'undefined');
      assert.equal(seen.handler, 'undefined');
      assert.equal(seen.reply, null);
      if (frame.parentBlocked) assert.match(seen.parentBridge, /^blocked: SecurityError/);
    });
  }

  it('keeps working for the chrome after the frames tried', async () => {
    assert.deepEqual(await invoke(browser().session, 'shell.deep_link_current', {}), { ok: [] });
  });
});
