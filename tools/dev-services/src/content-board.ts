import { type TestAccount, hasCapability } from './test-accounts.ts';

// The Maestrel content board: content drafts sent from the browser, and the autopilot queue of
// social drafts awaiting approval. The queue starts with one item in every status the board
// reports, so the chrome's status badges can all be seen at once.

export interface BoardAnswer {
  readonly status: number;
  readonly json: Record<string, unknown>;
}

interface Draft {
  id: string;
  status: string;
  [field: string]: unknown;
}

interface QueueItem {
  id: string;
  platform: string;
  content: string;
  status: string;
  created_at: string;
}

export const SEEDED_STATUSES = [
  'pending_approval',
  'draft',
  'pending',
  'queued',
  'approved',
  'scheduled',
  'executed',
  'submitting',
  'posted',
  'published',
  'cancelled',
  'canceled',
  'failed',
  'rejected',
  'needs_attention',
  'uncertain',
] as const;

const PLATFORMS = ['linkedin', 'x', 'instagram', 'facebook', 'youtube', 'tiktok', 'threads'];
const AWAITING_APPROVAL = new Set(['draft', 'pending', 'pending_approval']);
const STATUS = /^[a-z_]{1,40}$/;

const failure = (status: number, error: string): BoardAnswer => ({ status, json: { success: false, error } });

export class ContentBoard {
  readonly drafts: Draft[] = [];
  readonly queue: QueueItem[];
  #created = 0;
  readonly #now: () => Date;

  constructor(now: () => Date = () => new Date()) {
    this.#now = now;
    const seeded = now().getTime();
    this.queue = SEEDED_STATUSES.map((status, i) => ({
      id: `social-${status}`,
      platform: PLATFORMS[i % PLATFORMS.length]!,
      content: `Seeded ${status.replace(/_/g, ' ')} post for the ${PLATFORMS[i % PLATFORMS.length]} audience.`,
      status,
      created_at: new Date(seeded - i * 3_600_000).toISOString(),
    }));
  }

  /** A draft with a platform is a social post and waits in the autopilot queue for approval. */
  create(body: Record<string, unknown>): BoardAnswer {
    const id = `draft-${++this.#created}`;
    if (typeof body['platform'] === 'string' && body['platform'] !== '') {
      const content = typeof body['excerpt'] === 'string' ? body['excerpt'] : '';
      if (content.trim() === '') return failure(400, 'A social draft needs its caption as excerpt.');
      this.queue.unshift({ id, platform: body['platform'], content, status: 'pending_approval', created_at: this.#now().toISOString() });
    } else {
      if (typeof body['title'] !== 'string' || typeof body['markdown'] !== 'string') return failure(400, 'A content draft needs a title and markdown.');
      this.drafts.unshift({ ...body, id, status: 'draft', created_at: this.#now().toISOString() });
    }
    return { status: 200, json: { success: true, draft_id: id } };
  }

  /**
   * Changes a draft. Only a draft awaiting approval can be approved, so an approval sent twice is
   * refused the second time; the account may be one whose approvals the board leaves undecided.
   */
  update(account: TestAccount, id: string, body: Record<string, unknown>): BoardAnswer {
    const status = body['status'];
    if (status !== undefined && (typeof status !== 'string' || !STATUS.test(status))) return failure(400, 'status must be a lower-case status name.');
    const item = this.queue.find((q) => q.id === id);
    if (item !== undefined) {
      if (typeof status !== 'string') return failure(400, 'status is required for a social draft.');
      if (status === 'approved' && !AWAITING_APPROVAL.has(item.status)) return failure(409, `Draft ${id} is not awaiting approval (${item.status}).`);
      if (account.approvalAnswer !== undefined) return { status: 200, json: { success: true, status: account.approvalAnswer } };
      item.status = status;
      return { status: 200, json: { success: true, status: item.status } };
    }
    const draft = this.drafts.find((d) => d.id === id);
    if (draft === undefined) return failure(404, 'Draft not found');
    Object.assign(draft, body, { id });
    return { status: 200, json: { success: true, status: draft.status } };
  }
}

export function boardRefusal(account: TestAccount): BoardAnswer | null {
  return hasCapability(account, 'maestrel:access') ? null : failure(403, 'maestrel:access capability required');
}
