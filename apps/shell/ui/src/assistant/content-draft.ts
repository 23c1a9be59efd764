import { type DeploymentConfig, deployment } from '../config/deployment';
import { createBridgeDraft } from '../services/maestrel-bridge';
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
 * Sends the draft to the content board and keeps it first in the local content queue, with the
 * audit entry. A draft the board did not accept (no token, a refusal, no `draft_id`) stays "queued".
 */
export async function queueContentDraft(
  title: string,
  url: string,
  text: string,
  accessToken: string | null,
  now: number = Date.now(),
  config: DeploymentConfig = deployment,
): Promise<ContentDraft> {
  let draft = newContentDraft(title, url, text, now);
  const answer = await createBridgeDraft({ title, url, excerpt: draft.excerpt, markdown: draft.markdown }, accessToken, config);
  if (answer.success && typeof answer.draft_id === 'string' && answer.draft_id !== '') draft = { ...draft, id: answer.draft_id, status: 'sent' };
  await saveStore('content-queue', [draft, ...(await readList<ContentDraft>('content-queue'))]);
  await appendAudit('content_bridge.queue', `Queued "${title}" for Maestrel Content Board`, now);
  return draft;
}
