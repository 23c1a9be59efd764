import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { bearer, useService } from './testing.ts';

const service = useService();
const auth = bearer(service.issuer.issueFor('pro').access_token);

describe('agent service', () => {
  it('streams an omni answer as meta then chunks, and answers JSON when asked for JSON', async () => {
    const stream = await fetch(`${service.base}/api/v1/browser/omni`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Accept: 'text/event-stream, application/json', ...auth },
      body: JSON.stringify({ message: 'deploy it', cloudConsent: true, metadata: { queryId: 'q1' } }),
    });
    assert.match(stream.headers.get('content-type') ?? '', /text\/event-stream/);
    const events = (await stream.text())
      .split('\n\n')
      .filter((s) => s.startsWith('data:'))
      .map((s) => JSON.parse(s.slice(5)) as { type: string; text?: string; queryId?: string; detectedIntent?: { category: string } });
    assert.equal(events[0]?.type, 'meta');
    assert.equal(events[0]?.queryId, 'q1');
    assert.equal(events[0]?.detectedIntent?.category, 'build');
    const chunks = events.filter((e) => e.type === 'chunk');
    assert.equal(chunks.map((e) => e.text).join(''), 'Development answer for “deploy it” — from the local agent service.');

    const json = await fetch(`${service.base}/api/v1/browser/omni`, { method: 'POST', headers: { Accept: 'application/json', ...auth }, body: '{"message":"hi","cloudConsent":true}' });
    assert.equal(((await json.json()) as { response: string }).response, 'Development answer for “hi” — from the local agent service.');
  });

  it('keeps content drafts and reports failures as success false with an error', async () => {
    const board = `${service.base}/api/v1/browser/maestrel/content-board`;
    const created = (await (await fetch(`${board}/draft`, { method: 'POST', headers: auth, body: '{"text":"a"}' })).json()) as {
      draft: { id: string };
    };
    const patched = await fetch(`${board}/draft/${created.draft.id}`, { method: 'PATCH', headers: auth, body: '{"text":"b"}' });
    assert.equal(patched.status, 200);
    const list = (await (await fetch(`${board}/drafts`, { headers: auth })).json()) as { drafts: Array<{ text: string }> };
    assert.deepEqual(list.drafts.map((d) => d.text), ['b']);
    const missing = await fetch(`${board}/draft/nope`, { method: 'PATCH', headers: auth, body: '{}' });
    assert.deepEqual(await missing.json(), { success: false, error: 'Draft not found' });
    const broken = await fetch(`${board}/draft`, { method: 'POST', headers: auth, body: '{' });
    assert.equal(broken.status, 400);
    assert.equal(((await broken.json()) as { success: boolean }).success, false);
  });
});
