import { afterEach, describe, expect, it, vi } from 'vitest';
import { ShellError, invoke, isShell, listen } from './bridge';
import { installFakeBridge, removeFakeBridge } from './fake-bridge';

afterEach(removeFakeBridge);

describe('outside the shell', () => {
  it('reports no shell, refuses commands with an Error and never delivers events', async () => {
    expect(isShell()).toBe(false);
    const failure = invoke('load_tabs');
    await expect(failure).rejects.toBeInstanceOf(ShellError);
    await expect(failure).rejects.toThrow(/load_tabs.*not running inside Orlaya Browser/);
    const unlisten = listen('deep-link', () => {});
    expect(() => unlisten()).not.toThrow();
  });
});

describe('inside the shell', () => {
  it('passes the name and arguments through and answers the result', async () => {
    const bridge = installFakeBridge({ load_store: (args) => ({ echoed: args }) });
    expect(isShell()).toBe(true);
    await expect(invoke('load_store', { name: 'settings' })).resolves.toEqual({ echoed: { name: 'settings' } });
    expect(bridge.calls).toEqual([{ name: 'load_store', args: { name: 'settings' } }]);
  });

  it('sends no argument object when none is given', async () => {
    const bridge = installFakeBridge({ 'shell.window_close': () => null });
    await invoke('shell.window_close');
    expect(bridge.calls).toEqual([{ name: 'shell.window_close', args: undefined }]);
  });

  it.each([
    { case: 'a rejected error text', fail: () => Promise.reject('Main window not found') },
    { case: 'a rejected Error', fail: () => Promise.reject(new Error('Main window not found')) },
    { case: 'a synchronous throw', fail: (): Promise<unknown> => { throw 'Main window not found'; } },
  ])('turns $case into a ShellError carrying the text unchanged', async ({ fail }) => {
    window.__ORLAYA__ = { invoke: fail, listen: () => () => {} };
    const failure = invoke('window_chrome_action', { action: 'close' });
    await expect(failure).rejects.toBeInstanceOf(ShellError);
    await expect(failure).rejects.toMatchObject({ message: 'Main window not found', command: 'window_chrome_action' });
  });

  it('delivers events until the listener unsubscribes', () => {
    const bridge = installFakeBridge();
    const seen = vi.fn();
    const unlisten = listen('tab-updated', seen);
    bridge.emit('tab-updated', { id: 1 });
    bridge.emit('other-event', { id: 2 });
    unlisten();
    bridge.emit('tab-updated', { id: 3 });
    expect(seen.mock.calls).toEqual([[{ id: 1 }]]);
  });
});
