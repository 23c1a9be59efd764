import { FitAddon } from '@xterm/addon-fit';
import { Terminal } from '@xterm/xterm';
import '@xterm/xterm/css/xterm.css';
import { useEffect, useMemo, useRef } from 'preact/hooks';
import { isShell } from '../shell/bridge';
import { bundledCliStatus, cliIsAlive, cliResize, cliSpawn, cliWrite, cliWriteRaw, installBundledCli } from '../shell/commands';
import { listen } from '../shell/events';
import { appendAudit } from '../state/named-stores';
import { useSelect, useStores } from '../state/stores-context';
import { type DrawerDeps, type DrawerSession, type DrawerView, createDrawerSession } from './drawer-session';
import { logsText, passwordMode } from './terminal-text';
import { createTerminalWriter } from './terminal-writer';

const SCROLLBACK = 5000;

const SHELL_DEPS: DrawerDeps = {
  isShell,
  status: bundledCliStatus,
  install: installBundledCli,
  spawn: cliSpawn,
  isAlive: cliIsAlive,
  write: cliWrite,
  writeRaw: cliWriteRaw,
  resize: cliResize,
  onOutput: (fn) => listen('cli://output', fn),
  onExit: (fn) => listen('cli://exit', fn),
  audit: appendAudit,
  nextFrame: (fn) => void requestAnimationFrame(() => fn()),
};

const VIEWS: readonly [DrawerView, string][] = [
  ['terminal', 'Terminal'],
  ['deploy', 'Deploy'],
  ['logs', 'Logs'],
];

function report(label: string): (reason: unknown) => void {
  return (reason) => console.error(`[terminal] ${label} failed:`, reason);
}

/** The emulator: paints the session's raw stream and sends keys as they are typed. */
function Emulator({ session, visible }: { session: DrawerSession; visible: boolean }) {
  const host = useRef<HTMLDivElement>(null);
  const fitRef = useRef<FitAddon | null>(null);
  useEffect(() => {
    const element = host.current;
    if (element === null) return;
    const term = new Terminal({
      fontFamily: "'JetBrains Mono', ui-monospace, 'DejaVu Sans Mono', monospace",
      fontSize: 12,
      cursorBlink: true,
      scrollback: SCROLLBACK,
      theme: { background: '#070b14', foreground: '#e8eeff' },
    });
    const fit = new FitAddon();
    fitRef.current = fit;
    term.loadAddon(fit);
    // F12 belongs to the window: it closes the drawer.
    term.attachCustomKeyEventHandler((event) => event.key !== 'F12');
    term.open(element);
    const refit = () => {
      // A hidden view has no size to fit to.
      if (element.clientWidth > 0 && element.clientHeight > 0) fit.fit();
    };
    refit();
    // Text may be dropped only while scrolling is plain: a scroll region keeps lines in place.
    let scrollRegion = false;
    const region = term.parser.registerCsiHandler({ final: 'r' }, (params) => {
      const top = Number(params[0] ?? 0);
      const bottom = Number(params[1] ?? 0);
      scrollRegion = top > 1 || (bottom !== 0 && bottom < term.rows);
      return false;
    });
    const reset = term.parser.registerEscHandler({ final: 'c' }, () => {
      scrollRegion = false;
      return false;
    });
    const writer = createTerminalWriter({
      write: (data, done) => term.write(data, done),
      keptLines: () => term.rows + SCROLLBACK,
      canDrop: () => term.buffer.active.type === 'normal' && !scrollRegion,
    });
    session.attach(writer.push);
    const keys = term.onData((data) => void session.sendKeys(data).catch(report('sending keys')));
    const sized = term.onResize(({ cols, rows }) => session.resize(cols, rows));
    // Once connected, the session learns the size the emulator already has.
    const connected = session.store.subscribe((s, before) => {
      if (s.connected && !before.connected) session.resize(term.cols, term.rows);
    });
    const observer = new ResizeObserver(refit);
    observer.observe(element);
    return () => {
      observer.disconnect();
      connected();
      keys.dispose();
      sized.dispose();
      session.attach(() => {});
      region.dispose();
      reset.dispose();
      term.dispose();
      fitRef.current = null;
    };
  }, [session]);
  useEffect(() => {
    const element = host.current;
    if (visible && element !== null && element.clientWidth > 0) fitRef.current?.fit();
  }, [visible]);
  return <div class="terminal-drawer__emulator" ref={host} data-testid="terminal-emulator" />;
}

/** The end of the output without escape sequences; only this view re-renders as output arrives. */
function Logs({ session }: { session: DrawerSession }) {
  const text = useSelect(session.store, (s) => logsText(s.output));
  return (
    <div class="terminal-drawer__view terminal-drawer__logs">
      <p>CLI output streams here when the sidecar is connected.</p>
      <pre class="terminal-drawer__log" data-testid="terminal-logs">
        {text}
      </pre>
    </div>
  );
}

function DrawerBody() {
  const session = useMemo(() => createDrawerSession(SHELL_DEPS), []);
  useEffect(() => {
    session.open().catch(report('opening'));
    return () => session.close();
  }, [session]);
  // Each a slice of its own, so that output streaming by re-renders nothing here.
  const view = useSelect(session.store, (s) => s.view);
  const input = useSelect(session.store, (s) => s.input);
  const connected = useSelect(session.store, (s) => s.connected);
  const status = useSelect(session.store, (s) => s.status);
  const installing = useSelect(session.store, (s) => s.installing);
  const secret = useSelect(session.store, (s) => passwordMode(s.output));
  const inputProps = {
    class: 'terminal-drawer__input',
    value: input,
    autocomplete: 'off',
    spellcheck: false,
    'aria-label': 'Terminal input',
    onInput: (event: Event) => session.setInput((event.currentTarget as HTMLInputElement).value),
  };
  const send = (line: string) => void session.sendLine(line).catch(report('sending a line'));
  return (
    <section class="terminal-drawer" aria-label="DevTools">
      <div class="terminal-drawer__tabs" role="tablist">
        {VIEWS.map(([tab, label]) => (
          <button key={tab} type="button" role="tab" aria-selected={view === tab} class={`terminal-drawer__tab${view === tab ? ' is-active' : ''}`} onClick={() => session.setView(tab)}>
            {label}
          </button>
        ))}
      </div>
      <div class="terminal-drawer__view" hidden={view !== 'terminal'}>
        <Emulator session={session} visible={view === 'terminal'} />
        <form
          class="terminal-drawer__input-row"
          onSubmit={(event) => {
            event.preventDefault();
            send(input);
          }}
        >
          {secret ? <input type="password" placeholder="Password" {...inputProps} /> : <input type="text" placeholder="tamberlyx --help" {...inputProps} />}
          <button type="button" class="terminal-drawer__button" onClick={() => send('tamberlyx --help')}>
            Help
          </button>
          <button type="submit" class="terminal-drawer__button">
            Run
          </button>
        </form>
      </div>
      {view === 'deploy' && (
        <div class="terminal-drawer__view terminal-drawer__deploy">
          <p>
            Install the verified CLI, then run <code>tamberlyx login</code> and <code>tamberlyx agent</code> in Terminal.
          </p>
          <p class="terminal-drawer__status">{status}</p>
          <div class="terminal-drawer__actions">
            <button type="button" class="terminal-drawer__button" disabled={installing} onClick={() => void session.install().catch(report('installing'))}>
              {installing ? 'Installing…' : 'Install integrated CLI'}
            </button>
            <button type="button" class="terminal-drawer__button" onClick={() => send('tamberlyx --help')}>
              CLI commands
            </button>
          </div>
        </div>
      )}
      {view === 'logs' && <Logs session={session} />}
      <footer class="terminal-drawer__footer">F12 DevTools — {connected ? 'live PTY' : 'unavailable'}</footer>
    </section>
  );
}

/** The drawer across the bottom of the window; each opening starts afresh. */
export function TerminalDrawer() {
  const { panels } = useStores();
  const open = useSelect(panels, (p) => p.devToolsOpen);
  return open ? <DrawerBody /> : null;
}
