import type { DetectedIntent, OmniMeta, Pause } from '../assistant/local-fallback';
import { pause as realPause } from '../assistant/local-fallback';
import { type DeploymentConfig, deployment } from '../config/deployment';
import { agentAddresses, agentFetch } from './agent-client';
import { readEventStream } from './event-stream';
import { walletErrorOf } from './wallet-error';

// The assistant's answer to a search, streamed: an event stream when the service streams, else one
// JSON answer that is played out a character at a time.

export interface OmniStreamRequest {
  message: string;
  queryId: string;
  pageContext?: string;
  cloudConsent: boolean;
  accessToken: string | null;
  /** Each piece of text as it arrives. */
  onChunk(text: string): void;
}

/** The body exactly as it is sent, so the cost dialog can show what leaves the machine. */
export function omniStreamBody(message: string, pageContext: string, queryId: string, cloudConsent: boolean) {
  return { message, pageContext, stream: true, cloudConsent, metadata: { source: 'tamberlyx-browser', queryId, cloudConsent } };
}

const JSON_REPLAY_PAUSE_MS = 4;

type Fields = Record<string, unknown>;

function fields(value: unknown): Fields | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Fields) : null;
}

function intentOr(value: unknown, fallback: DetectedIntent): DetectedIntent {
  // Only a record can stand in for the intent; the handlers read its members.
  const record = fields(value);
  return record === null ? fallback : (record as unknown as DetectedIntent);
}

function suggestions(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((s): s is string => typeof s === 'string') : [];
}

function answerText(body: Fields): string {
  if (typeof body['response'] === 'string') return body['response'];
  if (typeof body['message'] === 'string') return body['message'];
  return '';
}

/**
 * Sends the streaming omni request and passes the answer's text on as it comes; answers the meta
 * the answer ended with. A refused charge is a WalletInsufficientCreditsError.
 */
export async function requestOmniStream(request: OmniStreamRequest, config: DeploymentConfig = deployment, wait: Pause = realPause): Promise<OmniMeta> {
  const response = await agentFetch(agentAddresses(config).omni, {
    body: omniStreamBody(request.message, request.pageContext ?? '', request.queryId, request.cloudConsent),
    accessToken: request.accessToken,
    accept: 'text/event-stream, application/json',
    keepErrorAnswers: true,
  });
  if (!response.ok) {
    const body = await response.text();
    throw walletErrorOf(response.status, body, config) ?? new Error(`Omni API failed (${response.status}): ${body}`);
  }

  if ((response.headers.get('content-type') ?? '').includes('text/event-stream')) {
    let meta: OmniMeta = { queryId: request.queryId, detectedIntent: { category: 'search', confidence: 0.8, actionRoute: null }, ecosystemSuggestions: [] };
    if (response.body === null) return meta;
    await readEventStream(response.body, (value) => {
      const event = fields(value);
      if (event?.['type'] === 'meta') {
        meta = {
          queryId: typeof event['queryId'] === 'string' ? event['queryId'] : request.queryId,
          detectedIntent: intentOr(event['detectedIntent'], meta.detectedIntent),
          ecosystemSuggestions: suggestions(event['ecosystemSuggestions']),
        };
      } else if (event?.['type'] === 'chunk') {
        request.onChunk(typeof event['text'] === 'string' ? event['text'] : '');
      }
    });
    return meta;
  }

  const body = fields(await response.json()) ?? {};
  for (const character of answerText(body)) {
    request.onChunk(character);
    await wait(JSON_REPLAY_PAUSE_MS);
  }
  return {
    queryId: request.queryId,
    detectedIntent: intentOr(body['detectedIntent'], { category: 'search', confidence: 0.85, actionRoute: null }),
    ecosystemSuggestions: suggestions(body['ecosystemSuggestions']),
  };
}
