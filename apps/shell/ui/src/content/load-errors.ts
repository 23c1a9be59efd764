/** Why a tab web view's load failed, as the native side names it. */
export const LOAD_FAILURE_REASONS = ['name-not-found', 'refused', 'tls', 'timeout', 'other'] as const;

export type LoadFailureReason = (typeof LOAD_FAILURE_REASONS)[number];

/** A load that failed: the view showed nothing new and stayed where it was. */
export interface LoadFailure {
  tabId: string;
  url: string;
  reason: LoadFailureReason;
  /** The engine's own words, shown as a detail. */
  message: string;
}

/** What the chrome's error page over a tab shows. */
export interface LoadError {
  url: string;
  reason: LoadFailureReason;
  message: string;
  /** The same address over plain http, offered when the user typed it without a scheme. */
  httpAlternative: string | null;
  /** A new attempt is under way; the page stays until it succeeds or fails. */
  retrying: boolean;
}

/** The engine's message is only a detail; a page cannot make it fill the error page. */
export const LOAD_MESSAGE_LIMIT = 500;

export function asFailureReason(value: unknown): LoadFailureReason {
  return (LOAD_FAILURE_REASONS as readonly unknown[]).includes(value) ? (value as LoadFailureReason) : 'other';
}

/**
 * The https address the address field made of what the user typed, when the
 * user typed no scheme (the classifier sends "127.0.0.1:8000/" to https);
 * null for searches, typed schemes and anything else.
 */
export function typedWithoutScheme(typed: string, destination: string, url: string): string | null {
  if (destination !== typed || /^https?:\/\//i.test(typed)) return null;
  return url.startsWith('https://') ? url : null;
}

/**
 * The http form of a failed address the user typed without a scheme. Not for
 * names that do not resolve: plain http would fail the same way.
 */
export function httpAlternative(failure: Pick<LoadFailure, 'url' | 'reason'>, typedHttps: string | null): string | null {
  if (typedHttps === null || typedHttps !== failure.url || failure.reason === 'name-not-found') return null;
  try {
    const url = new URL(failure.url);
    if (url.protocol !== 'https:') return null;
    url.protocol = 'http:';
    return url.href;
  } catch {
    return null;
  }
}
