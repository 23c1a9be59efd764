import type { BridgeAnswer, ServerDraft, ServerQueueItem } from '../services/maestrel-bridge';
import type { AuditEntry } from '../state/named-stores';
import { type ContentListItem, type SocialDraft, type SocialStatus, contentItemOf, mapServerStatus, socialDraftFromLocal, socialDraftFromServer } from './drafts';

export interface BridgeLists {
  social: SocialDraft[];
  content: ContentListItem[];
  audit: AuditEntry[];
  connected: boolean;
}

export interface BridgeLoadDeps {
  accessToken(): Promise<string | null>;
  readQueue(token: string): Promise<BridgeAnswer<{ queue: ServerQueueItem[] }>>;
  listDrafts(token: string): Promise<BridgeAnswer<{ drafts: ServerDraft[] }>>;
  readList(name: string): Promise<unknown[]>;
}

export const LOAD_FALLBACK = 'Could not load Maestrel.';
export const QUEUE_UNAVAILABLE = 'Maestrel queue is unavailable.';

const objects = (list: unknown): Array<Record<string, unknown>> =>
  Array.isArray(list) ? list.filter((x): x is Record<string, unknown> => typeof x === 'object' && x !== null && !Array.isArray(x)) : [];

/**
 * The panel's lists: the board's own with a token, else the drafts kept on this machine, which
 * nothing publishes. Fails with the first failed request's error.
 */
export async function loadBridgeLists(deps: BridgeLoadDeps): Promise<BridgeLists> {
  const token = await deps.accessToken();
  const audit = deps.readList('audit-log') as Promise<AuditEntry[]>;
  if (!token) {
    const [local, content] = await Promise.all([deps.readList('autopilot-queue'), deps.readList('content-queue')]);
    return {
      social: objects(local).map(socialDraftFromLocal),
      content: objects(content).map((d) => contentItemOf(d, 'local')),
      audit: await audit,
      connected: false,
    };
  }
  const [queue, drafts] = await Promise.all([deps.readQueue(token), deps.listDrafts(token)]);
  if (!queue.success || !drafts.success) throw new Error((!queue.success ? queue.error : undefined) || drafts.error || QUEUE_UNAVAILABLE);
  return {
    social: objects(queue.queue).map(socialDraftFromServer),
    content: objects(drafts.drafts).map((d) => contentItemOf(d, 'maestrel')),
    audit: await audit,
    connected: true,
  };
}

export const APPROVAL_TEXTS = {
  signInAgain: 'Sign in again before approving this Maestrel draft.',
  notAwaiting: 'This item is not awaiting Maestrel approval.',
  notAccepted: 'Maestrel did not accept the approval.',
  unconfirmed: 'Maestrel returned an unconfirmed approval state. Refresh to reconcile it.',
  fallback: 'Approval failed. Refresh to check the result.',
} as const;

/** What the board may answer once it has really taken an approval. */
const CONFIRMED = new Set(['approved', 'queued', 'scheduled', 'executed']);

export interface ApprovalDeps {
  accessToken(): Promise<string | null>;
  setStatus(id: string, status: 'approved', token: string): Promise<BridgeAnswer<{ status: string }>>;
  appendAudit(action: string, detail: string): Promise<unknown>;
}

export function awaitsApproval(draft: SocialDraft): boolean {
  return draft.source === 'maestrel' && draft.status === 'pending';
}

/** Approves one pending board draft; answers the status it now shows, or fails with the text to show. */
export async function approveDraft(draft: SocialDraft, deps: ApprovalDeps): Promise<SocialStatus> {
  const token = await deps.accessToken().catch(() => null);
  if (!token) throw new Error(APPROVAL_TEXTS.signInAgain);
  if (!awaitsApproval(draft)) throw new Error(APPROVAL_TEXTS.notAwaiting);
  const answer = await deps.setStatus(draft.id, 'approved', token);
  if (!answer.success) throw new Error(answer.error || APPROVAL_TEXTS.notAccepted);
  if (typeof answer.status !== 'string' || !CONFIRMED.has(answer.status)) throw new Error(APPROVAL_TEXTS.unconfirmed);
  const status = mapServerStatus(answer.status);
  // The board has taken the approval; a local log that cannot be written must not report it as failed.
  await Promise.resolve(deps.appendAudit('autopilot.approve', `Maestrel accepted ${draft.id}: ${status}`)).catch((reason: unknown) =>
    console.warn('[maestrel] audit entry not written:', reason),
  );
  return status;
}

export function errorText(reason: unknown, fallback: string): string {
  return reason instanceof Error && reason.message !== '' ? reason.message : fallback;
}
