import { saveStore } from '../shell/commands';
import { appendAudit, readList } from '../state/named-stores';

/** A page or answer queued for the Maestrel content board. */
export interface ContentDraft {
  id: string;
  title: string;
  url: string;
  excerpt: string;
  markdown: string;
  createdAt: number;
  status: 'queued' | 'sent';
}

const EXCERPT_CHARACTERS = 280;
const MARKDOWN_CHARACTERS = 500;

const firstCharacters = (text: string, n: number) => [...text].slice(0, n).join('');

export function draftMarkdown(title: string, url: string, text: string): string {
  return ['---', `title: ${title}`, `url: ${url}`, 'source: tamberlyx-browser', '---', '', firstCharacters(text, MARKDOWN_CHARACTERS).trim()].join('\n') + '\n';
}

export function newContentDraft(title: string, url: string, text: string, now: number = Date.now()): ContentDraft {
  return { id: `draft-${now}`, title, url, excerpt: firstCharacters(text, EXCERPT_CHARACTERS), markdown: draftMarkdown(title, url, text), createdAt: now, status: 'queued' };
}

/**
 * Keeps the draft first in the local content queue and records it in the audit log. Sending it to
 * the content board belongs to the bridge; until then the draft stays "queued" here.
 */
export async function queueContentDraft(title: string, url: string, text: string, now: number = Date.now()): Promise<ContentDraft> {
  const draft = newContentDraft(title, url, text, now);
  await saveStore('content-queue', [draft, ...(await readList<ContentDraft>('content-queue'))]);
  await appendAudit('content_bridge.queue', `Queued "${title}" for Maestrel Content Board`, now);
  return draft;
}
