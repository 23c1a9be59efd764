import { loadStore, saveStore } from '../shell/commands';

export const HISTORY_LIMIT = 500;
export const AUDIT_LIMIT = 200;

export interface AuditEntry {
  action: string;
  detail: string;
  id: string;
  timestamp: number;
}

export function objectOrNull(value: unknown): Record<string, unknown> | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

export function listOf<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

/** A list store; anything other than a list (including a failed read) is []. */
export async function readList<T>(name: string): Promise<T[]> {
  try {
    const value = await loadStore(name);
    return Array.isArray(value) ? (value as T[]) : [];
  } catch {
    return [];
  }
}

export async function appendAudit(action: string, detail: string, now: number = Date.now()): Promise<AuditEntry[]> {
  const entry: AuditEntry = { action, detail, id: `audit-${now}`, timestamp: now };
  const log = [entry, ...(await readList<AuditEntry>('audit-log'))].slice(0, AUDIT_LIMIT);
  await saveStore('audit-log', log);
  return log;
}
