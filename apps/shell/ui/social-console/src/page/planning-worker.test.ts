import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { JsonObject } from '../extension/api';
import { loadConsolePage } from '../testing/console-document';
import { FakeSocialHost, type HttpRequest } from '../testing/fake-host';
import { PAIRING_PAGE } from './buttons';
import { planningWorker } from './planning-worker';
import { type RunningConsole, startConsole } from './start';

// The console with its real worker and runner over a fake social host: the buttons reach the
// worker's flows, and a poll hands a publication to the runner.

const REFUSAL = 'Native social publication currently requires the Windows WebView2 build.';
const byId = <T extends HTMLElement = HTMLElement>(id: string): T => document.getElementById(id) as T;
const status = (): [string | null, string | null] => [byId('status').textContent, byId('status').getAttribute('role')];

let running: RunningConsole | undefined;

async function open(host: FakeSocialHost): Promise<void> {
  running = await startConsole({ host: host.invoke, doc: document, pageUrl: 'orlaya://localhost/social/index.html', makeWorker: planningWorker });
}

async function clickAndSettle(id: string): Promise<void> {
  byId(id).click();
  await vi.waitFor(() => expect(status()[0]).not.toBe('Working…'));
}

beforeEach(() => loadConsolePage());
afterEach(() => {
  running?.stop();
  running = undefined;
});

describe('the console with its worker, where pages cannot be scripted', () => {
  it.each([
    ['pair', () => PAIRING_PAGE],
    ['connect', () => 'https://x.com/home'],
  ])('%s ends with the platform refusal as an alert', async (button, address) => {
    const host = new FakeSocialHost();
    host.fail('cdp', REFUSAL);
    const tab = host.openTab(address());
    await open(host);
    await vi.waitFor(() => expect(byId<HTMLSelectElement>('account-window').options.length).toBe(1));
    byId<HTMLSelectElement>('account-window').value = String(tab.id);
    await clickAndSettle(button);
    expect(status()).toEqual([REFUSAL, 'alert']);
    expect(host.actions('storage_set')).toEqual([]);
  });
});

describe('the console with its worker, where publishing runs', () => {
  it('starts a publication the service hands out in its tab once the runner is on', async () => {
    const requests: HttpRequest[] = [];
    const job: JsonObject = {
      id: 'pub-1',
      claim_token: 'claim',
      payload_sha256: 'f'.repeat(64),
      status: 'claimed',
      payload: { platform: 'twitter', identity: '@approved', caption: 'Hello', media: [] },
    };
    const host = new FakeSocialHost({
      info: { supported: true },
      state: { pairing: { device_id: 'd1', token: 't1' } },
      http: (request) => {
        requests.push(request);
        const body = request.url.endsWith('/poll') && requests.filter((r) => r.url.endsWith('/poll')).length === 1 ? { publication: job } : {};
        return { status: 200, contentType: 'application/json', body: JSON.stringify(body) };
      },
    });
    await open(host);
    await vi.waitFor(() => expect(requests.some((r) => r.url.endsWith('/api/corvane/device/poll'))).toBe(true));
    await vi.waitFor(() => expect(host.actions('tabs_create').map((call) => (call.data as { url: string }).url)).toContain('https://x.com/home'));
    expect(host.state['activePublication']).toMatchObject({ phase: 'opening', job: { id: 'pub-1' } });
  });
});
