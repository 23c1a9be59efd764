import { listen as listenToBridge } from '../shell/bridge';
import type { DetectedIntent, StreamHandlers } from './local-fallback';

type Listen = (event: string, fn: (payload: unknown) => void) => () => void;
type Fields = Record<string, unknown>;

function fields(payload: unknown): Fields | null {
  return typeof payload === 'object' && payload !== null && !Array.isArray(payload) ? (payload as Fields) : null;
}

function intent(value: unknown): DetectedIntent | null {
  const record = fields(value);
  if (record === null || typeof record['category'] !== 'string' || typeof record['confidence'] !== 'number') return null;
  const route = record['actionRoute'];
  return route === null || typeof route === 'string' ? { category: record['category'], confidence: record['confidence'], actionRoute: route } : null;
}

/**
 * Passes the native assistant events of one query to the handlers; events of other queries, and
 * payloads in another shape, are left alone. Answers the function that ends all three subscriptions.
 */
export function subscribeToStreamEvents(queryId: string, handlers: StreamHandlers, listen: Listen = listenToBridge): () => void {
  const ours = (payload: unknown): Fields | null => {
    const record = fields(payload);
    return record !== null && record['queryId'] === queryId ? record : null;
  };
  const stops = [
    listen('ai://stream-meta', (payload) => {
      const record = ours(payload);
      const detected = intent(record?.['detectedIntent']);
      const suggestions = record?.['ecosystemSuggestions'];
      if (detected === null || !Array.isArray(suggestions) || !suggestions.every((s) => typeof s === 'string')) return;
      handlers.meta({ queryId, detectedIntent: detected, ecosystemSuggestions: suggestions as string[] });
    }),
    listen('ai://stream-chunk', (payload) => {
      const text = ours(payload)?.['text'];
      if (typeof text === 'string') handlers.chunk(text);
    }),
    listen('ai://stream-done', (payload) => {
      if (ours(payload) !== null) handlers.done();
    }),
  ];
  return () => {
    for (const stop of stops) stop();
  };
}
