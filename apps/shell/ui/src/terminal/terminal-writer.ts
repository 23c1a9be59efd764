// Hands the session's output to the emulator. While the emulator is still parsing one write, the
// next output waits and joins the queue; a queue that holds more lines than the emulator can ever
// show again (screen plus scrollback) loses the lines that would only scroll out of reach, as
// long as dropping them cannot change what the emulator ends up showing.

export interface EmulatorTarget {
  /** Parses `data`; `done` runs once it has. */
  write(data: string, done: () => void): void;
  /** Screen rows plus scrollback: the lines the emulator keeps. */
  keptLines(): number;
  /** Whether text can be dropped now: the normal screen with no scroll region. */
  canDrop(): boolean;
}

// Printable text, tabs and line ends only: nothing in it changes the emulator's state beyond
// where the cursor is (no escape, no other C0 or C1 control, no DEL).
const PLAIN = /^[\t\n\r\x20-\x7e\u00a0-\uffff]*$/;

/**
 * The end of `data` that the emulator can still show: its last `keep` complete lines and whatever
 * follows them; what comes before goes when it is plain text. Cutting right after a line end
 * leaves the cursor at the start of a fresh line, as the dropped text would have.
 */
export function withoutScrolledAway(data: string, keep: number): string {
  let cut = data.length;
  for (let lines = 0; lines <= keep; lines++) {
    cut = data.lastIndexOf('\r\n', cut - 1);
    if (cut <= 0) return data;
  }
  const dropped = data.slice(0, cut + 2);
  return PLAIN.test(dropped) ? data.slice(cut + 2) : data;
}

export interface TerminalWriter {
  push(data: string): void;
}

export function createTerminalWriter(target: EmulatorTarget): TerminalWriter {
  let queue: string[] = [];
  let writing = false;

  function flush(): void {
    if (queue.length === 0) return;
    const joined = queue.length === 1 ? (queue[0] as string) : queue.join('');
    queue = [];
    // A keystroke's echo finds the emulator idle and goes straight through.
    const data = target.canDrop() ? withoutScrolledAway(joined, target.keptLines()) : joined;
    writing = true;
    target.write(data, () => {
      writing = false;
      flush();
    });
  }

  return {
    push(data) {
      queue.push(data);
      if (!writing) flush();
    },
  };
}
