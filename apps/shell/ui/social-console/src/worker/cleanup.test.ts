import { describe, expect, it } from 'vitest';
import type { JsonObject, JsonValue } from '../extension/api';
import { INVALID_CLEANUP, INVALID_SELECTION } from './cleanup';
import { FakeExtension } from './testing/fake-extension';
import { FakeService, json, testContext } from './testing/fake-service';
import { createPlanningWorker } from './worker';

const pairing = { device_id: 'd1', token: 't1' };
const preview = (id: string, extra: JsonObject = {}): JsonObject => ({
  id,
  status: 'needs_attention',
  payload: { platform: 'tiktok', preview_only: true },
  ...extra,
});
const inbox = [{ id: 'i1' }, { id: 'i2' }, { id: 'i3' }];

function setUp(state: JsonObject = {}) {
  const fake = new FakeExtension({ pairing, inbox, publicationHistory: [preview('p1'), preview('p2', { status: 'failed' })], ...state });
  const service = new FakeService();
  const context = testContext(fake, service.fetch);
  const worker = createPlanningWorker(context);
  return { fake, service, worker, acknowledged: () => service.paths().filter((path) => path.startsWith('cleanups/')) };
}

const order = (id: string, inboxIds: string[] = [], publicationIds: string[] = []): JsonObject => ({
  id,
  inbox_ids: inboxIds,
  publication_ids: publicationIds,
});

function acknowledgeEverything(service: FakeService, ids: string[]): void {
  for (const id of ids) service.answer(`cleanups/${encodeURIComponent(id)}/ack`, () => json(200, { ok: true }));
}

describe('draft cleanup', () => {
  it('removes the named drafts and cleanable previews, then acknowledges each order', async () => {
    const { fake, service, worker, acknowledged } = setUp();
    acknowledgeEverything(service, ['c 1', 'c2']);
    await worker.applyDraftCleanup([order('c 1', ['i1', 'unknown'], ['p1']), order('c2', ['i3'], [])]);
    expect(fake.state['inbox']).toEqual([{ id: 'i2' }]);
    expect(fake.state['publicationHistory']).toEqual([preview('p2', { status: 'failed' })]);
    expect(acknowledged()).toEqual(['cleanups/c%201/ack', 'cleanups/c2/ack']);
    expect(service.requests.map((request) => request.body)).toEqual([{}, {}]);
  });

  it('applies ten orders, and not one of eleven', async () => {
    const ten = Array.from({ length: 10 }, (_, index) => order(`c${index}`, [`i${index}`]));
    const ready = setUp();
    acknowledgeEverything(ready.service, ten.map((entry) => entry['id'] as string));
    await ready.worker.applyDraftCleanup(ten);
    expect(ready.acknowledged()).toHaveLength(10);

    const { fake, service, worker } = setUp();
    const eleven = [...ten, order('c10', ['i2'])];
    acknowledgeEverything(service, eleven.map((entry) => entry['id'] as string));
    await expect(worker.applyDraftCleanup(eleven)).rejects.toThrow(INVALID_CLEANUP);
    expect(fake.state['inbox']).toEqual(inbox);
    expect(service.requests).toEqual([]);
  });

  it('through a poll: eleven orders apply nothing and the poll ends quietly', async () => {
    const { fake, service, worker, acknowledged } = setUp();
    const eleven = Array.from({ length: 11 }, (_, index) => order(`c${index}`, ['i1']));
    acknowledgeEverything(service, eleven.map((entry) => entry['id'] as string));
    service.answer('poll', () => json(200, { cleanup: eleven }));
    await expect(worker.poll()).resolves.toBeUndefined();
    expect(fake.state['inbox']).toEqual(inbox);
    expect(acknowledged()).toEqual([]);
  });

  it.each<[string, JsonValue]>([
    ['an object instead of a list', { id: 'c1', inbox_ids: ['i1'] }],
    ['a text', 'c1'],
  ])('refuses %s', async (_name, orders) => {
    const { fake, service, worker } = setUp();
    await expect(worker.applyDraftCleanup(orders)).rejects.toThrow(INVALID_CLEANUP);
    expect(fake.state['inbox']).toEqual(inbox);
    expect(service.requests).toEqual([]);
  });

  it.each<[string, JsonValue]>([
    ['an id that is not text', { id: 5, inbox_ids: [], publication_ids: [] }],
    ['no inbox selection', { id: 'bad', publication_ids: [] }],
    ['a publication selection that is not a list', { id: 'bad', inbox_ids: [], publication_ids: 'p1' }],
    ['101 drafts', order('bad', Array.from({ length: 101 }, (_, index) => `i${index}`))],
    ['a draft id of 101 characters', order('bad', ['x'.repeat(101)])],
    ['a publication id that is not text', { id: 'bad', inbox_ids: [], publication_ids: [1] }],
    ['an order that is not an object', ['i1']],
  ])('stops at an order with %s, keeping the orders before it', async (_name, bad) => {
    const { fake, service, worker, acknowledged } = setUp();
    acknowledgeEverything(service, ['c1', 'bad', 'c3']);
    await expect(worker.applyDraftCleanup([order('c1', ['i1']), bad, order('c3', ['i3'])])).rejects.toThrow(INVALID_SELECTION);
    expect(fake.state['inbox']).toEqual([{ id: 'i2' }, { id: 'i3' }]);
    expect(acknowledged()).toEqual(['cleanups/c1/ack']);
  });

  it('takes 100 ids of 100 characters', async () => {
    const { fake, service, worker } = setUp({ inbox: [{ id: 'y'.repeat(100) }, { id: 'keep' }] });
    acknowledgeEverything(service, ['c1']);
    const ids = ['y'.repeat(100), ...Array.from({ length: 99 }, (_, index) => `n${index}`)];
    await worker.applyDraftCleanup([order('c1', ids)]);
    expect(fake.state['inbox']).toEqual([{ id: 'keep' }]);
  });

  it('skips, unacknowledged, an order naming the publication in progress', async () => {
    const { fake, service, worker, acknowledged } = setUp({ activePublication: { job: { id: 'live' }, phase: 'prepare' } });
    acknowledgeEverything(service, ['c1', 'c2']);
    await worker.applyDraftCleanup([order('c1', ['i1'], ['live']), order('c2', ['i2'])]);
    expect(fake.state['inbox']).toEqual([{ id: 'i1' }, { id: 'i3' }]);
    expect(acknowledged()).toEqual(['cleanups/c2/ack']);
  });

  it.each<[string, JsonObject]>([
    ['published, with its link', preview('kept', { status: 'published', post_url: 'https://x.com/a/status/1' })],
    ['a failed preview that has a link', preview('kept', { status: 'failed', post_url: 'https://x.com/a/status/1' })],
    ['not a preview', { id: 'kept', status: 'needs_attention', payload: { platform: 'x' } }],
    ['a preview marked with a text, not true', { id: 'kept', status: 'failed', payload: { preview_only: 'true' } }],
    ['a finished preview', preview('kept', { status: 'preview_ready' })],
    ['without a payload', { id: 'kept', status: 'cancelled' }],
  ])('skips, unacknowledged, an order naming a history entry that is %s', async (_name, entry) => {
    const { fake, service, worker, acknowledged } = setUp({ publicationHistory: [entry, preview('p1')] });
    acknowledgeEverything(service, ['c1']);
    await worker.applyDraftCleanup([order('c1', ['i1'], ['p1', 'kept'])]);
    expect(fake.state['inbox']).toEqual(inbox);
    expect(fake.state['publicationHistory']).toEqual([entry, preview('p1')]);
    expect(acknowledged()).toEqual([]);
  });

  it.each(['needs_attention', 'failed', 'cancelled'])('cleans a %s preview without a link', async (status) => {
    const { fake, service, worker } = setUp({ publicationHistory: [preview('p1', { status, post_url: null }), preview('p9')] });
    acknowledgeEverything(service, ['c1']);
    await worker.applyDraftCleanup([order('c1', [], ['p1'])]);
    expect(fake.state['publicationHistory']).toEqual([preview('p9')]);
  });
});
