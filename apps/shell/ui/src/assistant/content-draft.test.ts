import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DeploymentConfig } from '../config/deployment';
import { type FakeAnswer, fakeAgentService } from '../services/fake-agent-service';
import { queueContentDraft } from './content-draft';

const config: DeploymentConfig = { ecosystemDomain: 'x.example', values: { MAESTREL_BRIDGE_URL: 'https://agent.x.example/api/v1/browser/maestrel/content-board/' } };

beforeEach(() => localStorage.clear());
afterEach(() => vi.unstubAllGlobals());

const stored = <T>(name: string) => JSON.parse(localStorage.getItem(`tamberlyx-${name}`) ?? 'null') as T;

function board(answer: FakeAnswer) {
  const service = fakeAgentService({ '/content-board/draft': answer });
  vi.stubGlobal('fetch', service.fetch);
  return service;
}

describe('content drafts', () => {
  it('queues the draft first in the local content queue and writes the audit entry', async () => {
    const service = board(() => Response.json({ success: true, draft_id: 'never' }));
    localStorage.setItem('tamberlyx-content-queue', JSON.stringify([{ id: 'draft-1' }]));
    const text = `  ${'é'.repeat(600)}`;
    const draft = await queueContentDraft('My page', 'https://example.org/', text, null, 42, config);
    expect(draft).toMatchObject({ id: 'draft-42', title: 'My page', url: 'https://example.org/', createdAt: 42, status: 'queued' });
    expect([...draft.excerpt]).toHaveLength(280);
    expect(draft.markdown).toBe(`---\ntitle: My page\nurl: https://example.org/\nsource: tamberlyx-browser\n---\n\n${'é'.repeat(498)}\n`);
    expect(stored<Array<{ id: string }>>('content-queue').map((d) => d.id)).toEqual(['draft-42', 'draft-1']);
    const audit = stored<Array<{ action: string; detail: string }>>('audit-log');
    expect(audit[0]).toMatchObject({ action: 'content_bridge.queue', detail: 'Queued "My page" for Maestrel Content Board' });
    // Without a token nothing leaves the machine.
    expect(service.requests).toHaveLength(0);
  });

  it('sends title, url, excerpt and markdown, and takes the board\'s draft id as "sent"', async () => {
    const service = board(() => Response.json({ success: true, draft_id: 'mb-7' }));
    const draft = await queueContentDraft('T', 'https://a.example/', 'Body text', 'tok', 5, config);
    expect(draft).toMatchObject({ id: 'mb-7', status: 'sent' });
    expect(stored<Array<{ id: string; status: string }>>('content-queue')[0]).toMatchObject({ id: 'mb-7', status: 'sent' });
    const [request] = service.to('/content-board/draft');
    expect(request?.url).toBe('https://agent.x.example/api/v1/browser/maestrel/content-board/draft');
    expect(request?.headers['Authorization']).toBe('Bearer tok');
    expect(request?.body).toEqual({ title: 'T', url: 'https://a.example/', excerpt: 'Body text', markdown: draft.markdown });
  });

  it.each([
    ['accepted without a draft id', () => Response.json({ success: true })],
    ['refused', () => Response.json({ success: false, error: 'Board full' })],
    ['an error page', () => new Response('<html>down</html>', { status: 502 })],
    ['unreachable', () => Promise.reject(new TypeError('Failed to fetch'))],
  ])('keeps a draft the board %s "queued" under its own id, still recorded', async (_name, answer) => {
    board(answer);
    const draft = await queueContentDraft('T', 'u', 'text', 'tok', 9, config);
    expect(draft).toMatchObject({ id: 'draft-9', status: 'queued' });
    expect(stored<unknown[]>('content-queue')).toHaveLength(1);
    expect(stored<Array<{ action: string }>>('audit-log')[0]?.action).toBe('content_bridge.queue');
  });
});
