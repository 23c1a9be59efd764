import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DeploymentConfig } from '../config/deployment';
import { fakeAgentService } from './fake-agent-service';
import { readWallet, walletSummary } from './wallet';

const config: DeploymentConfig = {
  ecosystemDomain: 'tamberlyx.test',
  values: { WALLET_URL: 'https://agent.tamberlyx.test/api/v1/browser/wallet', KESTRUM_URL: 'https://kestrum.tamberlyx.test' },
};

afterEach(() => vi.unstubAllGlobals());

describe('wallet read-out', () => {
  it('fills what the service leaves out and passes the rest on', () => {
    expect(walletSummary({}, config)).toEqual({
      balance: 0,
      currency: 'Credits',
      creditsUrl: 'https://kestrum.tamberlyx.test/credits',
      registerUrl: 'https://kestrum.tamberlyx.test/register',
    });
    expect(
      walletSummary({ balance: 2.5, purchasedBalance: 2.5, subscriptionBalance: '0', currency: 'QK', paygEnabled: true, lifetimeSpent: 1, creditsUrl: 'https://c/', kestrumUrl: 'https://k/' }, config),
    ).toEqual({ balance: 2.5, purchasedBalance: 2.5, currency: 'QK', paygEnabled: true, lifetimeSpent: 1, creditsUrl: 'https://c/', registerUrl: 'https://kestrum.tamberlyx.test/register', kestrumUrl: 'https://k/' });
  });

  it.each([
    ['an error status', () => new Response('{}', { status: 403 })],
    ['success false', () => Response.json({ success: false, balance: 5 })],
    ['a body that is not JSON', () => new Response('<html>')],
    ['a network failure', () => Promise.reject(new TypeError('Load failed'))],
  ])('is nothing after %s', async (_name, answer) => {
    vi.stubGlobal('fetch', fakeAgentService({ '/wallet': answer }).fetch);
    await expect(readWallet('tok', config)).resolves.toBeNull();
  });

  it('asks with the bearer token, and not at all without one', async () => {
    const service = fakeAgentService({ '/wallet': () => Response.json({ success: true, balance: 120.5 }) });
    vi.stubGlobal('fetch', service.fetch);
    await expect(readWallet(null, config)).resolves.toBeNull();
    expect(service.requests).toEqual([]);
    await expect(readWallet('tok', config)).resolves.toMatchObject({ balance: 120.5 });
    expect(service.requests[0]).toMatchObject({ method: 'GET', headers: { Authorization: 'Bearer tok' } });
  });
});
