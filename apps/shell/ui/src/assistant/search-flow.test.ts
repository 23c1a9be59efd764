import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DeploymentConfig } from '../config/deployment';
import { type FakeAnswer, eventStreamResponse, fakeAgentService, sse } from '../services/fake-agent-service';
import { requestCostEstimate } from '../services/omni-estimate';
import { requestOmniStream } from '../services/omni-stream';
import type { IdentityStub } from '../shell/commands';
import type { CloudChoice, CloudCostRequest } from './cloud-cost';
import { confirmCloudRequest } from './cloud-confirmation';
import { type StreamHandlers, guestNotice } from './local-fallback';
import { newQueryId } from './query-id';
import { CANCELLED_TEXT, LOCAL_TEXT, runSearchFlow } from './search-flow';

const config: DeploymentConfig = {
  ecosystemDomain: 'tamberlyx.test',
  values: {
    AI_OMNI_URL: 'https://agent.tamberlyx.test/api/v1/browser/omni',
    KESTRUM_URL: 'https://kestrum.tamberlyx.test',
    PAY_URL: 'https://kestrum.tamberlyx.test/credits',
    USER_KESTRUM_REGISTER_URL: 'https://kestrum.tamberlyx.test/register',
  },
};
const CREDITS = 'https://kestrum.tamberlyx.test/credits';

const identity = (capabilities: string[], loggedIn = true): IdentityStub => ({ sub: 's', email: 'e@x', roles: [], capabilities, loggedIn });
const PRO = identity(['payg:cloud', 'ai:omni']);
const PAYG = identity(['payg:cloud']);
const GUEST = identity(['browse:basic', 'ai:local', 'sso:ecosystem'], false);

const ESTIMATE = { success: true, estimatedCredits: 0.5, balance: 120.5, subscriptionBalance: 100, purchasedBalance: 20.5, sufficient: true, displayName: 'Dev' };

afterEach(() => vi.unstubAllGlobals());

interface Run {
  who: IdentityStub;
  choice?: CloudChoice;
  estimate?: FakeAnswer;
  omni?: FakeAnswer;
}

/** One search through the real confirmation and requests, against a fake service; records what the handlers saw. */
async function search({ who, choice = 'proceed', estimate = () => Response.json(ESTIMATE), omni = () => Response.json({ response: 'ok' }) }: Run) {
  const service = fakeAgentService({ '/omni/estimate': estimate, '/omni': omni });
  vi.stubGlobal('fetch', service.fetch);
  const seen: string[] = [];
  const asked: CloudCostRequest[] = [];
  const subscriptions: string[] = [];
  const openLocalAi = vi.fn();
  const handlers: StreamHandlers = {
    meta: (m) => seen.push(`meta ${m.detectedIntent.category} [${m.ecosystemSuggestions.join(' | ')}]`),
    chunk: (c) => seen.push(c),
    done: () => seen.push('done'),
  };
  const outcome = runSearchFlow('weather', handlers, {
    identity: who,
    config,
    accessToken: async () => 'tok',
    openLocalAi,
    newQueryId: () => 'q-1-abcde',
    pause: async () => {},
    subscribe: (queryId) => {
      subscriptions.push(`+${queryId}`);
      return () => subscriptions.push(`-${queryId}`);
    },
    stream: (request) => requestOmniStream(request, config, async () => {}),
    confirm: (request) =>
      confirmCloudRequest(request, {
        signedIn: who.loggedIn,
        accessToken: async () => 'tok',
        estimate: (message, pageContext, token) => requestCostEstimate(message, pageContext, token, config),
        ask: async (r) => {
          asked.push(r);
          return choice;
        },
        config,
      }),
  });
  const result = await outcome.then(
    (r) => ({ ok: r }),
    (e: unknown) => ({ error: e as Error }),
  );
  return { result, seen, asked, service, openLocalAi, subscriptions, text: seen.filter((s) => s.length === 1 || !/^(meta|done)/.test(s)).join('') };
}

describe('assistant search flow', () => {
  it('answers a guest locally with the guest notice, character by character, and sends nothing', async () => {
    const { seen, service, asked, subscriptions } = await search({ who: GUEST });
    const notice = guestNotice(config);
    expect(seen[0]).toBe("meta search [Web-Suche nach 'weather' | Zusammenfassung via Local AI anfordern]");
    expect(seen.slice(1, -1)).toEqual([...notice]);
    expect(seen.at(-1)).toBe('done');
    expect(service.requests).toEqual([]);
    expect(asked).toEqual([]);
    expect(subscriptions).toEqual(['+q-1-abcde', '-q-1-abcde']);
  });

  it('an entitled identity that is not signed in is answered locally without a dialog or request', async () => {
    const { text, service, asked, openLocalAi } = await search({ who: { ...PRO, loggedIn: false } });
    expect(text).toBe(LOCAL_TEXT);
    expect(openLocalAi).toHaveBeenCalledOnce();
    expect([service.requests, asked]).toEqual([[], []]);
  });

  it.each([
    ['"Cancel"', 'cancel', CANCELLED_TEXT, 0],
    ['"Ask Tamberlyx locally"', 'local', LOCAL_TEXT, 1],
  ] as const)('a Pro user choosing %s gets the local text and no omni request', async (_name, choice, text, panelOpened) => {
    const run = await search({ who: PRO, choice });
    expect(run.text).toBe(text);
    expect(run.openLocalAi).toHaveBeenCalledTimes(panelOpened);
    expect(run.service.to('/omni')).toEqual([]);
    expect(run.service.to('/omni/estimate')).toMatchObject([{ headers: { Authorization: 'Bearer tok' }, body: { message: 'weather', pageContext: '' } }]);
    expect(run.asked).toHaveLength(1);
  });

  it('shows the estimate and exactly what will be sent, then streams only after "Proceed", meta after the text', async () => {
    const run = await search({
      who: PRO,
      omni: () => eventStreamResponse([sse({ type: 'meta', detectedIntent: { category: 'build', confidence: 0.9, actionRoute: null }, ecosystemSuggestions: ['s'] }), sse({ type: 'chunk', text: 'An' }), sse({ type: 'chunk', text: 'swer' })]),
    });
    const sent = run.service.to('/omni')[0]!;
    expect(run.asked[0]).toMatchObject({ featureLabel: 'AI Search', estimatedCredits: 0.5, balance: 120.5, subscriptionBalance: 100, purchasedBalance: 20.5, displayName: 'Dev', sufficient: true, creditsUrl: CREDITS });
    expect(run.asked[0]!.outgoing).toEqual({ message: 'weather', pageContext: '', bodyBytes: new TextEncoder().encode(JSON.stringify(sent.body)).length });
    expect(sent.body).toMatchObject({ cloudConsent: true, metadata: { queryId: 'q-1-abcde' } });
    expect(run.seen).toEqual(['An', 'swer', 'meta build [s]', 'done']);
    expect(run.result).toEqual({ ok: { rawQuery: 'weather', streamedText: 'Answer', detectedIntent: { category: 'build', confidence: 0.9, actionRoute: null }, ecosystemSuggestions: ['s'] } });
  });

  it.each([
    ['Pro', PRO, '[Cloud AI requires credits or a Pro plan — https://t.example/]'],
    ['Pay as you go', PAYG, '[Insufficient QK credits — top up at https://t.example/]'],
  ])('a 402 for %s becomes the wallet text with a "Top up wallet" suggestion', async (_name, who, hint) => {
    const run = await search({ who, omni: () => Response.json({ errorCode: 'INSUFFICIENT_CREDITS', topupUrl: 'https://t.example/' }, { status: 402 }) });
    expect(run.text).toBe(`Cloud AI was not executed.\n\n${hint}`);
    expect(run.seen[0]).toBe("meta search [Web-Suche nach 'weather' | Zusammenfassung via Local AI anfordern | Top up wallet: https://t.example/]");
    expect(run.result).toMatchObject({ ok: { streamedText: `Cloud AI was not executed.\n\n${hint}` } });
  });

  it.each([
    ['a 500 from the estimate', () => new Response('boom', { status: 500 })],
    ['an estimate that says success false', () => Response.json({ success: false, error: 'no' })],
    ['an estimate that is not JSON', () => new Response('<html>', { status: 200 })],
    ['a network failure', () => Promise.reject(new TypeError('Load failed'))],
  ])('%s stops the search before any omni request', async (_name, estimate) => {
    const run = await search({ who: PRO, estimate });
    expect(run.result).toEqual({ error: new Error(`Cloud cost preview unavailable. Check your funded wallet at ${CREDITS}. No AI request was sent.`) });
    expect(run.service.to('/omni')).toEqual([]);
    expect(run.asked).toEqual([]);
    expect(run.subscriptions).toEqual(['+q-1-abcde', '-q-1-abcde']);
  });

  it.each([
    ['a 500 from omni', () => new Response('down', { status: 500 }), 'Omni API failed (500): down'],
    ['a network failure', () => Promise.reject(new TypeError('Load failed')), 'Load failed'],
  ])('%s after "Proceed" fails the search', async (_name, omni, message) => {
    const run = await search({ who: PRO, omni });
    expect(run.result).toMatchObject({ error: { message } });
    expect(run.seen).toEqual([]);
  });
});

describe('query ids', () => {
  it('are "q-" + milliseconds + "-" + up to five base-36 characters', () => {
    expect(newQueryId(1700000000000, () => 0.123456789)).toBe(`q-1700000000000-${(0.123456789).toString(36).slice(2, 7)}`);
    expect(newQueryId(5, () => 0.5)).toBe('q-5-i');
    expect(newQueryId()).toMatch(/^q-\d+-[0-9a-z]{0,5}$/);
  });
});
