import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { invoke, useBrowser, useDriver } from '../src/harness.ts';
import { waitFor } from '../src/wait.ts';
import type { Session } from '../src/webdriver.ts';

const driver = useDriver();

// What a script sees of the native bridge from where it runs. It also sends a request on the
// channel the chrome's own bridge uses underneath (a request event on its document) and keeps
// every reply that comes back to its document. The request's id is no number, so the chrome's
// bridge, whose own start-up calls are answered on the same channel meanwhile, never mistakes the
// reply for one of its own, and the probe tells its reply from theirs.
const PROBE_ID = 'e2e-probe';
const PROBE = `
window.__probeReplies = [];
document.addEventListener('orlaya-reply', (event) => { window.__probeReplies.push(event.detail); });
const request = '${PROBE_ID}|' + JSON.stringify({ name: 'shell.deep_link_current', args: {} });
document.dispatchEvent(new CustomEvent('orlaya-invoke', { detail: request }));
return {
  bridge: typeof window.__ORLAYA__,
  handler: typeof window.webkit?.messageHandlers?.orlaya,
  parentBridge: (() => { try { return typeof window.parent.__ORLAYA__; } catch (error) { return 'blocked: ' + error.name; } })(),
};`;

/** Every reply the probe's document received so far, the chrome's own included. */
const REPLIES = 'return window.__probeReplies;';
const own = (replies: readonly string[]) => replies.filter((reply) => reply.startsWith(`${PROBE_ID}|`));

interface Seen {
  readonly bridge: string;
  readonly handler: string;
  readonly parentBridge: string;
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

// The probe inside a frame, with the replies its document received. Had its request been heard,
// its reply would have come before the answer to a call the chrome makes on the same channel
// afterwards, so once that answer is in, nothing more is waited for.
async function probeFrame(session: Session, attributes: Record<string, string>): Promise<Seen & { replies: string[] }> {
  await addFrame(session, attributes);
  const frame = await session.findElement('#probe-frame');
  await session.switchToFrame(frame);
  try {
    const seen = await session.execute<Seen>(PROBE);
    await session.switchToFrame(null);
    assert.deepEqual(await invoke(session, 'shell.deep_link_current', {}), { ok: [] });
    await session.switchToFrame(frame);
    return { ...seen, replies: await session.execute<string[]>(REPLIES) };
  } finally {
    await session.switchToFrame(null);
    await session.execute("document.getElementById('probe-frame')?.remove()");
  }
}

describe('the native bridge', { timeout: 60_000 }, () => {
  const browser = useBrowser(driver);
  it("is the chrome's own invoke and listen, with no message handler in the page's reach", async () => {
    const { session } = browser();
    const seen = await session.execute<Seen>(PROBE);
    assert.equal(seen.bridge, 'object');
    assert.equal(seen.handler, 'undefined');
    const replies = await waitFor('the reply to the probe', () => session.execute<string[]>(REPLIES), (all) => own(all).length > 0);
    assert.deepEqual(own(replies), [`${PROBE_ID}|{"ok":[]}`]);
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
      // Not even a reply meant for the chrome reaches the frame's document.
      assert.deepEqual(seen.replies, []);
      if (frame.parentBlocked) assert.match(seen.parentBridge, /^blocked: SecurityError/);
    });
  }

  it('keeps working for the chrome after the frames tried', async () => {
    assert.deepEqual(await invoke(browser().session, 'shell.deep_link_current', {}), { ok: [] });
  });
});
