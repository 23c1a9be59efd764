import type { JsonObject, JsonValue } from '../extension/api';
import { characterCount, isJsonObject } from './json';
import { isPlatform } from './platforms';

export const INVALID_DRAFT = 'Invalid draft.';
export const MAX_DRAFT_CHARACTERS = 5000;
export const INBOX_LIMIT = 100;

export interface Draft extends JsonObject {
  id: string;
  platform: string;
  content: string;
}

/**
 * A draft the service handed out, or the refusal. Its id must be a non-empty text too: it keys
 * the inbox and names the acknowledgement, so a draft without one could be neither.
 */
export function validDraft(job: JsonValue | undefined): Draft {
  if (
    !isJsonObject(job) ||
    typeof job['id'] !== 'string' ||
    job['id'] === '' ||
    !isPlatform(job['platform']) ||
    typeof job['content'] !== 'string' ||
    characterCount(job['content']) > MAX_DRAFT_CHARACTERS
  ) {
    throw new Error(INVALID_DRAFT);
  }
  return job as Draft;
}

/** The inbox with the draft put in front unless one with its id is there, newest first and capped. */
export function inboxWithDraft(inbox: readonly JsonValue[], draft: Draft, receivedAt: number): JsonValue[] {
  const known = inbox.some((entry) => isJsonObject(entry) && entry['id'] === draft.id);
  const next = known ? [...inbox] : [{ ...draft, received_at: receivedAt }, ...inbox];
  return next.slice(0, INBOX_LIMIT);
}
