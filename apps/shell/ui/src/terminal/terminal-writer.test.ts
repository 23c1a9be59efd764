import { describe, expect, it } from 'vitest';
import { type EmulatorTarget, createTerminalWriter, withoutScrolledAway } from './terminal-writer';

const lines = (from: number, count: number): string => Array.from({ length: count }, (_, i) => `line ${from + i}\r\n`).join('');

describe('dropping what would scroll out of reach', () => {
  it.each([
    ['keeps the last lines of plain output', lines(0, 10), 3, lines(7, 3)],
    ['keeps a partial last line with them', `${lines(0, 10)}prompt$ `, 3, `${lines(7, 3)}prompt$ `],
    ['keeps everything when there are not enough lines', lines(0, 3), 3, lines(0, 3)],
    ['keeps everything when an escape would be dropped', `\x1b[31m${lines(0, 10)}`, 3, `\x1b[31m${lines(0, 10)}`],
    ['keeps everything when a C1 control would be dropped', `\u009b2J${lines(0, 10)}`, 3, `\u009b2J${lines(0, 10)}`],
    ['drops plain text before an escape that stays', `${lines(0, 10)}\x1b[32mgreen\r\n`, 3, `${lines(8, 2)}\x1b[32mgreen\r\n`],
    ['treats a bare line feed as part of a line', `a\nb\n${lines(0, 4)}`, 2, lines(2, 2)],
    ['keeps wide characters whole', `${'日本語\r\n'.repeat(5)}end`, 2, '日本語\r\n日本語\r\nend'],
  ])('%s', (_name, data, keep, expected) => {
    expect(withoutScrolledAway(data, keep)).toBe(expected);
  });
});

/** An emulator whose parsing finishes only when the test says so. */
function slowEmulator(canDrop = true): EmulatorTarget & { written: string[]; finish(): void } {
  const pending: Array<() => void> = [];
  const emulator = {
    written: [] as string[],
    write(data: string, done: () => void) {
      emulator.written.push(data);
      pending.push(done);
    },
    keptLines: () => 4,
    canDrop: () => canDrop,
    finish() {
      pending.shift()?.();
    },
  };
  return emulator;
}

describe('writing to an emulator that parses slower than output arrives', () => {
  it('writes at once while idle, and joins what arrives meanwhile into one write, in order', () => {
    const emulator = slowEmulator();
    const writer = createTerminalWriter(emulator);
    writer.push('a');
    expect(emulator.written).toEqual(['a']);
    writer.push('b');
    writer.push('c');
    expect(emulator.written).toEqual(['a']);
    emulator.finish();
    expect(emulator.written).toEqual(['a', 'bc']);
    emulator.finish();
    writer.push('d');
    expect(emulator.written).toEqual(['a', 'bc', 'd']);
  });

  it('drops the lines of a flood that the emulator would no longer keep, unless it may not', () => {
    for (const canDrop of [true, false]) {
      const emulator = slowEmulator(canDrop);
      const writer = createTerminalWriter(emulator);
      writer.push('$ cat big\r\n');
      for (let i = 0; i < 100; i += 10) writer.push(lines(i, 10));
      emulator.finish();
      expect(emulator.written[1]).toBe(canDrop ? lines(96, 4) : lines(0, 100));
    }
  });
});
