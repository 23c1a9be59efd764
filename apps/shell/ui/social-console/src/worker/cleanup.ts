import type { JsonObject, JsonValue } from '../extension/api';
import type { WorkerContext } from './context';
import { requestDevice } from './device-api';
import { asArray, isJsonObject } from './json';

export const INVALID_CLEANUP = 'Invalid draft cleanup.';
export const INVALID_SELECTION = 'Invalid draft selection.';
const MAX_ORDERS = 10;
const MAX_IDS = 100;
const MAX_ID_LENGTH = 100;
const CLEANABLE_STATUSES = ['needs_attention', 'failed', 'cancelled'];

interface CleanupOrder {
  id: string;
  inboxIds: Set<string>;
  publicationIds: Set<string>;
}

function idList(value: JsonValue | undefined): Set<string> | null {
  if (!Array.isArray(value) || value.length > MAX_IDS) return null;
  const ids = new Set<string>();
  for (const id of value) {
    if (typeof id !== 'string' || id.length > MAX_ID_LENGTH) return null;
    ids.add(id);
  }
  return ids;
}

function cleanupOrder(value: JsonValue): CleanupOrder {
  const order = isJsonObject(value) ? value : {};
  const inboxIds = idList(order['inbox_ids']);
  const publicationIds = idList(order['publication_ids']);
  if (typeof order['id'] !== 'string' || inboxIds === null || publicationIds === null) {
    throw new Error(INVALID_SELECTION);
  }
  return { id: order['id'], inboxIds, publicationIds };
}

/** Only a preview that never went out may be forgotten: nothing live loses its record. */
export function mayCleanHistoryEntry(entry: JsonObject): boolean {
  const payload = entry['payload'];
  return (
    isJsonObject(payload) &&
    payload['preview_only'] === true &&
    typeof entry['status'] === 'string' &&
    CLEANABLE_STATUSES.includes(entry['status']) &&
    (entry['post_url'] === undefined || entry['post_url'] === null)
  );
}

function entryId(entry: JsonValue): JsonValue | undefined {
  return isJsonObject(entry) ? entry['id'] : undefined;
}

function namedIn(ids: Set<string>, entry: JsonValue): boolean {
  const id = entryId(entry);
  return typeof id === 'string' && ids.has(id);
}

/** Whether the order must wait: it names the publication in progress or a record that must stay. */
function orderTouchesLivePublication(order: CleanupOrder, history: JsonValue[], active: JsonValue | undefined): boolean {
  const activeJob = isJsonObject(active) ? active['job'] : undefined;
  if (namedIn(order.publicationIds, activeJob ?? null)) return true;
  return history.some((entry) => namedIn(order.publicationIds, entry) && !(isJsonObject(entry) && mayCleanHistoryEntry(entry)));
}

async function applyOrder(context: WorkerContext, order: CleanupOrder): Promise<void> {
  const stored = await context.chrome.storage.local.get(['inbox', 'publicationHistory', 'activePublication']);
  const history = asArray(stored['publicationHistory']);
  if (orderTouchesLivePublication(order, history, stored['activePublication'])) return;
  const changes: JsonObject = {};
  if (Array.isArray(stored['inbox'])) changes['inbox'] = stored['inbox'].filter((entry) => !namedIn(order.inboxIds, entry));
  if (Array.isArray(stored['publicationHistory'])) changes['publicationHistory'] = history.filter((entry) => !namedIn(order.publicationIds, entry));
  if (Object.keys(changes).length > 0) await context.chrome.storage.local.set(changes);
  await requestDevice(context, `cleanups/${encodeURIComponent(order.id)}/ack`, {});
}

/**
 * Applies the service's cleanup orders in turn. A malformed batch applies nothing; a malformed
 * order stops the batch there, leaving the orders before it applied.
 */
export async function applyDraftCleanup(context: WorkerContext, orders: JsonValue | undefined): Promise<void> {
  if (!Array.isArray(orders) || orders.length > MAX_ORDERS) throw new Error(INVALID_CLEANUP);
  for (const value of orders) {
    await applyOrder(context, cleanupOrder(value));
  }
}
