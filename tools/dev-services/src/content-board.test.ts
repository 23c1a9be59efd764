import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { SEEDED_STATUSES } from './content-board.ts';
import { bearer, useService } from './testing.ts';

const service = useService();
const as = (account: string) => ({ ...bearer(service.issuer.issueFor(account).access_token), 'Content-Type': 'application/json' });
const board = () => `${service.base}/api/v1/browser/maestrel/content-board`;

interface QueueItem {
  id: string;
  platform: string;
  content: string;
  status: string;
  created_at: string;
}

async function queue(account = 'pro'): Promise<QueueItem[]> {
  const response = await fetch(`${service.base}/api/v1/browser/maestrel/autopilot/queue`, { headers: as(account) });
  assert.equal(response.status, 200);
  return ((await response.json()) as { queue: QueueItem[] }).queue;
}

const approve = (id: string, account = 'pro') => fetch(`${board()}/draft/${encodeURIComponent(id)}`, { method: 'PATCH', headers: as(account), body: '{"status":"approved"}' });

describe('content board', () => {
  it('starts the autopilot queue with one parseable item in every status the board reports', async () => {
    const items = await queue();
    assert.deepEqual(new Set(items.map((q) => q.status)), new Set(SEEDED_STATUSES));
    for (const item of items) {
      assert.ok(item.platform !== '' && item.content !== '', item.id);
      assert.ok(Number.isFinite(Date.parse(item.created_at)), item.id);
    }
  });

  it('queues a social draft for approval, approves it once, and refuses a second approval', async () => {
    const created = await fetch(`${board()}/draft`, { method: 'POST', headers: as('pro'), body: JSON.stringify({ title: 'LinkedIn post', url: '', excerpt: 'Launch!', platform: 'linkedin' }) });
    const { draft_id: id } = (await created.json()) as { draft_id: string };
    assert.match(id, /^draft-\d+$/);
    assert.deepEqual((await queue())[0], { id, platform: 'linkedin', content: 'Launch!', status: 'pending_approval', created_at: (await queue())[0]!.created_at });

    const first = await approve(id);
    assert.deepEqual(await first.json(), { success: true, status: 'approved' });
    const second = await approve(id);
    assert.equal(second.status, 409);
    assert.equal(((await second.json()) as { success: boolean }).success, false);
    assert.equal((await queue()).find((q) => q.id === id)?.status, 'approved');
  });

  it('answers the undecided account\'s approvals with "draft" and leaves the draft pending', async () => {
    const response = await approve('social-pending', 'unconfirmed');
    assert.deepEqual(await response.json(), { success: true, status: 'draft' });
    assert.equal((await queue()).find((q) => q.id === 'social-pending')?.status, 'pending');
  });

  it('refuses without a token, without the Maestrel capability, and on bad input', async () => {
    for (const [headers, status] of [
      [{}, 401],
      [as('payg'), 403],
    ] as const) {
      const response = await fetch(`${board()}/drafts`, { headers });
      assert.equal(response.status, status);
      assert.equal(((await response.json()) as { success: boolean }).success, false);
    }
    for (const [id, body, status] of [
      ['social-queued', '{"status":"APPROVED"}', 400],
      ['social-queued', '{}', 400],
      ['nope', '{"status":"approved"}', 404],
    ] as const) {
      const response = await fetch(`${board()}/draft/${id}`, { method: 'PATCH', headers: as('pro'), body });
      assert.equal(response.status, status, `${id} ${body}`);
    }
    const blank = await fetch(`${board()}/draft`, { method: 'POST', headers: as('pro'), body: '{"platform":"x","excerpt":"  "}' });
    assert.equal(blank.status, 400);
  });
});
