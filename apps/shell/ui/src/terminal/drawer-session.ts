import { createStore } from 'zustand/vanilla';
import type { CliExit, CliOutput } from '../shell/events';
import { type BundledCliStatus, PROMPT, appendOutput, isDeployLine, passwordMode, statusLine, stripEscapes } from './terminal-text';

export type DrawerView = 'terminal' | 'deploy' | 'logs';

export interface DrawerState {
  /** The session's text without escape sequences: its last OUTPUT_LIMIT characters. */
  output: string;
  input: string;
  connected: boolean;
  status: string;
  installing: boolean;
  view: DrawerView;
}

/** What one opening of the drawer talks to; the shell's commands and events in the application. */
export interface DrawerDeps {
  isShell(): boolean;
  status(): Promise<BundledCliStatus>;
  install(): Promise<string>;
  spawn(): Promise<void>;
  isAlive(): Promise<boolean>;
  write(line: string): Promise<void>;
  writeRaw(data: string): Promise<void>;
  resize(cols: number, rows: number): Promise<void>;
  onOutput(fn: (payload: CliOutput) => void): () => void;
  onExit(fn: (payload: CliExit) => void): () => void;
  audit(action: string, detail: string): Promise<unknown>;
  /** Runs `fn` before the next frame is painted. */
  nextFrame(fn: () => void): void;
}

export const OUTSIDE_SHELL = 'Open the installed Orlaya Browser to use the local terminal.';
export const CONNECTED = `${PROMPT}System shell connected\n${PROMPT}`;
export const UNAVAILABLE = `${PROMPT}Local terminal unavailable. Reopen Orlaya and try again.\n`;
export const NOT_CONNECTED = '\nOpen the desktop terminal to run this command.\n';
export const SESSION_ENDED = `\n[session ended]\n${PROMPT}`;

/** Session output waits for the next frame to reach the model only up to this many characters. */
export const UNSETTLED_LIMIT = 1 << 20;

function errorText(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason);
}

/** The emulator's view of text that uses bare line feeds. */
function terminalLines(text: string): string {
  return text.replace(/\r?\n/g, '\r\n');
}

/**
 * One opening of the drawer: its state, its subscriptions and what it sends. `emulator` receives
 * everything the terminal view paints: the session's raw stream and the drawer's own messages.
 * The stream goes to the emulator as it comes (the emulator gathers writes until it parses
 * them, and a key's echo must not wait a frame more) and reaches the model once per frame, so a
 * flood of output changes the state once per frame, not once per event.
 */
export function createDrawerSession(deps: DrawerDeps) {
  const store = createStore<DrawerState>()(() => ({
    output: '',
    input: '',
    connected: false,
    status: 'Checking integrated CLI…',
    installing: false,
    view: 'terminal',
  }));
  const set = store.setState;
  let emulator: ((data: string) => void) | null = null;
  // What was painted before the emulator was there.
  let pending = '';
  let stops: (() => void)[] = [];
  let closed = false;
  // The session's stream painted since the model last took it, in order.
  let unsettled: string[] = [];
  let unsettledLength = 0;
  let frameAsked = false;

  function paint(data: string): void {
    if (closed) return;
    if (emulator === null) pending += data;
    else emulator(data);
  }

  /** Brings the model up to what was painted; whatever changes or reads the output comes after. */
  function settle(): void {
    if (unsettled.length === 0) return;
    const text = unsettled.length === 1 ? (unsettled[0] as string) : unsettled.join('');
    unsettled = [];
    unsettledLength = 0;
    // A long stream (a large file printed) would otherwise be kept whole and copied on reads.
    set((s) => ({ output: appendOutput(s.output, stripEscapes(text)) }));
  }

  function receive(text: string): void {
    paint(text);
    unsettled.push(text);
    unsettledLength += text.length;
    if (unsettledLength >= UNSETTLED_LIMIT) {
      settle();
    } else if (!frameAsked) {
      frameAsked = true;
      deps.nextFrame(() => {
        frameAsked = false;
        settle();
      });
    }
  }

  function append(text: string, painted: string = text): void {
    settle();
    set((s) => ({ output: appendOutput(s.output, text) }));
    paint(terminalLines(painted));
  }

  async function open(): Promise<void> {
    if (!deps.isShell()) {
      set({ output: OUTSIDE_SHELL });
      paint(terminalLines(OUTSIDE_SHELL));
      return;
    }
    stops = [
      deps.onOutput(({ text }) => receive(text)),
      deps.onExit(() => {
        set({ connected: false });
        append(SESSION_ENDED);
      }),
    ];
    try {
      const status = await deps.status();
      if (!status.current && status.available && status.verified) {
        set({ status: 'Installing verified CLI…' });
        await deps.install();
      }
    } catch (reason) {
      set({ status: errorText(reason) });
    }
    let connected = false;
    try {
      await deps.spawn();
      connected = await deps.isAlive();
    } catch {
      connected = false;
    }
    if (closed) return;
    // The connection text replaces output from before it in the model; no later frame brings it back.
    settle();
    const text = connected ? CONNECTED : UNAVAILABLE;
    set({ connected, output: text });
    paint(terminalLines(text));
    try {
      set({ status: statusLine(await deps.status()) });
    } catch {
      set({ status: 'Integrated CLI status unavailable' });
    }
  }

  async function sendLine(raw: string): Promise<void> {
    settle();
    const line = passwordMode(store.getState().output) ? raw : raw.trim();
    if (line === '') return;
    if (!store.getState().connected) {
      append(NOT_CONNECTED);
      set({ input: '' });
      return;
    }
    try {
      await deps.write(line);
      if (isDeployLine(line)) await deps.audit('cli.deploy', line);
    } catch (reason) {
      append(`[error] ${errorText(reason)}\n${PROMPT}`);
    }
    set({ input: '' });
  }

  /** Keys typed in the emulator, as they are typed. */
  async function sendKeys(data: string): Promise<void> {
    if (!store.getState().connected) return;
    try {
      await deps.writeRaw(data);
    } catch (reason) {
      // The emulator's cursor still sits on the refused line.
      append(`[error] ${errorText(reason)}\n${PROMPT}`, `\n\x1b[31m[error] ${errorText(reason)}\x1b[0m\n`);
      // The refused line was dropped by the shell; an empty line brings its own prompt back.
      await deps.writeRaw('\r').catch(() => {});
    }
  }

  async function install(): Promise<void> {
    set({ installing: true });
    try {
      set({ status: await deps.install() });
    } catch (reason) {
      set({ status: errorText(reason) });
    }
    set({ installing: false });
  }

  return {
    store,
    open,
    sendLine,
    sendKeys,
    install,
    resize: (cols: number, rows: number) => {
      if (store.getState().connected) deps.resize(cols, rows).catch(() => {});
    },
    setInput: (input: string) => set({ input }),
    setView: (view: DrawerView) => set({ view }),
    /** Where painted data goes from now on. */
    attach(write: (data: string) => void) {
      emulator = write;
      if (pending !== '') write(pending);
      pending = '';
    },
    close() {
      closed = true;
      for (const stop of stops) stop();
      stops = [];
    },
  };
}

export type DrawerSession = ReturnType<typeof createDrawerSession>;
