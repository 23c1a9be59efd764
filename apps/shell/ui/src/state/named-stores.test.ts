import { afterEach, describe, expect, it } from 'vitest';
import { installFakeBridge, removeFakeBridge } from '../shell/fake-bridge';
import { AUDIT_LIMIT, type AuditEntry, appendAudit } from './named-stores';

afterEach(() => {
  removeFakeBridge();
  localStorage.clear();
});

describe('audit log', () => {
  it('keeps every entry of appends started together, newest first, within the limit', async () => {
    // A native store that answers each read and write a turn later, as the real commands do.
    let stored: AuditEntry[] = Array.from({ length: AUDIT_LIMIT - 1 }, (_v, i) => ({ action: 'old', detail: String(i), id: `audit-${i}`, timestamp: i }));
    installFakeBridge({
      load_store: async () => structuredClone(stored),
      save_store: async (args) => {
        stored = (args as { data: AuditEntry[] }).data;
        return null;
      },
    });
    await Promise.all([appendAudit('a', 'first', 1000), appendAudit('b', 'second', 1001), appendAudit('c', 'third', 1002)]);
    expect(stored).toHaveLength(AUDIT_LIMIT);
    expect(stored.slice(0, 4).map((e) => e.detail)).toEqual(['third', 'second', 'first', '0']);
  });

  it('goes on appending after a write failed', async () => {
    let fail = true;
    installFakeBridge({
      load_store: () => null,
      save_store: () => {
        if (fail) throw 'disk full';
        return null;
      },
    });
    await expect(appendAudit('a', 'x', 1)).rejects.toThrow('disk full');
    fail = false;
    expect((await appendAudit('b', 'y', 2)).map((e) => e.action)).toEqual(['b']);
  });
});
