import type { ServerResponse } from 'node:http';
import { performance } from 'node:perf_hooks';
import { type Exchange, readJson, sendJson } from './http.ts';
import type { SignedInUser } from './sign-in-issuer.ts';
import type { OmniRefusal } from './test-accounts.ts';
import { CLOUD_REQUEST_CREDITS, type SiteAddresses, type WalletLedger } from './wallet.ts';

// The assistant's answer operation. It charges the caller's wallet for every answer it gives and
// streams the text as events over time, the way the cloud does, including a write that ends in the
// middle of an event so that the chrome's reader has to join reads.

export interface OmniOptions {
  /** "stream" answers an event stream when the client accepts one; "json" always answers JSON. */
  readonly mode: 'stream' | 'json';
  /** Pause before each chunk event after the meta event; 0 writes them back to back. */
  readonly chunkIntervalMs: number;
  /** The answer to a message. */
  readonly answer: (message: string) => string;
}

export const DEFAULT_OMNI_OPTIONS: OmniOptions = {
  mode: 'stream',
  chunkIntervalMs: 40,
  answer: (message) => `Development answer for “${message}” — from the local agent service.`,
};

/** When each part of one streamed answer left the service, in milliseconds since the epoch. */
export interface StreamRecord {
  readonly queryId: string;
  /** When the request's body had arrived. */
  readonly receivedAt: number;
  readonly characters: number;
  /** One entry per chunk event: the time its last byte was handed to the socket and its length. */
  readonly chunks: Array<{ readonly at: number; readonly characters: number }>;
  finishedAt: number | null;
}

const STREAM_LOG_LIMIT = 50;

/** Wall-clock milliseconds with sub-millisecond resolution, comparable with a page's performance.timeOrigin + now(). */
export const preciseNow = (): number => performance.timeOrigin + performance.now();

export function intentOf(message: string) {
  const lower = message.toLowerCase();
  if (/build|deploy|code|fablon/.test(lower)) return { category: 'build', confidence: 0.9, actionRoute: 'tamberlyx://code' };
  if (/post|social|linkedin/.test(lower)) return { category: 'social', confidence: 0.9, actionRoute: 'tamberlyx://maestrel' };
  return { category: 'search', confidence: 0.8, actionRoute: null };
}

function suggestionsFor(category: string, message: string): string[] {
  if (category === 'build') return ['F12 DevTools drawer öffnen'];
  if (category === 'social') return ['LinkedIn Post-Entwurf generieren'];
  return [`Web-Suche nach '${message}'`];
}

function refusalBody(refusal: OmniRefusal, sites: SiteAddresses) {
  if (refusal === 'WALLET_REQUIRED') {
    return { success: false, error: 'This account has no QK wallet yet.', errorCode: refusal, walletUrl: sites.creditsUrl, registerUrl: sites.registerUrl };
  }
  return {
    success: false,
    error: 'Not enough QK credits for this answer.',
    errorCode: refusal,
    walletUrl: sites.creditsUrl,
    topupUrl: sites.creditsUrl,
    registerUrl: sites.registerUrl,
  };
}

const sleep = (ms: number) => (ms <= 0 ? Promise.resolve() : new Promise<void>((resolve) => setTimeout(resolve, ms)));

/** The answer cut into word-sized chunks, each keeping its trailing blank. */
export function chunksOf(text: string): string[] {
  return text.split(/(?<= )/).filter((chunk) => chunk !== '');
}

/**
 * Where to cut the first written event in two: inside the first multi-byte character when there is
 * one (so the reader must decode across reads), else in the middle of its "data:" line.
 */
export function splitPoint(event: Buffer): number {
  const firstMultiByte = event.findIndex((byte) => byte >= 0x80);
  return firstMultiByte >= 0 ? firstMultiByte + 1 : Math.floor(event.length / 2);
}

function eventBytes(payload: unknown): Buffer {
  return Buffer.from(`data: ${JSON.stringify(payload)}\n\n`, 'utf8');
}

async function stream(response: ServerResponse, options: OmniOptions, queryId: string, message: string, record: StreamRecord): Promise<void> {
  let closed = false;
  response.on('close', () => (closed = true));
  const write = (bytes: Buffer) => new Promise<void>((resolve) => response.write(bytes, () => resolve()));
  response.writeHead(200, { 'Content-Type': 'text/event-stream; charset=utf-8', 'Cache-Control': 'no-store' });
  const intent = intentOf(message);
  await write(eventBytes({ type: 'meta', queryId, detectedIntent: intent, ecosystemSuggestions: suggestionsFor(intent.category, message) }));
  const chunks = chunksOf(options.answer(message));
  // One event is written in two parts: the first with a multi-byte character, else the first of all.
  const splitIndex = Math.max(0, chunks.findIndex((text) => /[^\x00-\x7f]/.test(text)));
  for (const [index, text] of chunks.entries()) {
    await sleep(options.chunkIntervalMs);
    if (closed) return;
    const event = eventBytes({ type: 'chunk', text });
    if (index === splitIndex) {
      const at = splitPoint(event);
      await write(event.subarray(0, at));
      await sleep(options.chunkIntervalMs);
      if (closed) return;
      await write(event.subarray(at));
    } else {
      await write(event);
    }
    record.chunks.push({ at: preciseNow(), characters: [...text].length });
  }
  await write(eventBytes({ type: 'done', queryId }));
  record.finishedAt = preciseNow();
  response.end();
}

export interface OmniContext {
  readonly user: SignedInUser;
  readonly wallets: WalletLedger;
  readonly sites: SiteAddresses;
  readonly options: OmniOptions;
  readonly streams: StreamRecord[];
}

/** Answers one omni request for a signed-in user: refusal, JSON answer or event stream. */
export async function answerOmni({ request, response }: Exchange, context: OmniContext): Promise<void> {
  const body = await readJson(request);
  const receivedAt = preciseNow();
  const message = typeof body['message'] === 'string' ? body['message'] : '';
  const metadata = body['metadata'];
  const metaQueryId = typeof metadata === 'object' && metadata !== null ? (metadata as Record<string, unknown>)['queryId'] : undefined;
  const queryId = typeof metaQueryId === 'string' ? metaQueryId : 'dev';
  // Nothing is charged unless the user agreed to this request in the chrome's cost dialog.
  if (body['cloudConsent'] !== true) {
    return sendJson(response, 403, { success: false, error: 'Cloud AI needs the user’s consent for this request.', errorCode: 'CONSENT_REQUIRED' });
  }
  const { account } = context.user;
  const refusal = account.omniRefusal ?? (context.wallets.charge(account, CLOUD_REQUEST_CREDITS) ? null : 'INSUFFICIENT_CREDITS');
  if (refusal !== null) return sendJson(response, refusal === 'WALLET_REQUIRED' ? 403 : 402, refusalBody(refusal, context.sites));

  const wantsStream = context.options.mode === 'stream' && (request.headers.accept ?? '').includes('text/event-stream');
  if (!wantsStream) {
    const intent = intentOf(message);
    return sendJson(response, 200, {
      success: true,
      response: context.options.answer(message),
      detectedIntent: intent,
      ecosystemSuggestions: suggestionsFor(intent.category, message),
      creditsCharged: CLOUD_REQUEST_CREDITS,
    });
  }
  const answer = context.options.answer(message);
  const record: StreamRecord = { queryId, receivedAt, characters: [...answer].length, chunks: [], finishedAt: null };
  context.streams.push(record);
  if (context.streams.length > STREAM_LOG_LIMIT) context.streams.shift();
  await stream(response, context.options, queryId, message, record);
}
