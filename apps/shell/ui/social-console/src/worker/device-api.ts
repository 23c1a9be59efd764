import type { JsonValue } from '../extension/api';
import type { WorkerContext } from './context';
import { isJsonObject } from './json';

export const DEVICE_API_PATH = '/api/corvane/device/';
const REQUEST_LIMIT_MS = 15_000;

export const NOT_PAIRED = 'Open Maestrel and pair this browser first.';
export const PAIRING_EXPIRED = 'Pairing expired or disconnected. Open Maestrel to pair again.';
export const SERVICE_UNAVAILABLE = 'Maestrel is temporarily unavailable.';

/** The keys that only mean something while the pairing that made them holds. */
export const PAIRED_KEYS = ['pairing', 'bindings', 'inbox'];

export async function isPaired(context: WorkerContext): Promise<boolean> {
  const { pairing } = await context.chrome.storage.local.get('pairing');
  return pairing !== undefined && pairing !== null;
}

/**
 * One request to the planning service's device interface; resolves to its JSON answer. A 401
 * means the service forgot this device, so the pairing and what hangs on it are dropped.
 */
export async function requestDevice(context: WorkerContext, path: string, body: JsonValue = {}): Promise<JsonValue> {
  if (!(await isPaired(context))) throw new Error(NOT_PAIRED);
  const response = await context.fetch(context.base + DEVICE_API_PATH + path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
    credentials: 'omit',
    redirect: 'error',
    signal: AbortSignal.timeout(REQUEST_LIMIT_MS),
  });
  if (response.status === 401) {
    await context.chrome.storage.local.remove(PAIRED_KEYS);
    throw new Error(PAIRING_EXPIRED);
  }
  const answer = JSON.parse(await response.text()) as JsonValue;
  if (response.status < 200 || response.status > 299) {
    const error = isJsonObject(answer) ? answer['error'] : undefined;
    throw new Error(typeof error === 'string' && error !== '' ? error : SERVICE_UNAVAILABLE);
  }
  return answer;
}
