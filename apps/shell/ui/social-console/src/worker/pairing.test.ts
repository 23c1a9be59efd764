import { afterEach, describe, expect, it, vi } from 'vitest';
import type { JsonObject } from '../extension/api';
import { ALREADY_PAIRED, PAIRED_MESSAGE, PAIRING_FAILED, pairingExchange, SIGN_IN_TO_PAIR } from './pairing';
import { FakeExtension, NO_PAGE_AUTOMATION } from './testing/fake-extension';
import { BASE, FakeService, json, testContext } from './testing/fake-service';
import { showPage } from './testing/page-layout';
import { createPlanningWorker } from './worker';

afterEach(() => {
  vi.unstubAllGlobals();
});

const pairingPage = `<meta name="corvane-csrf" content="csrf-1"><h1>Social connections</h1>`;

function setUp(state: JsonObject = {}) {
  const fake = new FakeExtension(state);
  const service = new FakeService().answer('poll', () => json(200, {}));
  const context = testContext(fake, service.fetch);
  return { fake, service, worker: createPlanningWorker(context) };
}

/** The page's own request function, answering the pairing exchange. */
function pageAnswers(answer: () => Response) {
  const calls: { url: string; init: RequestInit }[] = [];
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    calls.push({ url, init });
    return answer();
  });
  return calls;
}

describe('pairing', () => {
  it('pairs through the planning page, starts the heartbeat and polls', async () => {
    const { fake, service, worker } = setUp({ inbox: [{ id: 'stale' }], lastDiagnostic: { code: 'X' } });
    const calls = pageAnswers(() => json(200, { device_id: 'dev-1', token: 'tok-1' }));
    const tab = fake.openTab({ url: `${BASE}/social-connections`, html: pairingPage });
    expect(await worker.pairThisApp(tab)).toEqual({ message: PAIRED_MESSAGE });
    expect(fake.state).toEqual({
      pairing: { device_id: 'dev-1', token: 'tok-1' },
      bindings: {},
      inbox: [],
      lastDiagnostic: { code: 'X' },
    });
    expect(calls).toEqual([
      {
        url: `${BASE}/api/corvane/pair`,
        init: expect.objectContaining({
          method: 'POST',
          credentials: 'same-origin',
          redirect: 'error',
          headers: { 'Content-Type': 'application/json', 'X-CSRF-Token': 'csrf-1' },
          body: '{"client":"orlaya"}',
        }),
      },
    ]);
    expect(fake.alarmsCreated).toEqual(['heartbeat']);
    expect(service.paths()).toEqual(['poll']);
  });

  it.each([
    ['another page of the service', `${BASE}/content-board`],
    ['the pairing path on another origin', 'https://planning.test.example.org/social-connections'],
    ['a path below the pairing page', `${BASE}/social-connections/extra`],
  ])('opens the pairing page instead when the tab shows %s', async (_name, url) => {
    const { fake, worker } = setUp();
    const tab = fake.openTab({ url, html: pairingPage });
    await expect(worker.pairThisApp(tab)).rejects.toThrow(SIGN_IN_TO_PAIR);
    expect([...fake.tabs.values()].map((entry) => entry.info.url)).toEqual([url, `${BASE}/social-connections`]);
    expect(fake.scriptCalls).toEqual([]);
  });

  it('refuses a second pairing and keeps the first', async () => {
    const pairing = { device_id: 'dev-0', token: 'tok-0' };
    const { fake, worker } = setUp({ pairing });
    const tab = fake.openTab({ url: `${BASE}/social-connections`, html: pairingPage });
    await expect(worker.pairThisApp(tab)).rejects.toThrow(ALREADY_PAIRED);
    expect(fake.state['pairing']).toEqual(pairing);
    expect(fake.scriptCalls).toEqual([]);
  });

  it.each([
    ['a page without its token: not signed in', '<h1>Sign in</h1>', () => json(200, {}), 'Sign in to Maestrel first.'],
    ['the service’s refusal', pairingPage, () => json(403, { error: 'Sign in on Social connections first.' }), 'Sign in on Social connections first.'],
    ['an answer without a token', pairingPage, () => json(200, { device_id: 'dev-1' }), PAIRING_FAILED],
    ['a token that is not text', pairingPage, () => json(200, { device_id: 'dev-1', token: 42 }), PAIRING_FAILED],
  ])('fails on %s and stores nothing', async (_name, html, answer, failure) => {
    const { fake, service, worker } = setUp();
    pageAnswers(answer);
    const tab = fake.openTab({ url: `${BASE}/social-connections`, html });
    await expect(worker.pairThisApp(tab)).rejects.toThrow(failure);
    expect(fake.state).toEqual({});
    expect(service.requests).toEqual([]);
    expect(fake.alarmsCreated).toEqual([]);
  });

  it('ends with this platform’s refusal when the tab cannot run page scripts', async () => {
    const { fake, worker } = setUp();
    fake.refusePageScripting = true;
    const tab = fake.openTab({ url: `${BASE}/social-connections`, html: pairingPage });
    await expect(worker.pairThisApp(tab)).rejects.toThrow(NO_PAGE_AUTOMATION);
    expect(fake.state).toEqual({});
  });

  it('in the page, refuses any page but the planning service’s pairing page', async () => {
    const calls = pageAnswers(() => json(200, { token: 'stolen' }));
    for (const url of ['https://evil.example/social-connections', `${BASE}/social-connections-x`]) {
      showPage(url, pairingPage);
      await expect(pairingExchange('orlaya', BASE)).rejects.toThrow('Wrong pairing page.');
    }
    expect(calls).toEqual([]);
  });
});
