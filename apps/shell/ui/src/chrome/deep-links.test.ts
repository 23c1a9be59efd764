import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, removeFakeBridge } from '../shell/fake-bridge';
import { createDeepLinkHandler, startDeepLinks } from './deep-links';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function targets() {
  return { openTamberlyx: vi.fn(async () => {}), handleOidcCallback: vi.fn(async () => {}) };
}

afterEach(removeFakeBridge);

describe('deep links', () => {
  it('the same address delivered twice is opened once', async () => {
    const t = targets();
    const handle = createDeepLinkHandler(t);
    await handle('tbx://settings');
    await handle('tbx://settings');
    await handle('tbx://help');
    expect(t.openTamberlyx.mock.calls).toEqual([['tbx://settings'], ['tbx://help']]);
  });

  it('a sign-in callback goes to the sign-in flow with its four parameters', async () => {
    const t = targets();
    await createDeepLinkHandler(t)('tamberlyx://auth/callback?code=c&state=s&error=e&error_description=d%20x');
    expect(t.handleOidcCallback).toHaveBeenCalledWith({ code: 'c', state: 's', error: 'e', errorDescription: 'd x' });
    expect(t.openTamberlyx).not.toHaveBeenCalled();
  });

  it('opens the launch address, then only the first of each later batch, each once', async () => {
    const fake = installFakeBridge({ 'shell.deep_link_current': () => ['tbx://maestrel'] });
    const t = targets();
    const stop = startDeepLinks(t);
    await settle();
    fake.emit('deep-link://new-url', ['tbx://help', 'tbx://settings']);
    fake.emit('deep-link://new-url', ['tbx://maestrel']);
    await settle();
    expect(t.openTamberlyx.mock.calls).toEqual([['tbx://maestrel'], ['tbx://help']]);
    stop();
    fake.emit('deep-link://new-url', ['tbx://code']);
    expect(t.openTamberlyx).toHaveBeenCalledTimes(2);
  });
});
