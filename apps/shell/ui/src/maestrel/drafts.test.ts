import { describe, expect, it } from 'vitest';
import { mapServerStatus, socialDraftFromLocal, socialDraftFromServer } from './drafts';

describe('social draft statuses', () => {
  it.each([
    ['draft', 'pending'],
    ['pending', 'pending'],
    ['pending_approval', 'pending'],
    ['queued', 'queued'],
    ['approved', 'approved'],
    ['scheduled', 'scheduled'],
    ['executed', 'submitted'],
    ['submitting', 'submitted'],
    ['posted', 'posted'],
    ['published', 'posted'],
    ['cancelled', 'cancelled'],
    ['canceled', 'cancelled'],
    ['failed', 'failed'],
    ['rejected', 'rejected'],
    ['needs_attention', 'needs_attention'],
    ['uncertain', 'needs_attention'],
    ['APPROVED', 'needs_attention'],
    ['toString', 'needs_attention'],
    ['', 'needs_attention'],
    [undefined, 'needs_attention'],
    [3, 'needs_attention'],
  ])('maps the server status %j to %j', (server, shown) => {
    expect(mapServerStatus(server)).toBe(shown);
  });

  it('reads a board item, keeping its time only when it parses', () => {
    expect(socialDraftFromServer({ id: 'q1', platform: 'linkedin', content: 'Hi', status: 'published', created_at: '2026-01-02T03:04:05Z' })).toEqual({
      id: 'q1',
      platform: 'linkedin',
      content: 'Hi',
      status: 'posted',
      createdAt: Date.UTC(2026, 0, 2, 3, 4, 5),
      source: 'maestrel',
    });
    expect(socialDraftFromServer({ id: 'q2', status: 'uncertain', created_at: 'yesterday' })).not.toHaveProperty('createdAt');
  });

  it('keeps a local draft\'s shown status and maps a server-style one', () => {
    expect(socialDraftFromLocal({ id: 'l1', platform: 'x', content: 'c', status: 'submitted', createdAt: 5 })).toMatchObject({ status: 'submitted', createdAt: 5, source: 'local' });
    expect(socialDraftFromLocal({ id: 'l2', status: 'pending_approval' }).status).toBe('pending');
  });
});
