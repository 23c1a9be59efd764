import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, removeFakeBridge } from './fake-bridge';
import { type WindowAction, performWindowAction } from './window';

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(removeFakeBridge);

const answer = () => null;
const refuse = () => {
  throw 'Main window not found';
};

const cases: Array<{ action: WindowAction; fallback: string }> = [
  { action: 'minimize', fallback: 'shell.window_minimize' },
  { action: 'maximize', fallback: 'shell.window_toggle_maximize' },
  { action: 'close', fallback: 'shell.window_close' },
];

describe('performWindowAction', () => {
  it.each(cases)('$action goes through window_chrome_action only, when it succeeds', async ({ action }) => {
    const bridge = installFakeBridge({ window_chrome_action: answer });
    await performWindowAction(action);
    expect(bridge.calls).toEqual([{ name: 'window_chrome_action', args: { action } }]);
  });

  it.each(cases)('$action falls back to $fallback when the command fails', async ({ action, fallback }) => {
    const bridge = installFakeBridge({
      window_chrome_action: refuse,
      'shell.window_minimize': answer,
      'shell.window_toggle_maximize': answer,
      'shell.window_close': answer,
    });
    await performWindowAction(action);
    expect(bridge.calls).toEqual([
      { name: 'window_chrome_action', args: { action } },
      { name: fallback, args: undefined },
    ]);
  });

  it('rejects with the fallback failure when both ways fail', async () => {
    installFakeBridge({
      window_chrome_action: refuse,
      'shell.window_close': () => {
        throw 'window operation failed';
      },
    });
    await expect(performWindowAction('close')).rejects.toThrow('window operation failed');
  });
});
