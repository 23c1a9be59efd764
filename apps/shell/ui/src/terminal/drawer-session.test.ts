import { describe, expect, it } from 'vitest';
import type { CliExit, CliOutput } from '../shell/events';
import { CONNECTED, type DrawerDeps, NOT_CONNECTED, OUTSIDE_SHELL, SESSION_ENDED, UNAVAILABLE, UNSETTLED_LIMIT, createDrawerSession } from './drawer-session';
import { type BundledCliStatus, OUTPUT_LIMIT, PROMPT, logsText, passwordMode } from './terminal-text';

const READY: BundledCliStatus = { version: '2.1.4', available: true, installed: false, verified: true, installedVersion: null, path: null, current: false };
const CURRENT: BundledCliStatus = { ...READY, installed: true, current: true, installedVersion: '2.1.4', path: '/home/u/cli/tamberlyx' };
const BLOCKED = 'Command blocked by Tamberlyx sandbox policy';

/** A native side in memory: every call is recorded in order; answers can be replaced. */
function fakeShell(change: Partial<DrawerDeps> = {}) {
  const calls: string[] = [];
  const audits: [string, string][] = [];
  let installed = false;
  let output: ((p: CliOutput) => void) | null = null;
  let exit: ((p: CliExit) => void) | null = null;
  let frames: (() => void)[] = [];
  const deps: DrawerDeps = {
    isShell: () => true,
    status: async () => {
      calls.push('status');
      return installed ? CURRENT : READY;
    },
    install: async () => {
      calls.push('install');
      installed = true;
      return 'Installed';
    },
    spawn: async () => void calls.push('spawn'),
    isAlive: async () => (calls.push('alive'), true),
    write: async (line) => {
      if (line.toLowerCase().includes('rm -rf /')) throw new Error(BLOCKED);
      calls.push(`write:${line}`);
    },
    writeRaw: async (data) => {
      if (data.includes('rm -rf /')) throw new Error(BLOCKED);
      calls.push(`raw:${JSON.stringify(data)}`);
    },
    resize: async (cols, rows) => void calls.push(`resize:${cols}x${rows}`),
    onOutput: (fn) => {
      output = fn;
      return () => (output = null);
    },
    onExit: (fn) => {
      exit = fn;
      return () => (exit = null);
    },
    audit: async (action, detail) => void audits.push([action, detail]),
    nextFrame: (fn) => void frames.push(fn),
    ...change,
  };
  const frame = () => {
    const due = frames;
    frames = [];
    for (const fn of due) fn();
  };
  /** Events delivered between two frames. */
  const deliver = (...texts: string[]) => {
    for (const text of texts) output?.({ text });
  };
  return {
    deps,
    calls,
    audits,
    deliver,
    frame,
    framesAsked: () => frames.length,
    /** One event, then a frame. */
    output: (text: string) => {
      deliver(text);
      frame();
    },
    exit: () => exit?.({ code: 0 }),
    subscribed: () => output !== null && exit !== null,
  };
}

async function opened(change: Partial<DrawerDeps> = {}) {
  const shell = fakeShell(change);
  const session = createDrawerSession(shell.deps);
  const painted: string[] = [];
  session.attach((data) => painted.push(data));
  await session.open();
  return { ...shell, session, state: () => session.store.getState(), painted };
}

describe('opening the drawer', () => {
  it('installs a verified tool before connecting, then reads the status again', async () => {
    const d = await opened();
    expect(d.calls).toEqual(['status', 'install', 'spawn', 'alive', 'status']);
    expect(d.state()).toMatchObject({ connected: true, output: CONNECTED, status: 'CLI 2.1.4 verified at /home/u/cli/tamberlyx' });
  });

  it('outside the shell shows where to go and does nothing else', async () => {
    const d = await opened({ isShell: () => false });
    expect(d.calls).toEqual([]);
    expect(d.state().output).toBe(OUTSIDE_SHELL);
    expect(d.subscribed()).toBe(false);
  });

  it.each<[string, Partial<DrawerDeps>, string, string]>([
    ['spawn fails', { spawn: () => Promise.reject(new Error('no pty')) }, UNAVAILABLE, 'CLI 2.1.4 verified at /home/u/cli/tamberlyx'],
    ['shell ended at once', { isAlive: async () => false }, UNAVAILABLE, 'CLI 2.1.4 verified at /home/u/cli/tamberlyx'],
    ['archive fails verification', { install: () => Promise.reject(new Error('Bundled CLI or Node runtime checksum mismatch.')) }, CONNECTED, 'CLI 2.1.4 ready to install'],
    ['status unreadable', { status: () => Promise.reject(new Error('x')) }, CONNECTED, 'Integrated CLI status unavailable'],
  ])('%s: shown as text', async (_name, change, output, status) => {
    const d = await opened(change);
    expect(d.state().output).toBe(output);
    expect(d.state().status).toBe(status);
  });

  it('output arriving before the connection text is overwritten by it', async () => {
    const shell = fakeShell();
    const session = createDrawerSession({ ...shell.deps, spawn: async () => shell.output('early') });
    await session.open();
    expect(session.store.getState().output).toBe(CONNECTED);
  });
});

describe('the session stream', () => {
  it('keeps the raw stream for the emulator and the text without escapes for the model', async () => {
    const d = await opened();
    d.output('\x1b[32mgreen\x1b[0m\r\n');
    d.output('\x1b]0;t\x07Password: ');
    expect(d.state().output).toBe(`${CONNECTED}green\r\nPassword: `);
    expect(d.painted.slice(-2)).toEqual(['\x1b[32mgreen\x1b[0m\r\n', '\x1b]0;t\x07Password: ']);
  });

  it('a long stream keeps only the end of the text, which still drives the password prompt and the logs', async () => {
    const d = await opened();
    const line = `${'x'.repeat(99)}\n`;
    for (let i = 0; i < 2000; i++) d.output(line);
    d.output('\x1b[1mPassword: ');
    const { output } = d.state();
    expect(output.length).toBe(OUTPUT_LIMIT);
    expect(output.endsWith(`${line}Password: `)).toBe(true);
    expect(passwordMode(output)).toBe(true);
    expect(logsText(output)).toBe(`${line.repeat(40)}Password: `.slice(-4000));
    // The emulator still gets every byte.
    expect(d.painted.slice(1).join('').length).toBe(2000 * line.length + '\x1b[1mPassword: '.length);
  });

  it('the end of the session disconnects; a line typed then is not sent', async () => {
    const d = await opened();
    d.exit();
    expect(d.state().connected).toBe(false);
    expect(d.state().output).toBe(CONNECTED + SESSION_ENDED);
    await d.session.sendLine('ls');
    expect(d.state().output.endsWith(NOT_CONNECTED)).toBe(true);
    expect(d.calls.filter((c) => c.startsWith('write'))).toEqual([]);
  });

  it('closing ends both subscriptions and painting', async () => {
    const d = await opened();
    d.session.close();
    expect(d.subscribed()).toBe(false);
    const painted = d.painted.length;
    d.output('late');
    expect(d.painted).toHaveLength(painted);
  });

  it('what is painted before the emulator is attached reaches it on attaching', async () => {
    const shell = fakeShell();
    const session = createDrawerSession(shell.deps);
    await session.open();
    shell.output('x');
    const painted: string[] = [];
    session.attach((data) => painted.push(data));
    expect(painted.join('')).toBe(`${CONNECTED.replace(/\n/g, '\r\n')}x`);
  });
});

describe('the model follows the stream once per frame', () => {
  it('events between two frames are painted as they come and change the model once', async () => {
    const d = await opened();
    const before = d.painted.length;
    let changes = 0;
    d.session.store.subscribe(() => changes++);
    // A colour sequence cut between two events is still removed from the model.
    const events = ['\x1b[32mgr', 'een\x1b[', '0m\r\n', 'b\u00fc'];
    d.deliver(...events);
    expect(d.painted.slice(before)).toEqual(events);
    expect(d.state().output).toBe(CONNECTED);
    expect(d.framesAsked()).toBe(1);
    d.frame();
    expect(d.state().output).toBe(`${CONNECTED}green\r\nb\u00fc`);
    expect(changes).toBe(1);
    d.deliver('next');
    expect(d.framesAsked()).toBe(1);
  });

  it.each<[string, (d: Awaited<ReturnType<typeof opened>>) => Promise<void>, string]>([
    ['the end of the session', async (d) => d.exit(), SESSION_ENDED],
    ['a refused line', (d) => d.session.sendLine('rm -rf /'), `[error] ${BLOCKED}\n${PROMPT}`],
  ])('output not yet in the model comes before %s', async (_name, act, message) => {
    const d = await opened();
    d.output('one ');
    d.deliver('two ', 'three');
    await act(d);
    d.frame();
    expect(d.state().output).toBe(`${CONNECTED}one two three${message}`);
    expect(d.painted.slice(1).join('')).toBe(`one two three${message.replace(/\n/g, '\r\n')}`);
  });

  it('one frame of a flood keeps only the end of the text and paints every character', async () => {
    const d = await opened();
    const before = d.painted.length;
    const line = `${'y'.repeat(98)}\r\n`;
    const lines = Math.ceil((3 * OUTPUT_LIMIT) / line.length);
    d.deliver(...Array.from({ length: lines }, () => line), '\x1b[1mPassword: ');
    d.frame();
    expect(d.state().output).toBe(`${line.repeat(lines)}Password: `.slice(-OUTPUT_LIMIT));
    expect(passwordMode(d.state().output)).toBe(true);
    expect(d.painted.slice(before).join('')).toBe(`${line.repeat(lines)}\x1b[1mPassword: `);
  });

  it('without frames the model still follows a long stream', async () => {
    const d = await opened();
    const chunk = 'z'.repeat(64 * 1024);
    const chunks = UNSETTLED_LIMIT / chunk.length;
    d.deliver(...Array.from({ length: chunks - 1 }, () => chunk));
    expect(d.state().output).toBe(CONNECTED);
    d.deliver(chunk);
    expect(d.state().output).toBe('z'.repeat(OUTPUT_LIMIT));
  });

  it('a password prompt not yet in the model already keeps the line untrimmed', async () => {
    const d = await opened();
    d.deliver('[sudo] password for u: ');
    await d.session.sendLine('  secret ');
    expect(d.calls.at(-1)).toBe('write:  secret ');
  });
});

describe('sending lines', () => {
  it.each<[string, string, string | null, [string, string][]]>([
    ['trimmed', '  ls -la  ', 'write:ls -la', []],
    ['blank does nothing', '   ', null, []],
    ['tbx deploy is audited once', 'tbx deploy --prod', 'write:tbx deploy --prod', [['cli.deploy', 'tbx deploy --prod']]],
    ['zolt deploy is audited', ' zolt deploy', 'write:zolt deploy', [['cli.deploy', 'zolt deploy']]],
    ['deploy not at the start', 'echo tbx deploy', 'write:echo tbx deploy', []],
  ])('%s', async (_name, line, sent, audits) => {
    const d = await opened();
    const before = d.calls.length;
    d.session.setInput(line);
    await d.session.sendLine(line);
    expect(d.calls.slice(before)).toEqual(sent === null ? [] : [sent]);
    expect(d.audits).toEqual(audits);
  });

  it('in password mode the line goes untrimmed', async () => {
    const d = await opened();
    d.output('[sudo] password for u: ');
    await d.session.sendLine('  secret ');
    expect(d.calls.at(-1)).toBe('write:  secret ');
  });

  it('a refused line shows the error and a new prompt and stays connected', async () => {
    const d = await opened();
    d.session.setInput('rm -rf /');
    await d.session.sendLine('rm -rf /');
    expect(d.state().output.endsWith(`[error] ${BLOCKED}\n${PROMPT}`)).toBe(true);
    expect(d.state()).toMatchObject({ connected: true, input: '' });
  });

  it('keys go raw; a refused line is shown and a fresh prompt asked for', async () => {
    const d = await opened();
    await d.session.sendKeys('l');
    await d.session.sendKeys('rm -rf /\r');
    expect(d.calls.slice(-2)).toEqual(['raw:"l"', 'raw:"\\r"']);
    expect(d.state().output.endsWith(`[error] ${BLOCKED}\n${PROMPT}`)).toBe(true);
    expect(d.painted.at(-1)).toContain(`[error] ${BLOCKED}`);
    d.session.resize(90, 9);
    expect(d.calls.at(-1)).toBe('resize:90x9');
  });
});

it('installing from the Deploy view shows the message or the error', async () => {
  const d = await opened({ install: () => Promise.reject(new Error('Bundled Tamberlyx CLI checksum verification failed.')) });
  const installing = d.session.install();
  expect(d.state().installing).toBe(true);
  await installing;
  expect(d.state()).toMatchObject({ installing: false, status: 'Bundled Tamberlyx CLI checksum verification failed.' });
});
