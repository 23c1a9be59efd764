import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { DEFAULT_OMNI_OPTIONS, type StreamRecord } from './omni.ts';
import { findAccount } from './test-accounts.ts';
import { bearer, useService } from './testing.ts';

const streams: StreamRecord[] = [];
const service = useService(60, { streams });
const jsonService = useService(60, { omni: { ...DEFAULT_OMNI_OPTIONS, mode: 'json' } });
const tokenOf = (account: string) => service.issuer.issueFor(account).access_token;

interface OmniCall {
  account: string | null;
  message?: string;
  cloudConsent?: unknown;
  accept?: string;
  base?: string;
  token?: string;
}

function omni({ account, message = 'hello', cloudConsent = true, accept = 'text/event-stream, application/json', base = service.base, token }: OmniCall) {
  const auth = token !== undefined ? bearer(token) : account === null ? {} : bearer(tokenOf(account));
  return fetch(`${base}/api/v1/browser/omni`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Accept: accept, ...auth },
    body: JSON.stringify({ message, pageContext: '', stream: true, cloudConsent, metadata: { source: 'test', queryId: 'q-1-abc', cloudConsent } }),
  });
}

/** Every read of the body as it arrived, as bytes. */
async function reads(response: Response): Promise<Uint8Array[]> {
  const parts: Uint8Array[] = [];
  const reader = response.body!.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return parts;
    parts.push(value);
  }
}

function events(bytes: Uint8Array[]): Array<Record<string, unknown>> {
  return Buffer.concat(bytes)
    .toString('utf8')
    .split('\n\n')
    .filter((s) => s.startsWith('data:'))
    .map((s) => JSON.parse(s.slice(5)) as Record<string, unknown>);
}

const balanceOf = (account: string) => {
  const { subscriptionBalance, purchasedBalance } = service.wallets.balances(findAccount(account)!);
  return { subscriptionBalance, purchasedBalance };
};

describe('omni answers', () => {
  it('streams meta, then the chunks over time, one event cut inside a multi-byte character', async () => {
    const started = Date.now();
    const parts = await reads(await omni({ account: 'pro', message: 'deploy it' }));
    const all = events(parts);
    assert.equal(all[0]?.['type'], 'meta');
    assert.equal(all[0]?.['queryId'], 'q-1-abc');
    assert.deepEqual(all[0]?.['detectedIntent'], { category: 'build', confidence: 0.9, actionRoute: 'tamberlyx://code' });
    assert.equal(all.at(-1)?.['type'], 'done');
    const text = all.filter((e) => e['type'] === 'chunk').map((e) => e['text']).join('');
    assert.equal(text, DEFAULT_OMNI_OPTIONS.answer('deploy it'));
    // The chunks came in separate reads, spread over time rather than in one burst.
    assert.ok(parts.length >= all.length - 1, `${parts.length} reads for ${all.length} events`);
    assert.ok(Date.now() - started >= DEFAULT_OMNI_OPTIONS.chunkIntervalMs * (all.length - 2));
    // One read ends inside an event's "data:" line, and inside a character that the next read completes.
    const cut = parts.findIndex((p) => !Buffer.from(p).toString('latin1').endsWith('\n\n'));
    assert.ok(cut >= 0 && cut < parts.length - 1, 'no read ended inside an event');
    assert.throws(() => new TextDecoder('utf-8', { fatal: true }).decode(parts[cut]), 'the cut is not inside a character');
    assert.match(Buffer.from(parts[cut]!).toString('latin1'), /data: \{"type":"chunk"/);

    const record = streams.at(-1)!;
    assert.equal(record.queryId, 'q-1-abc');
    assert.equal(record.chunks.reduce((n, c) => n + c.characters, 0), [...text].length);
    assert.ok(record.finishedAt !== null && record.chunks.every((c, i) => i === 0 || c.at >= record.chunks[i - 1]!.at));
  });

  for (const [name, call, accept] of [
    ['when the client asks for JSON only', { account: 'pro', accept: 'application/json' }, 'streaming service'],
    ['in JSON mode whatever the client accepts', { account: 'pro' }, 'json service'],
  ] as const) {
    it(`answers JSON ${name}`, async () => {
      const base = accept === 'json service' ? jsonService.base : service.base;
      const token = accept === 'json service' ? jsonService.issuer.issueFor('pro').access_token : undefined;
      const response = await omni({ ...call, base, ...(token === undefined ? {} : { token }) });
      assert.match(response.headers.get('content-type') ?? '', /application\/json/);
      const body = (await response.json()) as { response: string; detectedIntent: { category: string }; creditsCharged: number };
      assert.equal(body.response, DEFAULT_OMNI_OPTIONS.answer('hello'));
      assert.equal(body.detectedIntent.category, 'search');
      assert.equal(body.creditsCharged, 0.5);
    });
  }

  it('charges subscription credits first, then prepaid, and refuses with 402 once both run out', async () => {
    const pro = balanceOf('pro');
    await (await omni({ account: 'pro', accept: 'application/json' })).json();
    assert.deepEqual(balanceOf('pro'), { subscriptionBalance: pro.subscriptionBalance - 0.5, purchasedBalance: pro.purchasedBalance });

    // Pay as you go holds 2.50 prepaid: five answers, then the sixth is refused and charges nothing.
    for (let i = 0; i < 5; i++) assert.equal((await omni({ account: 'payg', accept: 'application/json' })).status, 200);
    assert.deepEqual(balanceOf('payg'), { subscriptionBalance: 0, purchasedBalance: 0 });
    const refused = await omni({ account: 'payg' });
    assert.equal(refused.status, 402);
    assert.equal(((await refused.json()) as { errorCode: string }).errorCode, 'INSUFFICIENT_CREDITS');
    const estimate = await fetch(`${service.base}/api/v1/browser/omni/estimate`, { method: 'POST', headers: bearer(tokenOf('payg')), body: '{"message":"x"}' });
    assert.deepEqual(await estimate.json().then((e) => [(e as { balance: number }).balance, (e as { sufficient: boolean }).sufficient]), [0, false]);
  });

  it('refuses without charging: accounts made for wallet errors, no consent, no sign-in', async () => {
    const credits = `${service.base}/sites/kestrum/credits`;
    for (const [name, call, status, fields] of [
      ['overdrawn account', { account: 'overdrawn' }, 402, { errorCode: 'INSUFFICIENT_CREDITS', walletUrl: credits, topupUrl: credits }],
      ['account without a wallet', { account: 'no-wallet' }, 403, { errorCode: 'WALLET_REQUIRED', walletUrl: credits }],
      ['no consent', { account: 'enterprise', cloudConsent: false }, 403, { errorCode: 'CONSENT_REQUIRED' }],
      ['consent not exactly true', { account: 'enterprise', cloudConsent: 'yes' }, 403, { errorCode: 'CONSENT_REQUIRED' }],
      ['no token', { account: null }, 401, { error: 'Sign in required' }],
    ] as const) {
      const before = call.account === null ? null : balanceOf(call.account);
      const response = await omni(call);
      assert.equal(response.status, status, name);
      const body = (await response.json()) as Record<string, unknown>;
      assert.equal(body['success'], false, name);
      for (const [key, value] of Object.entries(fields)) assert.equal(body[key], value, `${name}: ${key}`);
      if (call.account !== null) assert.deepEqual(balanceOf(call.account), before, name);
    }
  });

  it('counts the requests that reach it', async () => {
    const omniPath = '/api/v1/browser/omni';
    const before = service.requests.of('POST', omniPath);
    await (await omni({ account: 'enterprise', accept: 'application/json' })).json();
    assert.equal(service.requests.of('POST', omniPath), before + 1);
    const counted = (await (await fetch(`${service.base}/dev/requests`)).json()) as Record<string, number>;
    assert.equal(counted[`POST ${omniPath}`], before + 1);
    assert.ok(service.requests.under('/api/v1/browser') >= before + 1);
  });
});
