import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { invoke, pageView, useBrowser, useDriver } from '../src/harness.ts';
import type { JsonValue } from '../src/webdriver.ts';
import { windowsOf } from '../src/x11.ts';

const driver = useDriver();

interface Refusal {
  readonly case: string;
  readonly name: string;
  /** Left out: the page calls invoke(name) without arguments. */
  readonly args?: JsonValue;
  readonly error: string;
}

// Several rows would change the window if they were wrongly accepted ("close", "minimize"), so
// a refusal that is not a refusal shows up twice: in the answer and in the window afterwards.
const REFUSALS: readonly Refusal[] = [
  { case: 'an unknown command', name: 'no_such_command', args: {}, error: 'command not found: no_such_command' },
  {
    case: 'a name that differs only in case',
    name: 'Window_chrome_action',
    args: { action: 'close' },
    error: 'command not found: Window_chrome_action',
  },
  {
    case: 'a missing argument',
    name: 'window_chrome_action',
    args: {},
    error: 'invalid argument `action` for command `window_chrome_action`: missing required argument',
  },
  {
    case: 'no arguments object at all',
    name: 'window_chrome_action',
    error: 'invalid argument `action` for command `window_chrome_action`: missing required argument',
  },
  {
    case: 'a null argument',
    name: 'window_chrome_action',
    args: { action: null },
    error: 'invalid argument `action` for command `window_chrome_action`: missing required argument',
  },
  {
    case: 'a number where text is declared',
    name: 'window_chrome_action',
    args: { action: 1 },
    error: 'invalid argument `action` for command `window_chrome_action`: expected text, got a number',
  },
  {
    case: 'arguments given as a list',
    name: 'window_chrome_action',
    args: ['minimize'],
    error: 'invalid arguments for command `window_chrome_action`: expected an object, got a list',
  },
  {
    case: 'an action in the wrong case',
    name: 'window_chrome_action',
    args: { action: 'Minimize' },
    error: 'Unknown window action: Minimize',
  },
  { case: 'an empty action', name: 'window_chrome_action', args: { action: '' }, error: 'Unknown window action: ' },
  {
    case: 'an action with trailing space',
    name: 'window_chrome_action',
    args: { action: 'close ' },
    error: 'Unknown window action: close ',
  },
];

describe('the command surface', { timeout: 90_000 }, () => {
  const browser = useBrowser(driver);

  for (const refusal of REFUSALS) {
    it(`refuses ${refusal.case}`, async () => {
      const outcome = await invoke(browser().session, refusal.name, refusal.args);
      assert.deepEqual(outcome, { error: refusal.error });
    });
  }

  it('still answers after the refusals, and none of them touched the window', async () => {
    const { session, pid } = browser();
    assert.deepEqual(await invoke(session, 'shell.deep_link_current', {}), { ok: [] });
    const view = await pageView(session);
    assert.equal(view.visibility, 'visible');
    assert.deepEqual([view.innerWidth, view.innerHeight], [1400, 900]);
    const windows = windowsOf(pid);
    assert.equal(windows.length, 1);
    assert.equal(windows[0]?.wmState, 'Normal');
    assert.deepEqual(windows[0]?.netStates.filter((state) => state !== '_NET_WM_STATE_FOCUSED'), []);
  });

  it('answers many calls made at once, each with its own answer', async () => {
    // Replies are matched to calls by the bridge; a mix-up would hand one call another's answer.
    const answers = await browser().session.executeAsync<JsonValue[]>(`
      const done = arguments[arguments.length - 1];
      const calls = [];
      for (let i = 0; i < 40; i++) {
        calls.push(i % 2 === 0
          ? window.__ORLAYA__.invoke('missing_' + i, {}).then(() => 'resolved', (error) => error)
          : window.__ORLAYA__.invoke('window_chrome_action', { action: 'nope' + i }).then(() => 'resolved', (error) => error));
      }
      Promise.all(calls).then(done);`);
    const expected = Array.from({ length: 40 }, (_, i) => (i % 2 === 0 ? `command not found: missing_${i}` : `Unknown window action: nope${i}`));
    assert.deepEqual(answers, expected);
  });
});
