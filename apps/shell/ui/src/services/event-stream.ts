/**
 * Reads an event stream as it arrives: bytes are decoded as UTF-8 across reads, events end at a
 * blank line, and each "data:" line of a complete event is one JSON value. Lines that are not JSON
 * are skipped; an event still open when the stream ends is dropped.
 */
export interface EventStreamReader {
  /** The values of the events completed by this read, in order. */
  push(bytes: Uint8Array): unknown[];
}

export function createEventStreamReader(): EventStreamReader {
  const decoder = new TextDecoder('utf-8');
  let buffer = '';
  return {
    push(bytes) {
      buffer += decoder.decode(bytes, { stream: true });
      const segments = buffer.split('\n\n');
      buffer = segments.pop() ?? '';
      const values: unknown[] = [];
      for (const segment of segments) {
        for (const line of segment.split('\n')) {
          if (!line.startsWith('data:')) continue;
          try {
            values.push(JSON.parse(line.slice('data:'.length).trim()));
          } catch {
            // A line the service garbled costs that line only; the stream goes on.
          }
        }
      }
      return values;
    },
  };
}

/**
 * Feeds every read of a body to the reader; `onValue` sees each event's value as soon as its event
 * is complete. The events of one read are handed over together, without yielding in between, so
 * the page can show them in one update.
 */
export async function readEventStream(body: ReadableStream<Uint8Array>, onValue: (value: unknown) => void): Promise<void> {
  const reader = createEventStreamReader();
  const source = body.getReader();
  try {
    for (;;) {
      const { done, value } = await source.read();
      if (done) return;
      for (const parsed of reader.push(value)) onValue(parsed);
    }
  } finally {
    source.releaseLock();
  }
}
