import { describe, expect, it } from 'vitest';
import { createEventStreamReader, readEventStream } from './event-stream';
import { eventStreamResponse } from './fake-agent-service';

const bytes = (text: string) => new TextEncoder().encode(text);

/** Feeds the reads one by one and records, per read, the values it completed. */
function feed(reads: Array<string | Uint8Array>): unknown[][] {
  const reader = createEventStreamReader();
  return reads.map((r) => reader.push(typeof r === 'string' ? bytes(r) : r));
}

describe('event-stream reader', () => {
  it('joins an event cut inside its "data:" line and inside a character', () => {
    const whole = bytes('data: {"type":"chunk","text":"für"}\n\n');
    const umlaut = whole.indexOf(0xc3);
    expect(feed([whole.slice(0, 10), whole.slice(10, umlaut + 1), whole.slice(umlaut + 1)])).toEqual([[], [], [{ type: 'chunk', text: 'für' }]]);
  });

  it.each([
    ['an unparsable data line is skipped, the rest of its event kept', ['data: {oops\ndata: {"n":1}\n\n'], [[{ n: 1 }]]],
    ['lines that are not data are ignored', ['event: x\nid: 3\n: comment\ndata:{"n":1}\n\n'], [[{ n: 1 }]]],
    ['several events in one read, in order', ['data: 1\n\ndata: 2\n\ndata: 3'], [[1, 2]]],
    ['the blank line may arrive in the next read', ['data: 1\n', '\n'], [[], [1]]],
    ['an event still open at the end is never delivered', ['data: 1\n\ndata: {"cut":'], [[1]]],
  ] as const)('%s', (_name, reads, expected) => {
    expect(feed([...reads])).toEqual(expected);
  });

  it('delivers each event while the body is still arriving, and drops an unfinished one at the end', async () => {
    const seen: unknown[] = [];
    await readEventStream(eventStreamResponse(['data: "a"\n\nda', 'ta: "b"\n\n', 'data: "unfinished"']).body!, (v) => void seen.push(v));
    expect(seen).toEqual(['a', 'b']);
  });
});
