import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { JsonObject } from '../extension/api';
import { PAIRED_MESSAGE } from './pairing';
import { FakeExtension } from './testing/fake-extension';
import { testContext } from './testing/fake-service';
import { layOutFromAttributes, showPage } from './testing/page-layout';
import { usePlanningService } from './testing/planning-service';
import { relayFetch, type RelayLog } from './testing/relay-fetch';
import { createPlanningWorker } from './worker';

// The worker against the development planning service, through a request function that adds the
// stored pairing token the way the native relay does.

const planning = usePlanningService();
const { control, recorded, pairedDevice } = planning;

let restoreLayout: () => void;
beforeEach(() => {
  restoreLayout = layOutFromAttributes();
});
afterEach(() => restoreLayout());

async function pairedWorker() {
  const { device_id, token } = await pairedDevice();
  const fake = new FakeExtension();
  // Stored the way the page stores it: one "storage_set" of the pairing.
  await fake.api.storage.local.set({ pairing: { device_id: device_id!, token: token! }, bindings: {}, inbox: [] });
  const log: RelayLog = { sent: [] };
  const context = testContext(fake, relayFetch(planning.base(), () => fake.state, log), planning.base());
  return { fake, log, token: token as string, worker: createPlanningWorker(context) };
}

describe('the worker and the development planning service', () => {
  it('takes a draft into the inbox and acknowledges it for review, with the stored token', async () => {
    const { fake, log, token, worker } = await pairedWorker();
    const draft = await control('draft', { platform: 'tiktok', content: 'Spring sale' });
    await worker.poll();
    expect(fake.state['inbox']).toEqual([{ ...draft, received_at: expect.any(Number) }]);
    const { results, polls } = (await recorded()) as { results: JsonObject[]; polls: JsonObject[] };
    expect(results).toContainEqual({ draft: draft['id'], body: { status: 'ready_for_review' } });
    expect(polls.at(-1)).toEqual({ claim_jobs: false, protocol: 2, cleanup_protocol: 1, version: '0.2.25', platforms: [] });
    expect(log.sent).toEqual([
      { method: 'POST', path: '/api/corvane/device/poll', headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' } },
      {
        method: 'POST',
        path: `/api/corvane/device/jobs/${String(draft['id'])}/result`,
        headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      },
    ]);
  });

  it('applies a cleanup order and acknowledges it', async () => {
    const { fake, worker } = await pairedWorker();
    const kept = await control('draft', { content: 'Keep me' });
    await worker.poll();
    const dropped = await control('draft', { content: 'Drop me' });
    await worker.poll();
    expect((fake.state['inbox'] as JsonObject[]).map((entry) => entry['id'])).toEqual([dropped['id'], kept['id']]);
    const order = await control('cleanup', { inbox_ids: [dropped['id']!] });
    await worker.poll();
    expect((fake.state['inbox'] as JsonObject[]).map((entry) => entry['id'])).toEqual([kept['id']]);
    expect((await recorded())['acknowledged']).toContain(order['id']);
  });

  it('forgets the pairing, the bindings and the inbox once the service answers 401', async () => {
    const { fake, log, token, worker } = await pairedWorker();
    await fake.api.storage.local.set({ bindings: { 'acct-1': { identity: 'kai_dev' } }, lastDiagnostic: { code: 'ACCOUNT_DETECTED' } });
    await control('draft', { content: 'Before' });
    await worker.poll();
    expect(await control('revoke', { token })).toEqual({ revoked: true });
    await worker.poll();
    expect(fake.state).toEqual({ lastDiagnostic: { code: 'ACCOUNT_DETECTED' } });
    const sent = log.sent.length;
    await worker.poll();
    expect(log.sent).toHaveLength(sent);
  });

  it('pairs through the service’s own page, then binds an account the service names', async () => {
    const fake = new FakeExtension();
    const log: RelayLog = { sent: [] };
    const context = testContext(fake, relayFetch(planning.base(), () => fake.state, log), planning.base());
    const worker = createPlanningWorker(context);
    // The tab loads the page the way a browser does, so its session cookie is the page's own.
    showPage(`${planning.base()}/social-connections`, '');
    const html = await (await fetch(`${planning.base()}/social-connections`, { credentials: 'same-origin' })).text();
    const tab = fake.openTab({ url: `${planning.base()}/social-connections`, html });

    expect(await worker.pairThisApp(tab)).toEqual({ message: PAIRED_MESSAGE });
    expect(fake.state).toEqual({ pairing: { device_id: expect.any(String), token: expect.any(String) }, bindings: {}, inbox: [] });
    expect(fake.alarmsCreated).toEqual(['heartbeat']);
    expect(log.sent.map((entry) => entry.path)).toEqual(['/api/corvane/device/poll']);

    const account = fake.openTab({ url: 'https://x.com/home', html: '<a href="/kai_dev" data-testid="AppTabBar_Profile_Link">Profile</a>' });
    const connected = await worker.connectAccount(account);
    expect(connected.message).toContain('kai_dev');
    const { accounts } = (await recorded()) as { accounts: JsonObject[] };
    expect(accounts.at(-1)).toMatchObject({ platform: 'twitter', identity: 'kai_dev', source: 'account_navigation_or_composer' });
    const [binding] = Object.values(fake.state['bindings'] as JsonObject) as JsonObject[];
    expect(binding).toMatchObject({ platform: 'twitter', tabId: account.id, identity: 'kai_dev', account_id: expect.stringMatching(/^acct-\d+$/) });
  });
});
