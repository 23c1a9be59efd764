import { describe, expect, it, vi } from 'vitest';
import { createDeepLinkHandler } from './deep-links';

function targets() {
  return { openTamberlyx: vi.fn(async () => {}), handleOidcCallback: vi.fn(async () => {}) };
}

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
});
