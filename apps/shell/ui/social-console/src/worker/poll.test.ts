import { describe, expect, it, vi } from 'vitest';
import type { JsonObject, JsonValue } from '../extension/api';
import { INBOX_LIMIT } from './drafts';
import { FakeExtension } from './testing/fake-extension';
import { FakeService, json, testContext, text } from './testing/fake-service';
import { createPlanningWorker } from './worker';

const pairing = { device_id: 'd1', token: 't1' };

function setUp(state: JsonObject = { pairing }) {
  const fake = new FakeExtension(state);
  const service = new FakeService().answer('poll', () => json(200, {}));
  const context = testContext(fake, service.fetch);
  return { fake, service, context, worker: createPlanningWorker(context) };
}

const draft = (id: string, extra: JsonObject = {}): JsonObject => ({ id, platform: 'instagram', content: 'Hello', ...extra });

function answerPollWith(service: FakeService, answer: JsonObject): void {
  service.answer('poll', () => json(200, answer));
  service.answer(`jobs/${encodeURIComponent(String(answer['job'] && (answer['job'] as JsonObject)['id']))}/result`, () => json(200, { ok: true }));
}

describe('the poll', () => {
  it('never overlaps: a poll while one runs returns at once', async () => {
    const { service, context, worker } = setUp();
    let release!: () => void;
    context.runner.hold = new Promise((resolve) => (release = resolve));
    const first = worker.poll();
    await worker.poll();
    await worker.poll();
    expect(context.runner.runs).toBe(1);
    release();
    await first;
    expect(service.paths()).toEqual(['poll']);
    context.runner.hold = null;
    await worker.poll();
    expect(service.paths()).toEqual(['poll', 'poll']);
  });

  it('asks for work with the runner switch, both protocols, the adapter version and the platforms', async () => {
    const { service, context, worker } = setUp();
    await worker.poll();
    context.enabled = true;
    context.runner.platforms = ['instagram', 'tiktok'];
    await worker.poll();
    expect(service.requests.map((request) => request.body)).toEqual([
      { claim_jobs: false, protocol: 2, cleanup_protocol: 1, version: '0.2.25', platforms: [] },
      { claim_jobs: true, protocol: 2, cleanup_protocol: 1, version: '0.2.25', platforms: ['instagram', 'tiktok'] },
    ]);
  });

  it('sends nothing and runs no publication step without a pairing', async () => {
    const { service, context, worker } = setUp({});
    await worker.poll();
    expect(service.requests).toEqual([]);
    expect(context.runner.runs).toBe(0);
  });

  it('comes back in 3.5 seconds instead of asking for work while a publication moves', async () => {
    const { service, context, worker } = setUp();
    context.runner.inProgress = true;
    await worker.poll();
    expect(service.requests).toEqual([]);
    expect(context.scheduled.map((entry) => entry.ms)).toEqual([3500]);
    context.runner.inProgress = false;
    context.scheduled[0]!.task();
    await vi.waitFor(() => expect(service.paths()).toEqual(['poll']));
  });

  it('hands a publication to the runner and comes back soon, leaving a draft of the same answer alone', async () => {
    const { fake, service, context, worker } = setUp();
    const publication = { id: 'job-1', claim_token: 'c', payload: { platform: 'tiktok' } };
    answerPollWith(service, { publication, job: draft('d1') });
    await worker.poll();
    expect(context.runner.started).toEqual([publication]);
    expect(context.scheduled.map((entry) => entry.ms)).toEqual([3500]);
    expect(fake.state['inbox']).toBeUndefined();
    expect(service.paths()).toEqual(['poll']);
  });

  it('puts a new draft in front of the inbox with its arrival time and acknowledges it for review', async () => {
    const { fake, service, context, worker } = setUp({ pairing, inbox: [draft('old', { received_at: 1 })] });
    answerPollWith(service, { job: draft('new 1/2', { campaign: 'spring' }) });
    await worker.poll();
    expect(fake.state['inbox']).toEqual([draft('new 1/2', { campaign: 'spring', received_at: context.time }), draft('old', { received_at: 1 })]);
    expect(service.requests[1]).toMatchObject({ path: 'jobs/new%201%2F2/result', body: { status: 'ready_for_review' } });
  });

  it('acknowledges a draft it already holds again without holding it twice', async () => {
    const { fake, service, worker } = setUp({ pairing, inbox: [draft('a', { received_at: 5 }), draft('b', { received_at: 4 })] });
    answerPollWith(service, { job: draft('b', { content: 'changed' }) });
    await worker.poll();
    expect(fake.state['inbox']).toEqual([draft('a', { received_at: 5 }), draft('b', { received_at: 4 })]);
    expect(service.paths()).toEqual(['poll', 'jobs/b/result']);
  });

  it('keeps the newest 100 drafts', async () => {
    const inbox = Array.from({ length: INBOX_LIMIT }, (_, index) => draft(`d${index}`));
    const { fake, service, worker } = setUp({ pairing, inbox });
    answerPollWith(service, { job: draft('fresh') });
    await worker.poll();
    const stored = fake.state['inbox'] as JsonObject[];
    expect(stored).toHaveLength(100);
    expect(stored[0]?.['id']).toBe('fresh');
    expect(stored[99]?.['id']).toBe('d98');
  });

  it.each<[string, JsonValue]>([
    ['an unknown platform', draft('x', { platform: 'myspace' })],
    ['X by its shown name', draft('x', { platform: 'X' })],
    ['content of 5,001 characters', draft('x', { content: 'a'.repeat(5001) })],
    ['content of 5,001 characters outside the basic plane', draft('x', { content: '😀'.repeat(5001) })],
    ['content that is not text', draft('x', { content: ['Hello'] })],
    ['no content', { id: 'x', platform: 'instagram' }],
    ['no id', { platform: 'instagram', content: 'Hello' }],
    ['an id that is not text', draft('x', { id: 7 })],
    ['an empty id', draft('')],
    ['a draft that is not an object', 'draft'],
  ])('neither stores nor acknowledges a draft with %s', async (_name, job) => {
    const { fake, service, worker } = setUp({ pairing, inbox: [] });
    service.answer('poll', () => json(200, { job }));
    await expect(worker.poll()).resolves.toBeUndefined();
    expect(fake.state['inbox']).toEqual([]);
    expect(service.paths()).toEqual(['poll']);
  });

  it('takes content of exactly 5,000 characters, counted as characters', async () => {
    const { fake, service, worker } = setUp({ pairing });
    answerPollWith(service, { job: draft('long', { content: '😀'.repeat(5000) }) });
    await worker.poll();
    expect((fake.state['inbox'] as JsonObject[])[0]?.['id']).toBe('long');
  });

  it.each([
    ['an answer that is not JSON', () => text(200, '<!doctype html><title>Login</title>')],
    ['an error answer', () => json(500, { error: 'Down' })],
    ['a JSON answer that is not an object', () => json(200, null)],
    ['a failing request', () => Promise.reject(new Error('Maestrel could not be reached. Check the connection and retry.'))],
  ])('ends quietly on %s, and the next poll runs', async (_name, answer) => {
    const { fake, service, worker } = setUp();
    service.answer('poll', answer);
    await expect(worker.poll()).resolves.toBeUndefined();
    expect(fake.state).toEqual({ pairing });
    answerPollWith(service, { job: draft('later') });
    await worker.poll();
    expect(service.paths()).toEqual(['poll', 'poll', 'jobs/later/result']);
  });

  it('clears the pairing, the bindings and the inbox on a 401, after which polls send nothing', async () => {
    const { fake, service, worker } = setUp({ pairing, bindings: { a: {} }, inbox: [draft('a')], publicationHistory: [] });
    service.answer('poll', () => json(401, { error: 'Device is not paired.' }));
    await worker.poll();
    expect(fake.state).toEqual({ publicationHistory: [] });
    await worker.poll();
    expect(service.paths()).toEqual(['poll']);
  });
});

describe('the heartbeat', () => {
  it('starts the "heartbeat" alarm and polls on it, not on other alarms', async () => {
    const { fake, service, worker } = setUp();
    await worker.init();
    expect(fake.alarmsCreated).toEqual(['heartbeat']);
    worker.listenForHeartbeat();
    worker.listenForHeartbeat();
    expect(fake.api.alarms.onAlarm.size).toBe(1);
    fake.api.alarms.onAlarm.emit({ name: 'other' });
    fake.api.alarms.onAlarm.emit({ name: 'heartbeat' });
    await vi.waitFor(() => expect(service.paths()).toEqual(['poll']));
    fake.api.alarms.onAlarm.emit({ name: 'other' });
    await worker.poll();
    expect(service.paths()).toEqual(['poll', 'poll']);
  });
});
