import assert from 'node:assert/strict';
import { it } from 'node:test';
import { DEFAULT_OMNI_OPTIONS, type StreamRecord } from '../../tools/dev-services/src/omni.ts';
import { type Browser, closeBrowser, focusElement, invoke, openBrowser, useDriver } from '../src/harness.ts';
import { useAgentService, useKeyring, waitForIdentity } from '../src/sign-in.ts';
import { waitFor } from '../src/wait.ts';
import { pressKeys, typeText } from '../src/x11.ts';

// How much time the chrome adds to a streamed answer, against the development service's own send
// times in the same run: from "Proceed" and from the first chunk's send to the first character on
// the page, and the characters per second of a long stream on the page against the service's.

const RUNS = Number(process.env['ORLAYA_BENCH_RUNS'] ?? 5);
const LONG_WORDS = Number(process.env['ORLAYA_BENCH_LONG_WORDS'] ?? 3000);
const LONG = Array.from({ length: LONG_WORDS }, (_, i) => `word${i % 97} `).join('').trimEnd();

const driver = useDriver();
useKeyring();
const streams: StreamRecord[] = [];
const service = useAgentService(() => ({
  streams,
  // Chunks go out back to back, so the page's pace is the chrome's own.
  omni: { mode: 'stream', chunkIntervalMs: 0, answer: (message) => (message.startsWith('long') ? LONG : DEFAULT_OMNI_OPTIONS.answer(message)) },
}));

interface PageTimes {
  proceedAt: number;
  /** When the page called fetch for the answer. */
  fetchAt: number;
  /** Wall-clock milliseconds of each change of the answer's length, with that length. */
  changes: Array<{ at: number; length: number }>;
  done: boolean;
}

/** Asks, waits for the dialog, then clicks "Proceed" from inside the page with the time noted. */
async function timedSearch(browser: Browser, query: string): Promise<{ page: PageTimes; sent: StreamRecord }> {
  await focusElement(browser, '.ai-search__input');
  await pressKeys('ctrl+a');
  typeText(query);
  await pressKeys('Return');
  await waitFor('the cost dialog', () => browser.session.execute<boolean>("return document.querySelector('.cost-dialog') !== null"), Boolean, { timeoutMs: 20_000 });
  await browser.session.execute(`
    const now = () => performance.timeOrigin + performance.now();
    const page = [...document.querySelectorAll('.ai-search')].find((p) => p.offsetParent !== null);
    const output = () => page.querySelector('.ai-search__output');
    const text = () => { const o = output(); return o ? [...o.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent).join('') : ''; };
    const times = (window.__benchTimes = { proceedAt: 0, fetchAt: 0, changes: [], done: false });
    if (!window.__benchFetch) {
      window.__benchFetch = window.fetch;
      window.fetch = (input, init) => {
        if (String(input).endsWith('/omni')) window.__benchTimes.fetchAt = now();
        return window.__benchFetch(input, init);
      };
    }
    let last = text().length;
    new MutationObserver(() => {
      const length = text().length;
      if (length !== last) { last = length; times.changes.push({ at: now(), length }); }
      if (times.changes.length > 0 && page.querySelector('.badge--live') === null) times.done = true;
    }).observe(page, { subtree: true, childList: true, characterData: true });
    const proceed = document.querySelector('.cost-dialog .dialog__button--primary');
    times.proceedAt = now();
    proceed.click();`);
  const page = await waitFor('the whole answer', () => browser.session.execute<PageTimes>('return window.__benchTimes'), (t) => t.done, { timeoutMs: 120_000 });
  const sent = streams.at(-1);
  assert.ok(sent !== undefined && sent.finishedAt !== null, 'the service recorded no finished stream');
  return { page, sent };
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? NaN;
const fixed = (n: number) => n.toFixed(1);

it(`assistant streaming over ${RUNS} answers and one of ${LONG.length} characters`, { timeout: 600_000 }, async () => {
  const browser = await openBrowser(driver());
  try {
    // Signed in as Pro through the stored token set, as a restart would find it.
    const tokens = service().issuer.issueFor('pro');
    const stored = await invoke(browser.session, 'secure_store_token', { token: JSON.stringify({ accessToken: tokens.access_token, refreshToken: tokens.refresh_token }) });
    assert.ok('ok' in stored, JSON.stringify(stored));
    await browser.session.execute('location.reload()');
    await waitForIdentity(browser, 'the Pro sign-in', (v) => v.hydrated && v.account === 'pro@tamberlyx.localhost');

    const fromProceed: number[] = [];
    const toFetch: number[] = [];
    const toRequest: number[] = [];
    const inService: number[] = [];
    const fromSend: number[] = [];
    for (let run = 0; run < RUNS; run += 1) {
      const { page, sent } = await timedSearch(browser, `first character ${run}`);
      const first = page.changes[0]!.at;
      fromProceed.push(first - page.proceedAt);
      toFetch.push(page.fetchAt - page.proceedAt);
      toRequest.push(sent.receivedAt - page.fetchAt);
      inService.push(sent.chunks[0]!.at - sent.receivedAt);
      fromSend.push(first - sent.chunks[0]!.at);
    }
    console.log(
      `assistant/first_char runs=${RUNS} proceed_to_page_ms=${fixed(median(fromProceed))} = proceed_to_fetch_ms=${fixed(median(toFetch))}` +
        ` + fetch_to_request_received_ms=${fixed(median(toRequest))}` +
        ` + service_ms=${fixed(median(inService))} + service_send_to_page_ms=${fixed(median(fromSend))}` +
        ` (send to page min ${fixed(Math.min(...fromSend))}, max ${fixed(Math.max(...fromSend))}; budget 20)`,
    );

    const { page, sent } = await timedSearch(browser, 'long answer');
    const characters = page.changes.at(-1)!.length;
    assert.equal(characters, LONG.length);
    const pageSeconds = (page.changes.at(-1)!.at - page.changes[0]!.at) / 1000;
    const sendSeconds = (sent.chunks.at(-1)!.at - sent.chunks[0]!.at) / 1000;
    const pageRate = characters / pageSeconds;
    const sendRate = characters / sendSeconds;
    console.log(
      `assistant/long_stream characters=${characters} chunks=${sent.chunks.length} page_chars_per_s=${pageRate.toFixed(0)} ` +
        `service_chars_per_s=${sendRate.toFixed(0)} ratio=${(pageRate / sendRate).toFixed(2)} ` +
        `last_chunk_to_page_ms=${fixed(page.changes.at(-1)!.at - sent.chunks.at(-1)!.at)} page_updates=${page.changes.length}`,
    );
  } finally {
    await closeBrowser(browser);
  }
});
