import type { DebuggerTarget, JsonValue, ListenerSet } from './api';
import type { SocialHost } from './host';

export const EVENT_CHECK_MS = 200;

interface QueuedEvent {
  tabId: number;
  method: string;
  params: JsonValue;
}

/**
 * Fetches queued page-automation events only while someone listens, so an idle console sends
 * nothing. Returns the function that stops the check.
 */
export function startEventCheck(host: SocialHost, debugEvent: ListenerSet<[DebuggerTarget, string, JsonValue]>): () => void {
  let busy = false;
  const check = async (): Promise<void> => {
    if (busy || debugEvent.size === 0) return;
    busy = true;
    try {
      const events = (await host('events')) as QueuedEvent[];
      for (const event of events) debugEvent.emit({ tabId: event.tabId }, event.method, event.params);
    } catch {
      // The next check tries again; a lost event check must not surface on the page.
    } finally {
      busy = false;
    }
  };
  const timer = setInterval(() => void check(), EVENT_CHECK_MS);
  return () => clearInterval(timer);
}
