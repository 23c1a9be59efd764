import type { JsonObject, StorageKeys } from './api';

const has = (state: JsonObject, key: string): boolean => Object.prototype.hasOwnProperty.call(state, key);

/** The part of the stored state that a `storage.local.get` call with these keys answers. */
export function pickStored(state: JsonObject, keys: StorageKeys): JsonObject {
  if (keys === undefined || keys === null) return { ...state };
  const picked: JsonObject = {};
  if (typeof keys === 'string' || Array.isArray(keys)) {
    for (const key of typeof keys === 'string' ? [keys] : keys) {
      if (has(state, key)) picked[key] = state[key]!;
    }
    return picked;
  }
  for (const [key, fallback] of Object.entries(keys)) {
    const stored = has(state, key) ? state[key] : undefined;
    picked[key] = stored === undefined || stored === null ? fallback : stored;
  }
  return picked;
}
