import { beforeEach, describe, expect, it } from 'vitest';
import { queueContentDraft } from './content-draft';

beforeEach(() => localStorage.clear());

describe('content drafts', () => {
  it('queues the draft first in the local content queue and writes the audit entry', async () => {
    localStorage.setItem('tamberlyx-content-queue', JSON.stringify([{ id: 'draft-1' }]));
    const text = `  ${'é'.repeat(600)}`;
    const draft = await queueContentDraft('My page', 'https://example.org/', text, 42);
    expect(draft).toMatchObject({ id: 'draft-42', title: 'My page', url: 'https://example.org/', createdAt: 42, status: 'queued' });
    expect([...draft.excerpt]).toHaveLength(280);
    expect(draft.markdown).toBe(`---\ntitle: My page\nurl: https://example.org/\nsource: tamberlyx-browser\n---\n\n${'é'.repeat(498)}\n`);
    const queue = JSON.parse(localStorage.getItem('tamberlyx-content-queue')!) as Array<{ id: string }>;
    expect(queue.map((d) => d.id)).toEqual(['draft-42', 'draft-1']);
    const audit = JSON.parse(localStorage.getItem('tamberlyx-audit-log')!) as Array<{ action: string; detail: string }>;
    expect(audit[0]).toMatchObject({ action: 'content_bridge.queue', detail: 'Queued "My page" for Maestrel Content Board' });
  });
});
