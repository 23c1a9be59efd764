import { describe, expect, it } from 'vitest';
import { NOT_PAIRED, PAIRING_EXPIRED, requestDevice, SERVICE_UNAVAILABLE } from './device-api';
import { FakeExtension } from './testing/fake-extension';
import { FakeService, json, testContext, text } from './testing/fake-service';

const paired = { pairing: { device_id: 'd1', token: 't1' }, bindings: { a1: { identity: 'me' } }, inbox: [{ id: 'x' }] };

describe('device requests', () => {
  it('refuses to send anything before pairing', async () => {
    const service = new FakeService();
    const context = testContext(new FakeExtension(), service.fetch);
    await expect(requestDevice(context, 'poll')).rejects.toThrow(NOT_PAIRED);
    expect(service.requests).toEqual([]);
  });

  it('posts the body as JSON to the device path, without cookies or redirects', async () => {
    const service = new FakeService().answer('jobs/a%2Fb/result', () => json(200, { ok: true }));
    const context = testContext(new FakeExtension(paired), service.fetch);
    expect(await requestDevice(context, 'jobs/a%2Fb/result', { status: 'ready_for_review' })).toEqual({ ok: true });
    const [request] = service.requests;
    expect(request?.body).toEqual({ status: 'ready_for_review' });
    expect(request?.init).toMatchObject({
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      credentials: 'omit',
      redirect: 'error',
    });
    expect(request?.init.signal?.aborted).toBe(false);
    await requestDevice(context, 'jobs/a%2Fb/result');
    expect(service.requests[1]?.init.body).toBe('{}');
  });

  it('forgets the pairing, the bindings and the inbox on a 401, and nothing else', async () => {
    const fake = new FakeExtension({ ...paired, publicationHistory: [{ id: 'p' }], lastDiagnostic: { code: 'X' } });
    const service = new FakeService().answer('poll', () => json(401, { error: 'Device is not paired.' }));
    await expect(requestDevice(testContext(fake, service.fetch), 'poll')).rejects.toThrow(PAIRING_EXPIRED);
    expect(fake.state).toEqual({ publicationHistory: [{ id: 'p' }], lastDiagnostic: { code: 'X' } });
  });

  it.each([
    ['an error answer with its text', json(409, { error: 'The job claim does not match.' }), 'The job claim does not match.'],
    ['an error answer without a text', json(503, { status: 'down' }), SERVICE_UNAVAILABLE],
    ['an error answer with an empty text', json(500, { error: '' }), SERVICE_UNAVAILABLE],
    ['an error answer whose JSON is not an object', json(502, ['x']), SERVICE_UNAVAILABLE],
    ['a redirect', json(302, {}), SERVICE_UNAVAILABLE],
    ['a success that is not JSON', text(200, '<html>Maintenance</html>'), /JSON/],
    ['an error that is not JSON', text(502, '<html>Bad gateway</html>'), /JSON/],
  ])('fails on %s', async (_name, response, failure) => {
    const fake = new FakeExtension(paired);
    const service = new FakeService().answer('poll', () => response);
    await expect(requestDevice(testContext(fake, service.fetch), 'poll')).rejects.toThrow(failure);
    expect(fake.state['pairing']).toEqual(paired.pairing);
  });
});
