import { type NativeEventMap, listen as listenToShell } from '../shell/events';
import type { StreamHandlers } from './local-fallback';

type StreamEvent = 'ai://stream-meta' | 'ai://stream-chunk' | 'ai://stream-done';
type Listen = <K extends StreamEvent>(name: K, fn: (payload: NativeEventMap[K]) => void) => () => void;

/**
 * Passes the native assistant events of one query to the handlers; events of other queries are
 * left alone. Answers the function that ends all three subscriptions.
 */
export function subscribeToStreamEvents(queryId: string, handlers: StreamHandlers, listen: Listen = listenToShell): () => void {
  const stops = [
    listen('ai://stream-meta', (meta) => {
      if (meta.queryId === queryId) handlers.meta(meta);
    }),
    listen('ai://stream-chunk', (chunk) => {
      if (chunk.queryId === queryId) handlers.chunk(chunk.text);
    }),
    listen('ai://stream-done', (done) => {
      if (done.queryId === queryId) handlers.done();
    }),
  ];
  return () => {
    for (const stop of stops) stop();
  };
}
