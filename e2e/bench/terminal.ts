import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { type Browser, clickElement, closeBrowser, invoke, openBrowser, useDriver } from '../src/harness.ts';
import { useAgentService, useKeyring, waitForIdentity } from '../src/sign-in.ts';
import { waitFor } from '../src/wait.ts';
import { pressKeys } from '../src/x11.ts';

// The terminal drawer against a bare pseudo-terminal in the same run: `cat` of a large file from
// the session to the emulator on the screen, and a key from the keyboard to its echo painted.

const MEGABYTES = Number(process.env['ORLAYA_BENCH_TERMINAL_MB'] ?? 20);
// Rounds of the pair (bare pseudo-terminal, then the drawer), so that one slow moment on a busy
// machine does not decide the ratio: the median round does.
const ROUNDS = Number(process.env['ORLAYA_BENCH_TERMINAL_ROUNDS'] ?? 5);
const KEYS = 'abcdefghijklmnopqrstuvwxyzabcdefghijklmn';
const BASELINE = fileURLToPath(new URL('./pty-baseline.py', import.meta.url));

const driver = useDriver();
useKeyring();
const service = useAgentService(() => ({}));

/** Printable lines of 100 bytes, so the emulator scrolls as it would through a log. */
function writeBenchFile(path: string): number {
  const line = (i: number) => `${String(i).padStart(8, '0')} ${'the quick brown fox jumps over the lazy dog '.repeat(3).slice(0, 90)}\n`;
  const lines = Math.round((MEGABYTES * 1024 * 1024) / 100);
  const chunks: string[] = [];
  for (let i = 0; i < lines; i++) chunks.push(line(i));
  const text = chunks.join('');
  writeFileSync(path, text);
  return text.length;
}

function baseline<T>(mode: 'cat' | 'echo', argument: string): T {
  return JSON.parse(execFileSync('python3', [BASELINE, mode, argument], { encoding: 'utf8', timeout: 120_000 })) as T;
}

// Watches the emulator's rows from the page: the time of the first frame in which a row shows
// the text wanted.
const WATCH_ROWS = `
window.__benchRows = () => [...document.querySelectorAll('.terminal-drawer .xterm-rows > div')]
  .map((row) => row.textContent.replace(/\\u00a0/g, ' '));
window.__benchPainted = (test, done) => {
  const frame = (at) => (test(window.__benchRows()) ? done(at) : requestAnimationFrame(frame));
  requestAnimationFrame(frame);
};`;

interface CatRun {
  startedAt: number;
  paintedAt: number | null;
  /** Output events that reached the page until the end was painted. */
  events: number;
  /** When the last of them arrived: the rest of the time is the emulator's. */
  lastEventAt: number;
}

async function catToScreen(browser: Browser, file: string, round: number): Promise<{ seconds: number; events: number; arrivedSeconds: number }> {
  // The marker is computed by the shell, so the echoed command line cannot match it; each round
  // has its own, so an earlier round's still on the screen cannot either.
  const command = `cat ${file}; echo BENCH-$((${round}000+42))-END\r`;
  await browser.session.execute(
    `const [command, marker] = arguments;
     const run = (window.__benchCat = { startedAt: performance.now(), paintedAt: null, events: 0, lastEventAt: 0 });
     const counting = window.__ORLAYA__.listen('cli://output', () => { run.events += 1; run.lastEventAt = performance.now(); });
     window.__benchPainted((rows) => rows.some((row) => row.startsWith(marker)), (at) => { run.paintedAt = at; counting(); });
     window.__ORLAYA__.invoke('cli_write_raw', { data: command });`,
    [command, `BENCH-${round}042-END`],
  );
  const run = await waitFor('the end of the cat on the screen', () => browser.session.execute<CatRun>('return window.__benchCat'), (r) => r.paintedAt !== null, {
    timeoutMs: 600_000,
    intervalMs: 250,
  });
  return { seconds: ((run.paintedAt as number) - run.startedAt) / 1000, events: run.events, arrivedSeconds: (run.lastEventAt - run.startedAt) / 1000 };
}

/** From each key's arrival in the page to the first frame that shows its echo. */
async function echoLatencies(browser: Browser): Promise<number[]> {
  await clickElement(browser, '.terminal-drawer__emulator');
  await browser.session.execute(`
    const state = (window.__benchEcho = { typed: '', samples: [] });
    // The shell's prompt is on the last row with text, and the typed keys extend it.
    const promptRow = (rows) => rows.filter((row) => row.trim() !== '').at(-1) ?? '';
    document.addEventListener('keydown', (event) => {
      if (event.key.length !== 1) return;
      state.typed += event.key;
      const expected = state.typed;
      const at = performance.now();
      window.__benchPainted((rows) => promptRow(rows).trimEnd().endsWith(expected), (painted) => state.samples.push(painted - at));
    }, true);`);
  for (let i = 0; i < KEYS.length; i++) {
    await pressKeys(KEYS[i] as string);
    await waitFor(`the echo of key ${i + 1}`, () => browser.session.execute<number>('return window.__benchEcho.samples.length'), (n) => n === i + 1, {
      intervalMs: 20,
    });
  }
  const samples = await browser.session.execute<number[]>('return window.__benchEcho.samples');
  await pressKeys('ctrl+u');
  return samples;
}

const sorted = (values: number[]) => [...values].sort((a, b) => a - b);
const percentile = (values: number[], p: number) => sorted(values)[Math.min(values.length - 1, Math.floor(values.length * p))] ?? NaN;

it(`terminal: cat of ${MEGABYTES} MB to the screen and key echo, against a bare pseudo-terminal`, { timeout: 900_000 }, async () => {
  const work = mkdtempSync(join(tmpdir(), 'orlaya-terminal-bench-'));
  const browser = await openBrowser(driver());
  try {
    const file = join(work, 'bench.txt');
    const bytes = writeBenchFile(file);
    const megabytes = bytes / (1024 * 1024);

    const tokens = service().issuer.issueFor('pro');
    const stored = await invoke(browser.session, 'secure_store_token', { token: JSON.stringify({ accessToken: tokens.access_token, refreshToken: tokens.refresh_token }) });
    assert.ok('ok' in stored, JSON.stringify(stored));
    await browser.session.execute('location.reload()');
    await waitForIdentity(browser, 'the Pro sign-in', (v) => v.hydrated && v.account === 'pro@tamberlyx.localhost');
    await clickElement(browser, '.content-area');
    await pressKeys('F12');
    await waitFor(
      'the connected terminal',
      () => browser.session.execute<string>("return document.querySelector('.terminal-drawer__footer')?.textContent ?? ''"),
      (footer) => footer === 'F12 DevTools — live PTY',
      { timeoutMs: 60_000 },
    );
    await browser.session.execute(WATCH_ROWS);

    const ratios: number[] = [];
    const screenTimes: number[] = [];
    const bareTimes: number[] = [];
    for (let round = 1; round <= ROUNDS; round++) {
      const pty = baseline<{ bytes: number; seconds: number }>('cat', file);
      const { seconds: screenSeconds, events, arrivedSeconds } = await catToScreen(browser, file, round);
      const ptyRate = megabytes / pty.seconds;
      const screenRate = megabytes / screenSeconds;
      ratios.push(screenRate / ptyRate);
      screenTimes.push(screenSeconds);
      bareTimes.push(pty.seconds);
      console.log(
        `terminal/cat round=${round} file_mb=${megabytes.toFixed(1)} output_events=${events} arrived_s=${arrivedSeconds.toFixed(2)} screen_s=${screenSeconds.toFixed(2)} ` +
          `screen_mb_per_s=${screenRate.toFixed(1)} bare_pty_s=${pty.seconds.toFixed(3)} bare_pty_mb_per_s=${ptyRate.toFixed(1)} ratio=${(screenRate / ptyRate).toFixed(3)}`,
      );
    }
    // Each side's own noise taken out first: the median drawer time against the median bare time.
    const medianScreen = percentile(screenTimes, 0.5);
    const medianBare = percentile(bareTimes, 0.5);
    console.log(
      `terminal/cat rounds=${ROUNDS} median_screen_mb_per_s=${(megabytes / medianScreen).toFixed(1)} median_bare_pty_mb_per_s=${(megabytes / medianBare).toFixed(1)} ` +
        `ratio_of_medians=${(medianBare / medianScreen).toFixed(3)} round_ratios_median=${percentile(ratios, 0.5).toFixed(3)} min=${Math.min(...ratios).toFixed(3)} max=${Math.max(...ratios).toFixed(3)}`,
    );

    const echo = await echoLatencies(browser);
    const bare = baseline<{ echo_ms: number[] }>('echo', KEYS).echo_ms;
    const fixed = (n: number) => n.toFixed(1);
    console.log(
      `terminal/key_echo keys=${echo.length} median_ms=${fixed(percentile(echo, 0.5))} p95_ms=${fixed(percentile(echo, 0.95))} max_ms=${fixed(Math.max(...echo))} ` +
        `bare_pty_median_ms=${percentile(bare, 0.5).toFixed(3)} bare_pty_p95_ms=${percentile(bare, 0.95).toFixed(3)}`,
    );
  } finally {
    await closeBrowser(browser);
    rmSync(work, { recursive: true, force: true });
  }
});
