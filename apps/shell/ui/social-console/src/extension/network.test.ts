import { describe, expect, it } from 'vitest';
import { FakeSocialHost, type HttpRequest } from '../testing/fake-host';
import { relayFetch } from './network';

describe('the relay fetch', () => {
  it('returns every byte value unchanged, with the status and content type', async () => {
    const bytes = Uint8Array.from({ length: 256 }, (_, index) => index);
    const host = new FakeSocialHost({ http: () => ({ status: 201, contentType: 'application/octet-stream', body: bytes }) });
    const response = await relayFetch(host.invoke)('http://127.0.0.1:4620/api/device/media');
    expect(response.status).toBe(201);
    expect(response.ok).toBe(true);
    expect(response.headers.get('content-type')).toBe('application/octet-stream');
    expect(new Uint8Array(await response.arrayBuffer())).toEqual(bytes);
  });

  it('sends the address, method, body and job claim, and nothing of the other headers', async () => {
    const seen: HttpRequest[] = [];
    const host = new FakeSocialHost({
      http: (request) => (seen.push(request), { status: 200, contentType: 'application/json', body: '{"ok":true}' }),
    });
    const fetch = relayFetch(host.invoke);
    const response = await fetch(new URL('http://127.0.0.1:4620/api/device/jobs/9/status'), {
      method: 'POST',
      body: '{"status":"publishing"}',
      headers: { 'x-job-token': 'claim-1', Authorization: 'Bearer stolen', 'Content-Type': 'application/json' },
      credentials: 'include',
    });
    await fetch('http://127.0.0.1:4620/api/device/poll', { headers: new Headers({ Cookie: 'a=b' }) });
    expect(await response.json()).toEqual({ ok: true });
    expect(host.actions('http').map((call) => call.data)).toEqual([
      { url: 'http://127.0.0.1:4620/api/device/jobs/9/status', method: 'POST', body: '{"status":"publishing"}', claim: 'claim-1' },
      { url: 'http://127.0.0.1:4620/api/device/poll', method: 'GET', body: null, claim: null },
    ]);
    expect(seen).toHaveLength(2);
  });

  it('refuses an already aborted request without reaching the host, and ignores a later abort', async () => {
    const host = new FakeSocialHost({ http: () => ({ status: 204, contentType: 'text/plain', body: '' }) });
    const fetch = relayFetch(host.invoke);
    await expect(fetch('http://127.0.0.1:4620/api/device/poll', { signal: AbortSignal.abort() })).rejects.toThrow(
      'Maestrel request was cancelled.',
    );
    expect(host.calls).toEqual([]);
    const later = new AbortController();
    const pending = fetch('http://127.0.0.1:4620/api/device/poll', { signal: later.signal });
    later.abort();
    expect((await pending).status).toBe(204);
  });

  it('rejects with the relay text', async () => {
    const host = new FakeSocialHost();
    host.fail('http', 'Pair this application with Maestrel first.');
    await expect(relayFetch(host.invoke)('http://127.0.0.1:4620/api/device/poll')).rejects.toThrow(
      'Pair this application with Maestrel first.',
    );
  });
});
