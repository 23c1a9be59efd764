import type { ServerDraft, ServerQueueItem } from '../services/maestrel-bridge';

/** The statuses a social draft is shown with. */
export type SocialStatus = 'pending' | 'queued' | 'approved' | 'scheduled' | 'submitted' | 'posted' | 'cancelled' | 'failed' | 'rejected' | 'needs_attention';

export type DraftSource = 'maestrel' | 'local';

export interface SocialDraft {
  id: string;
  platform: string;
  content: string;
  status: SocialStatus;
  /** Milliseconds; absent when the server's time does not parse. */
  createdAt?: number;
  source: DraftSource;
}

/** A content draft as the panel lists it, from the board or the local content queue. */
export interface ContentListItem {
  id: string;
  title: string;
  excerpt: string;
  status: string;
  source: DraftSource;
}

const SERVER_STATUS: Readonly<Record<string, SocialStatus>> = {
  draft: 'pending',
  pending: 'pending',
  pending_approval: 'pending',
  queued: 'queued',
  approved: 'approved',
  scheduled: 'scheduled',
  executed: 'submitted',
  submitting: 'submitted',
  posted: 'posted',
  published: 'posted',
  cancelled: 'cancelled',
  canceled: 'cancelled',
  failed: 'failed',
  rejected: 'rejected',
};

/** Anything the board reports that the chrome does not know needs a human look. */
export function mapServerStatus(status: unknown): SocialStatus {
  return (typeof status === 'string' && Object.hasOwn(SERVER_STATUS, status) ? SERVER_STATUS[status] : undefined) ?? 'needs_attention';
}

const SHOWN: ReadonlySet<string> = new Set<SocialStatus>(['pending', 'queued', 'approved', 'scheduled', 'submitted', 'posted', 'cancelled', 'failed', 'rejected', 'needs_attention']);

const text = (value: unknown) => (typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '');

function withTime(draft: SocialDraft, created: unknown): SocialDraft {
  const ms = typeof created === 'number' ? created : typeof created === 'string' ? Date.parse(created) : Number.NaN;
  return Number.isFinite(ms) ? { ...draft, createdAt: ms } : draft;
}

export function socialDraftFromServer(item: Partial<ServerQueueItem> & Record<string, unknown>): SocialDraft {
  const draft: SocialDraft = { id: text(item.id), platform: text(item.platform), content: text(item.content), status: mapServerStatus(item.status), source: 'maestrel' };
  return withTime(draft, item.created_at);
}

/** A draft of the local "autopilot-queue" store: its status may already be one the chrome shows. */
export function socialDraftFromLocal(item: Record<string, unknown>): SocialDraft {
  const status = typeof item['status'] === 'string' && SHOWN.has(item['status']) ? (item['status'] as SocialStatus) : mapServerStatus(item['status']);
  const draft: SocialDraft = { id: text(item['id']), platform: text(item['platform']), content: text(item['content']), status, source: 'local' };
  return withTime(draft, item['createdAt'] ?? item['created_at']);
}

export function contentItemOf(draft: ServerDraft, source: DraftSource): ContentListItem {
  return { id: text(draft['id'] ?? draft['draft_id']), title: text(draft['title']), excerpt: text(draft['excerpt']), status: text(draft['status']), source };
}

export const SOURCE_LABEL: Readonly<Record<DraftSource, string>> = { maestrel: 'Maestrel', local: 'Local only' };
