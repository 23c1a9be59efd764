import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { bearer, useService } from './testing.ts';

const service = useService();
const tokenOf = (account: string) => service.issuer.issueFor(account).access_token;
const api = (path: string) => `${service.base}/api/v1/browser${path}`;

describe('wallet', () => {
  it('reads the balance only with a token that carries wallet:read', async () => {
    for (const [account, status, balance] of [
      [null, 401, null],
      ['basic', 403, null],
      ['free', 200, 0],
      ['payg', 200, 2.5],
      ['pro', 200, 120.5],
    ] as const) {
      const response = await fetch(api('/wallet'), { headers: account === null ? {} : bearer(tokenOf(account)) });
      const body = (await response.json()) as Record<string, unknown>;
      assert.equal(response.status, status, String(account));
      assert.equal(body['success'], status === 200, String(account));
      if (status !== 200) continue;
      assert.equal(body['balance'], balance, String(account));
      assert.equal((body['subscriptionBalance'] as number) + (body['purchasedBalance'] as number), balance, String(account));
      assert.equal(body['creditsUrl'], `${service.base}/sites/kestrum/credits`);
    }
  });

  it('estimates a cloud request against the account balance', async () => {
    for (const [account, sufficient] of [
      ['free', false],
      ['payg', true],
    ] as const) {
      const response = await fetch(api('/omni/estimate'), { method: 'POST', headers: bearer(tokenOf(account)), body: '{"message":"hi"}' });
      const estimate = (await response.json()) as { estimatedCredits: number; balance: number; sufficient: boolean };
      assert.equal(estimate.sufficient, sufficient, account);
      assert.equal(estimate.sufficient, estimate.balance >= estimate.estimatedCredits, account);
    }
  });
});

describe('publishing', () => {
  const post = (account: string | null, body: unknown) =>
    fetch(api('/fablon/publish'), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', ...(account === null ? {} : bearer(tokenOf(account))) },
      body: JSON.stringify(body),
    });

  it('publishes a project and serves its live address', async () => {
    const response = await post('pro', { projectId: 'my site' });
    assert.equal(response.status, 200);
    const body = (await response.json()) as { success: boolean; published_url: string; message: string };
    assert.equal(body.success, true);
    assert.equal(body.published_url, `${service.base}/sites/lorvik/fablon7/live/my%20site`);
    assert.match(await (await fetch(body.published_url)).text(), /<title>Fablon<\/title>/);
  });

  it('fails with JSON errors, and with an HTML page for the html-error project', async () => {
    for (const [name, account, body, status, error] of [
      ['no token', null, { projectId: 'a' }, 401, 'Sign in required'],
      ['no fablon access', 'free', { projectId: 'a' }, 403, /fablon:access/],
      ['no project', 'pro', {}, 400, /projectId/],
      ['rejected', 'pro', { projectId: 'rejected' }, 422, /rejected/],
      ['unconfirmed', 'pro', { projectId: 'unconfirmed' }, 200, undefined],
    ] as const) {
      const response = await post(account, body);
      assert.equal(response.status, status, name);
      assert.match(response.headers.get('content-type') ?? '', /application\/json/, name);
      const answer = (await response.json()) as { error?: string; published_url?: string };
      assert.equal(answer.published_url, undefined, name);
      if (error === undefined) assert.equal(answer.error, undefined, name);
      else assert.match(answer.error ?? '', typeof error === 'string' ? new RegExp(error) : error, name);
    }
    const html = await post('pro', { projectId: 'html-error' });
    assert.equal(html.status, 502);
    assert.match(html.headers.get('content-type') ?? '', /^text\/html/);
    assert.match(await html.text(), /<h1>502\s+Bad Gateway<\/h1>/);
  });
});
