// The publication in progress, what the runner reaches outside itself, and the plain steps around it:
// opening its tab, running a page function there, reporting progress to the planning service.
import type { ConsoleFetch, ExtensionApi, JsonObject } from '../extension/api';
import type { Platform, PublicationJob } from '../page-functions/publication-types';

export type PublicationPhase =
  | 'opening'
  | 'composer'
  | 'media'
  | 'nativeTransfer'
  | 'mediaConfirm'
  | 'prepare'
  | 'ready'
  | 'uncertain'
  | 'receipt';

/** The publication in progress, stored under "activePublication". */
export interface ActivePublication {
  job: PublicationJob;
  tabId: number;
  phase: PublicationPhase;
  started: number;
  phaseStarted: number;
  identityAttempts: 0;
  identityWaitStarted?: number;
  accountMenuOpened?: boolean;
  finalAccountMenuOpened?: boolean;
  windowState?: { state: string; width: number; height: number };
  windowRestoreCount?: number;
  zeroViewportSince?: number;
  mediaDiagnosticAt?: number;
  prepareDiagnosticAt?: number;
  receiptDiagnosticAt?: number;
  nativeDownloadName?: string;
  nativeDownloadId?: number;
}

/** What the account inspection of a social tab answers (only what the runner reads). */
export interface AccountInspection {
  identity: string | null;
  diagnostic: { code: string } & JsonObject;
}

/** The job record as the planning service sees it after a progress report. */
export interface ServiceJob extends JsonObject {
  id: string;
  status: string;
}

/** Everything the runner reaches outside itself; the page wires the real ones, tests fakes. */
export interface PublishingContext {
  chrome: ExtensionApi;
  fetch: ConsoleFetch;
  now: () => number;
  sleep: (ms: number) => Promise<void>;
  /** The planning-service origin; device paths hang below it. */
  base: string;
  /** One device request (the worker's `api`). */
  api: (path: string, body?: JsonObject) => Promise<JsonObject>;
  inspect: (tabId: number, platform: Platform) => Promise<AccountInspection>;
  accountMenu: (tabId: number, platform: Platform, action: 'open' | 'close' | 'diagnostics') => Promise<JsonObject>;
}

export const PLATFORM_ORDER: Platform[] = ['instagram', 'facebook', 'twitter', 'tiktok', 'youtube'];

export const PUBLISH_URLS: Record<Platform, string> = {
  instagram: 'https://www.instagram.com/',
  facebook: 'https://www.facebook.com/',
  twitter: 'https://x.com/home',
  tiktok: 'https://www.tiktok.com/tiktokstudio/upload',
  youtube: 'https://studio.youtube.com/',
};

export const PUBLISH_ORIGINS: Record<Platform, string[]> = {
  instagram: ['https://www.instagram.com/*'],
  facebook: ['https://www.facebook.com/*'],
  twitter: ['https://x.com/*'],
  tiktok: ['https://www.tiktok.com/*'],
  youtube: ['https://www.youtube.com/*', 'https://studio.youtube.com/*'],
};

/** The www origin trusted input may act on. */
export const WWW_ORIGINS: Partial<Record<Platform, string>> = {
  instagram: 'https://www.instagram.com',
  facebook: 'https://www.facebook.com',
};

export const MAX_MEDIA_BYTES = 52428800;
export const HISTORY_LIMIT = 50;

export function deviceUrl(context: PublishingContext, path: string): string {
  return `${context.base}/api/corvane/device/${path}`;
}

export function failure(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : typeof error === 'string' && error ? error : fallback;
}

export async function publishingPlatforms(context: PublishingContext): Promise<Platform[]> {
  const granted: Platform[] = [];
  for (const platform of PLATFORM_ORDER) {
    if (await context.chrome.permissions.contains({ origins: PUBLISH_ORIGINS[platform] })) granted.push(platform);
  }
  return granted;
}

export async function savePublication(context: PublishingContext, publication: ActivePublication): Promise<void> {
  await context.chrome.storage.local.set({ activePublication: publication as unknown as JsonObject });
}

export async function startPublication(context: PublishingContext, job: PublicationJob): Promise<ActivePublication> {
  const tab = await context.chrome.tabs.create({ url: PUBLISH_URLS[job.payload.platform], active: true });
  const now = context.now();
  const publication: ActivePublication = { job, tabId: tab.id, phase: 'opening', started: now, phaseStarted: now, identityAttempts: 0 };
  await savePublication(context, publication);
  return publication;
}

/** Runs one page function in the publication's tab and answers its value. */
export async function inTab<Args extends unknown[], T>(
  context: PublishingContext,
  publication: ActivePublication,
  func: (...args: Args) => T | Promise<T>,
  args: Args,
): Promise<T | undefined> {
  const results = await context.chrome.scripting.executeScript({ target: { tabId: publication.tabId }, func, args, world: 'ISOLATED' });
  return results[0]?.result;
}

export async function publicationProgress(
  context: PublishingContext,
  publication: ActivePublication,
  status: string,
  message: string | undefined,
  extra: JsonObject = {},
): Promise<ServiceJob> {
  const { job } = publication;
  const answer = await context.api(`publications/${job.id}/progress`, {
    claim_token: job.claim_token,
    payload_sha256: job.payload_sha256,
    identity: job.payload.identity,
    status,
    message: message ?? '',
    ...extra,
  });
  const record = answer['job'];
  if (!record || typeof record !== 'object' || Array.isArray(record)) throw new Error('Maestrel is temporarily unavailable.');
  return record as ServiceJob;
}
