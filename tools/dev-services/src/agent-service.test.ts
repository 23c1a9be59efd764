import assert from 'node:assert/strict';
import type { AddressInfo } from 'node:net';
import { after, before, describe, it } from 'node:test';
import { createAgentService } from './agent-service.ts';

const server = createAgentService({ drafts: [], tokens: new Set(['good']) });
let base = '';

before(async () => {
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
after(() => server.close());

const bearer = (token: string) => ({ Authorization: `Bearer ${token}` });

describe('agent service', () => {
  it('hands off to an ecosystem site only with an accepted bearer token', async () => {
    for (const [name, headers, status] of [
      ['no token', {}, 401],
      ['unknown token', bearer('bad'), 401],
      ['accepted token', bearer('good'), 200],
    ] as const) {
      const response = await fetch(`${base}/api/browser-sso/ecosystem-launch?target=maestrel`, { headers });
      assert.equal(response.status, status, name);
      if (status === 200) {
        const { url } = (await response.json()) as { url: string };
        assert.equal(url, `${base}/sites/maestrel/content-board?launched=1`);
        const page = await fetch(url);
        assert.match(await page.text(), /<title>Maestrel<\/title>/);
      }
    }
    const unknown = await fetch(`${base}/api/browser-sso/ecosystem-launch?target=nope`, { headers: bearer('good') });
    assert.equal(unknown.status, 404);
  });

  it('streams an omni answer as meta then chunks, and answers JSON when asked for JSON', async () => {
    const stream = await fetch(`${base}/api/v1/browser/omni`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Accept: 'text/event-stream, application/json' },
      body: JSON.stringify({ message: 'deploy it', metadata: { queryId: 'q1' } }),
    });
    assert.match(stream.headers.get('content-type') ?? '', /text\/event-stream/);
    const events = (await stream.text())
      .split('\n\n')
      .filter((s) => s.startsWith('data:'))
      .map((s) => JSON.parse(s.slice(5)) as { type: string; text?: string; queryId?: string; detectedIntent?: { category: string } });
    assert.equal(events[0]?.type, 'meta');
    assert.equal(events[0]?.queryId, 'q1');
    assert.equal(events[0]?.detectedIntent?.category, 'build');
    assert.equal(events.slice(1).map((e) => e.text).join(''), 'Development answer for: deploy it');

    const json = await fetch(`${base}/api/v1/browser/omni`, { method: 'POST', headers: { Accept: 'application/json' }, body: '{"message":"hi"}' });
    assert.equal(((await json.json()) as { response: string }).response, 'Development answer for: hi');
  });

  it('keeps content drafts and reports failures as success false with an error', async () => {
    const board = `${base}/api/v1/browser/maestrel/content-board`;
    const created = (await (await fetch(`${board}/draft`, { method: 'POST', headers: bearer('good'), body: '{"text":"a"}' })).json()) as {
      draft: { id: string };
    };
    const patched = await fetch(`${board}/draft/${created.draft.id}`, { method: 'PATCH', headers: bearer('good'), body: '{"text":"b"}' });
    assert.equal(patched.status, 200);
    const list = (await (await fetch(`${board}/drafts`, { headers: bearer('good') })).json()) as { drafts: Array<{ text: string }> };
    assert.deepEqual(list.drafts.map((d) => d.text), ['b']);
    const missing = await fetch(`${board}/draft/nope`, { method: 'PATCH', headers: bearer('good'), body: '{}' });
    assert.deepEqual(await missing.json(), { success: false, error: 'Draft not found' });
    const broken = await fetch(`${board}/draft`, { method: 'POST', headers: bearer('good'), body: '{' });
    assert.equal(broken.status, 400);
    assert.equal(((await broken.json()) as { success: boolean }).success, false);
  });
});
