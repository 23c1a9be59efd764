import type { DetectedIntent } from '../assistant/local-fallback';
import type { OidcCallback } from '../auth/auth-session';
import { type ShortcutAction, isShortcutAction } from '../chrome/shortcuts';
import { type LoadFailure, asFailureReason } from '../content/load-errors';
import type { NavigationReport } from '../content/reported-navigation';
import { listen as listenToBridge } from './bridge';

export interface AiStreamMeta {
  queryId: string;
  detectedIntent: DetectedIntent;
  ecosystemSuggestions: string[];
}

export interface AiStreamChunk {
  queryId: string;
  text: string;
}

export interface AiStreamDone {
  queryId: string;
}

export interface TabTitle {
  tabId: string;
  title: string;
}

export interface TabIcon {
  tabId: string;
  /** A PNG data address, or null when the page has no icon. */
  icon: string | null;
}

export interface ShortcutPressed {
  action: ShortcutAction;
}

export interface CliOutput {
  text: string;
}

export interface CliExit {
  code: number;
}

export interface UpdateProgress {
  downloaded: number;
  /** Null while the package's size is unknown. */
  total: number | null;
}

/** Every event the native side sends the chrome, under the name it sends it by, with its payload. */
export interface NativeEventMap {
  /** Addresses handed to the running application, in the order given. */
  'deep-link://new-url': string[];
  /** The sign-in window reached the redirect address. */
  'tamberlyx-oidc-callback': OidcCallback;
  /** A page went for one of our own addresses; what it opens is the chrome's decision. */
  'orlaya-open-url': string;
  /** A page asked for a new window on a web address. */
  'orlaya-new-tab': string;
  /** A tab web view finished loading a web address. */
  'orlaya-tab-navigated': NavigationReport;
  /** A page's document title, cleaned and cut. */
  'orlaya-tab-title': TabTitle;
  /** A page's icon. */
  'orlaya-tab-icon': TabIcon;
  /** A tab web view's load failed on the network; the view stayed where it was. */
  'orlaya-tab-load-failed': LoadFailure;
  /** One of the browser's keys was pressed while a page had the keyboard. */
  'orlaya-shortcut': ShortcutPressed;
  'ai://stream-meta': AiStreamMeta;
  'ai://stream-chunk': AiStreamChunk;
  'ai://stream-done': AiStreamDone;
  /** Terminal output, split only between whole characters. */
  'cli://output': CliOutput;
  'cli://exit': CliExit;
  /** Bytes of the update package downloaded so far. */
  'update://progress': UpdateProgress;
}

export type NativeEventName = keyof NativeEventMap;

/** One event as a value: its name and the payload that name carries. */
export type NativeEvent<K extends NativeEventName = NativeEventName> = { [N in K]: { name: N; payload: NativeEventMap[N] } }[K];

export function nativeEvent<K extends NativeEventName>(name: K, payload: NativeEventMap[K]): NativeEvent<K> {
  // The mapped type cannot see that a generic name and its own payload always belong together.
  return { name, payload } as NativeEvent<K>;
}

type Fields = Record<string, unknown>;

function fields(payload: unknown): Fields | null {
  return typeof payload === 'object' && payload !== null && !Array.isArray(payload) ? (payload as Fields) : null;
}

function text(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

function texts(value: unknown): string[] | null {
  return Array.isArray(value) && value.every((v) => typeof v === 'string') ? (value as string[]) : null;
}

/** The payload's string fields by these names, or null when one is missing. */
function textFields<N extends string>(payload: unknown, ...names: N[]): Record<N, string> | null {
  const record = fields(payload);
  if (record === null) return null;
  const found: Partial<Record<N, string>> = {};
  for (const name of names) {
    const value = text(record[name]);
    if (value === null) return null;
    found[name] = value;
  }
  return found as Record<N, string>;
}

function detectedIntent(value: unknown): DetectedIntent | null {
  const record = fields(value);
  if (record === null) return null;
  const { category, confidence, actionRoute } = record;
  if (typeof category !== 'string' || typeof confidence !== 'number' || (actionRoute !== null && typeof actionRoute !== 'string')) return null;
  return { category, confidence, actionRoute };
}

type Reader<T> = (payload: unknown) => T | null;

const READERS: { [K in NativeEventName]: Reader<NativeEventMap[K]> } = {
  'deep-link://new-url': texts,
  // Never refused: a callback missing its fields still has to end the sign-in, with the reason shown.
  'tamberlyx-oidc-callback': (payload) => {
    const record = fields(payload) ?? {};
    return { code: text(record['code']), state: text(record['state']), error: text(record['error']), errorDescription: text(record['errorDescription']) };
  },
  'orlaya-open-url': text,
  'orlaya-new-tab': text,
  'orlaya-tab-navigated': (payload) => textFields(payload, 'tabId', 'url'),
  'orlaya-tab-title': (payload) => textFields(payload, 'tabId', 'title'),
  'orlaya-tab-icon': (payload) => {
    const ids = textFields(payload, 'tabId');
    const icon = fields(payload)?.['icon'];
    return ids === null || (icon !== null && typeof icon !== 'string') ? null : { ...ids, icon };
  },
  'orlaya-tab-load-failed': (payload) => {
    const ids = textFields(payload, 'tabId', 'url');
    const record = fields(payload);
    // An unknown reason is still a failure to show; only the wording is the general one.
    return ids === null || record === null ? null : { ...ids, reason: asFailureReason(record['reason']), message: text(record['message']) ?? '' };
  },
  'orlaya-shortcut': (payload) => {
    const action = fields(payload)?.['action'];
    return isShortcutAction(action) ? { action } : null;
  },
  'ai://stream-meta': (payload) => {
    const ids = textFields(payload, 'queryId');
    const intent = detectedIntent(fields(payload)?.['detectedIntent']);
    const suggestions = texts(fields(payload)?.['ecosystemSuggestions']);
    return ids === null || intent === null || suggestions === null ? null : { ...ids, detectedIntent: intent, ecosystemSuggestions: suggestions };
  },
  'ai://stream-chunk': (payload) => textFields(payload, 'queryId', 'text'),
  'ai://stream-done': (payload) => textFields(payload, 'queryId'),
  'cli://output': (payload) => textFields(payload, 'text'),
  'cli://exit': (payload) => {
    const code = fields(payload)?.['code'];
    return Number.isInteger(code) ? { code: code as number } : null;
  },
  'update://progress': (payload) => {
    const record = fields(payload);
    const downloaded = record?.['downloaded'];
    const total = record?.['total'] ?? null;
    if (typeof downloaded !== 'number' || !(total === null || typeof total === 'number')) return null;
    return { downloaded, total };
  },
};

/** The payload as its event declares it, or null when it arrived in another shape. */
export function readPayload<K extends NativeEventName>(name: K, payload: unknown): NativeEventMap[K] | null {
  return READERS[name](payload);
}

/**
 * Subscribes to one native event. A payload of another shape never reaches `fn`:
 * it means the two sides disagree, so it is logged rather than guessed at.
 */
export function listen<K extends NativeEventName>(name: K, fn: (payload: NativeEventMap[K]) => void): () => void {
  return listenToBridge(name, (raw) => {
    const payload = readPayload(name, raw);
    if (payload === null) {
      console.warn(`[events] "${name}" arrived in an unexpected shape and was dropped:`, raw);
      return;
    }
    fn(payload);
  });
}
