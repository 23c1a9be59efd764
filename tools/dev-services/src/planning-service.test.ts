import assert from 'node:assert/strict';
import type { AddressInfo } from 'node:net';
import { after, before, describe, it } from 'node:test';
import { createPlanningService, planningState } from './planning-service.ts';

const state = planningState();
const server = createPlanningService(state);
let base = '';
before(async () => {
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
after(() => {
  server.closeAllConnections();
  server.close();
});

async function json(response: Response): Promise<Record<string, unknown>> {
  return (await response.json()) as Record<string, unknown>;
}

// The pairing exchange as the console runs it inside the service's own page.
async function pairDevice(): Promise<string> {
  const page = await fetch(`${base}/social-connections`);
  const html = await page.text();
  const csrf = /<meta name="corvane-csrf" content="([^"]+)">/.exec(html)?.[1];
  const session = page.headers.get('set-cookie')?.split(';')[0];
  assert.ok(csrf && session);
  const paired = await json(
    await fetch(`${base}/api/corvane/pair`, {
      method: 'POST',
      headers: { 'X-CSRF-Token': csrf, Cookie: session, 'Content-Type': 'application/json' },
      body: JSON.stringify({ client: 'orlaya' }),
      redirect: 'error',
    }),
  );
  assert.equal(typeof paired['device_id'], 'string');
  return paired['token'] as string;
}

function device(token: string, path: string, init: RequestInit = {}): Promise<Response> {
  return fetch(`${base}/api/corvane/device/${path}`, {
    ...init,
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json', ...(init.headers ?? {}) },
  });
}

async function control(path: string, body: unknown = {}): Promise<Record<string, unknown>> {
  return json(await fetch(`${base}/__test__/${path}`, { method: 'POST', body: JSON.stringify(body) }));
}

describe('development planning service', () => {
  it('pairs only with the page session and its CSRF token', async () => {
    const page = await fetch(`${base}/social-connections`);
    await page.text();
    const session = page.headers.get('set-cookie')!.split(';')[0]!;
    for (const headers of [{ Cookie: session, 'X-CSRF-Token': 'forged' }, { 'X-CSRF-Token': 'x' }]) {
      const refused = await fetch(`${base}/api/corvane/pair`, { method: 'POST', headers, body: JSON.stringify({ client: 'orlaya' }) });
      assert.equal(refused.status, 403);
      assert.ok('error' in (await json(refused)));
    }
    assert.ok((await pairDevice()).length > 20);
  });

  it('answers polls with queued drafts, claimed publications and cleanup orders', async () => {
    const token = await pairDevice();
    const draft = await control('draft', { content: 'Hello' });
    const job = await control('publication', { platform: 'tiktok', media_size: 10 });
    const cleanup = await control('cleanup', { inbox_ids: ['a'] });
    const unclaimed = await json(await device(token, 'poll', { method: 'POST', body: JSON.stringify({ claim_jobs: false }) }));
    assert.deepEqual(unclaimed['job'], draft);
    assert.deepEqual(unclaimed['cleanup'], [cleanup]);
    assert.equal(unclaimed['publication'], undefined);
    const claimed = await json(await device(token, 'poll', { method: 'POST', body: JSON.stringify({ claim_jobs: true }) }));
    assert.equal((claimed['publication'] as Record<string, unknown>)['id'], job['id']);
    assert.equal(claimed['job'], undefined);

    const ack = await device(token, `cleanups/${encodeURIComponent(cleanup['id'] as string)}/ack`, { method: 'POST', body: '{}' });
    assert.equal(ack.status, 200);
    const result = await device(token, 'jobs/d%201/result', { method: 'POST', body: JSON.stringify({ status: 'ready_for_review' }) });
    assert.equal(result.status, 200);
    const recorded = await json(await fetch(`${base}/__test__/state`));
    assert.ok((recorded['acknowledged'] as string[]).includes(cleanup['id'] as string));
    assert.deepEqual((recorded['results'] as { draft: string }[]).at(-1)!.draft, 'd 1');
  });

  it('checks the job claim for progress and media, and permits one publish', async () => {
    const token = await pairDevice();
    const job = await control('publication', { media_size: 3, mime: 'video/mp4' });
    const claim = { claim_token: job['claim_token'], payload_sha256: job['payload_sha256'], identity: 'tester' };
    const wrong = await device(token, `publications/${job['id']}/progress`, { method: 'POST', body: JSON.stringify({ ...claim, claim_token: 'x', status: 'preparing' }) });
    assert.equal(wrong.status, 409);
    const publishing = await json(
      await device(token, `publications/${job['id']}/progress`, { method: 'POST', body: JSON.stringify({ ...claim, status: 'publishing', message: '' }) }),
    );
    assert.equal((publishing['job'] as Record<string, unknown>)['permit'], true);

    const media = `publications/${job['id']}/media/asset-1`;
    assert.equal((await device(token, media)).status, 403);
    const bytes = await device(token, media, { headers: { 'X-Job-Token': job['claim_token'] as string } });
    assert.equal(bytes.headers.get('content-type'), 'video/mp4');
    assert.deepEqual(Buffer.from(await bytes.arrayBuffer()), Buffer.from('ZZZ'));

    const preview = await control('publication', { preview_only: true });
    const answer = await json(
      await device(token, `publications/${preview['id']}/progress`, {
        method: 'POST',
        body: JSON.stringify({ claim_token: preview['claim_token'], payload_sha256: preview['payload_sha256'], identity: 'tester', status: 'publishing' }),
      }),
    );
    assert.equal((answer['job'] as Record<string, unknown>)['status'], 'preview_ready');
    assert.equal(typeof (answer['job'] as Record<string, unknown>)['result'], 'string');
  });

  it('binds accounts, refuses revoked tokens with 401 and unknown paths with 404', async () => {
    const token = await pairDevice();
    const bound = await json(await device(token, 'account', { method: 'POST', body: JSON.stringify({ platform: 'x', identity: '@me' }) }));
    assert.match(bound['account_id'] as string, /^acct-\d+$/);
    assert.equal((await device(token, 'nothing/here')).status, 404);
    assert.deepEqual(await control('revoke', { token }), { revoked: true });
    const revoked = await device(token, 'poll', { method: 'POST', body: '{}' });
    assert.equal(revoked.status, 401);
    assert.equal((await device('never-issued', 'poll', { method: 'POST', body: '{}' })).status, 401);
  });
});
