import { describe, expect, it } from 'vitest';
import { type BundledCliStatus, logsText, passwordMode, statusLine, stripEscapes } from './terminal-text';

describe('stripEscapes', () => {
  it.each([
    ['colour', 'a\x1b[32mgreen\x1b[0m', 'agreen'],
    ['parameters and intermediates', 'x\x1b[1;2 qy\x1b[?25lz', 'xyz'],
    ['CSI without parameters', '\x1b[Hhome\x1b[K', 'home'],
    ['OSC ending in BEL', '\x1b]0;title\x07text', 'text'],
    ['OSC ending in ESC backslash', '\x1b]8;;http://x\x1b\\link', 'link'],
    ['lone ESC stays', 'a\x1bb', 'a\x1bb'],
    ['ESC at the very end stays', 'a\x1b', 'a\x1b'],
    ['unfinished CSI stays', 'a\x1b[12', 'a\x1b[12'],
    ['carriage returns and backspaces stay', 'ab\rc\bd\r\n', 'ab\rc\bd\r\n'],
    ['replacement characters from broken UTF-8 stay', 'a\uFFFDb', 'a\uFFFDb'],
  ])('%s', (_name, input, expected) => {
    expect(stripEscapes(input)).toBe(expected);
  });
});

describe('passwordMode', () => {
  it.each([
    ['prompt at the end', '$ sudo ls\n[sudo] Password: ', true],
    ['question mark, upper case', 'ENTER PASSWORD?', true],
    ['line feed after it', 'Password: \n', false],
    ['echoed line end after it', 'Password: \r\n', false],
    ['answered', 'Password: \nok\n$ ', false],
    ['no colon', 'password', false],
    ['201 characters back', `Password:${' '.repeat(192)}`, false],
    ['200 characters back', `Password:${' '.repeat(191)}`, true],
  ])('%s', (_name, output, expected) => {
    expect(passwordMode(output)).toBe(expected);
  });
});

describe('statusLine', () => {
  const base: BundledCliStatus = { version: '2.1.4', available: true, installed: false, verified: true, installedVersion: null, path: null, current: false };
  it.each<[string, Partial<BundledCliStatus>, string]>([
    ['current with a path', { installed: true, current: true, installedVersion: '2.1.4', path: '/h/tamberlyx' }, 'CLI 2.1.4 verified at /h/tamberlyx'],
    ['current without a path', { installed: true, current: true, installedVersion: '2.1.4' }, 'CLI 2.1.4 verified'],
    ['outdated', { installed: true, installedVersion: '2.0.0' }, 'CLI 2.0.0 is outdated; install 2.1.4'],
    ['installed, version unknown', { installed: true }, 'CLI unknown is outdated; install 2.1.4'],
    ['ready to install', {}, 'CLI 2.1.4 ready to install'],
    ['unverified', { verified: false }, 'Integrated CLI package unavailable or unverified'],
    ['missing', { available: false, verified: false }, 'Integrated CLI package unavailable or unverified'],
  ])('%s', (_name, change, expected) => {
    expect(statusLine({ ...base, ...change })).toBe(expected);
  });
});

it('the logs view keeps the last 4000 characters', () => {
  const output = `${'a'.repeat(10)}${'b'.repeat(4000)}`;
  expect(logsText(output)).toBe('b'.repeat(4000));
});
