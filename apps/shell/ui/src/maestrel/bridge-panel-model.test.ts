import { describe, expect, it, vi } from 'vitest';
import type { BridgeAnswer } from '../services/maestrel-bridge';
import { APPROVAL_TEXTS, type ApprovalDeps, type BridgeLoadDeps, approveDraft, loadBridgeLists } from './bridge-panel-model';
import type { SocialDraft } from './drafts';

const PENDING: SocialDraft = { id: 'q1', platform: 'linkedin', content: 'Hi', status: 'pending', source: 'maestrel' };

function approvalDeps(answer: BridgeAnswer<{ status: string }>, token: string | null = 'tok') {
  const deps = {
    accessToken: vi.fn(async () => token),
    setStatus: vi.fn(async () => answer),
    appendAudit: vi.fn(async () => []),
  } satisfies ApprovalDeps;
  return deps;
}

describe('approving a draft', () => {
  it.each([
    ['approved', 'approved'],
    ['queued', 'queued'],
    ['scheduled', 'scheduled'],
    ['executed', 'submitted'],
  ])('accepts the confirmed status %j, shown as %j, with its audit entry', async (server, shown) => {
    const deps = approvalDeps({ success: true, status: server });
    expect(await approveDraft(PENDING, deps)).toBe(shown);
    expect(deps.setStatus).toHaveBeenCalledWith('q1', 'approved', 'tok');
    expect(deps.appendAudit).toHaveBeenCalledWith('autopilot.approve', `Maestrel accepted q1: ${shown}`);
  });

  it.each([
    ['no token', PENDING, { success: true, status: 'approved' }, null, APPROVAL_TEXTS.signInAgain, false],
    ['a local draft', { ...PENDING, source: 'local' }, { success: true, status: 'approved' }, 'tok', APPROVAL_TEXTS.notAwaiting, false],
    ['a draft not pending', { ...PENDING, status: 'queued' }, { success: true, status: 'approved' }, 'tok', APPROVAL_TEXTS.notAwaiting, false],
    ['a refusal with its text', PENDING, { success: false, error: 'Draft locked' }, 'tok', 'Draft locked', true],
    ['a refusal without text', PENDING, { success: false }, 'tok', APPROVAL_TEXTS.notAccepted, true],
    ['a "draft" answer', PENDING, { success: true, status: 'draft' }, 'tok', APPROVAL_TEXTS.unconfirmed, true],
    ['an unknown status', PENDING, { success: true, status: 'approving' }, 'tok', APPROVAL_TEXTS.unconfirmed, true],
    ['no status at all', PENDING, { success: true }, 'tok', APPROVAL_TEXTS.unconfirmed, true],
  ] as const)('fails with %s', async (_name, draft, answer, token, text, sent) => {
    const deps = approvalDeps(answer, token);
    await expect(approveDraft(draft, deps)).rejects.toThrow(text);
    expect(deps.setStatus).toHaveBeenCalledTimes(sent ? 1 : 0);
    expect(deps.appendAudit).not.toHaveBeenCalled();
  });

  it('treats a token that can no longer be renewed as signed out', async () => {
    const deps = { ...approvalDeps({ success: true, status: 'approved' }), accessToken: vi.fn(() => Promise.reject(new Error('refresh failed'))) };
    await expect(approveDraft(PENDING, deps)).rejects.toThrow(APPROVAL_TEXTS.signInAgain);
    expect(deps.setStatus).not.toHaveBeenCalled();
  });
});

describe('loading the lists', () => {
  const lists: Record<string, unknown[]> = {
    'autopilot-queue': [{ id: 'l1', platform: 'x', content: 'local', status: 'pending' }, 'junk'],
    'content-queue': [{ id: 'draft-1', title: 'T', excerpt: 'E', status: 'queued' }],
    'audit-log': [{ id: 'audit-1', action: 'a', detail: 'd', timestamp: 1 }],
  };

  function loadDeps(token: string | null, queue: BridgeAnswer<object>, drafts: BridgeAnswer<object>): BridgeLoadDeps & { readQueue: ReturnType<typeof vi.fn> } {
    return {
      accessToken: async () => token,
      readQueue: vi.fn(async () => queue),
      listDrafts: vi.fn(async () => drafts),
      readList: async (name) => lists[name] ?? [],
    };
  }

  it('without a token lists the local stores and asks the board nothing', async () => {
    const deps = loadDeps(null, { success: true }, { success: true });
    const loaded = await loadBridgeLists(deps);
    expect(loaded.connected).toBe(false);
    expect(loaded.social).toEqual([{ id: 'l1', platform: 'x', content: 'local', status: 'pending', source: 'local' }]);
    expect(loaded.content).toEqual([{ id: 'draft-1', title: 'T', excerpt: 'E', status: 'queued', source: 'local' }]);
    expect(loaded.audit).toEqual(lists['audit-log']);
    expect(deps.readQueue).not.toHaveBeenCalled();
  });

  it.each([
    ['the queue\'s error first', { success: false, error: 'Queue down' }, { success: false, error: 'Drafts down' }, 'Queue down'],
    ['the drafts\' error', { success: true, queue: [] }, { success: false, error: 'Drafts down' }, 'Drafts down'],
    ['the fallback', { success: false }, { success: true, drafts: [] }, 'Maestrel queue is unavailable.'],
  ])('with a token fails with %s', async (_name, queue, drafts, text) => {
    await expect(loadBridgeLists(loadDeps('tok', queue, drafts))).rejects.toThrow(text);
  });
});
