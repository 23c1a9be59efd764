import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { DEFAULT_OMNI_OPTIONS, type StreamRecord } from '../../tools/dev-services/src/omni.ts';
import { enterAddress } from '../src/address-field.ts';
import { type Browser, clickElement, focusElement, withBrowser, useDriver } from '../src/harness.ts';
import { startServer } from '../src/servers.ts';
import { screenshotRoot, signIn, useAgentService, useKeyring, waitForIdentity } from '../src/sign-in.ts';
import { waitFor } from '../src/wait.ts';
import { pressKeys, typeText } from '../src/x11.ts';

// The assistant as a user meets it: the search page, the cost dialog, the streamed answer and
// the two side panels, against the development agent service on the local profile's address.

const driver = useDriver();
useKeyring();
const streams: StreamRecord[] = [];
const service = useAgentService(() => ({ streams }));
const API = '/api/v1/browser';

interface SearchView {
  output: string;
  streaming: boolean;
  intent: string;
  suggestions: string[];
  dialog: string | null;
}

function searchView(browser: Browser): Promise<SearchView> {
  return browser.session.execute<SearchView>(`
    const page = [...document.querySelectorAll('.ai-search')].find((p) => p.offsetParent !== null);
    const output = page?.querySelector('.ai-search__output');
    return {
      output: output ? [...output.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent).join('') : '',
      streaming: page?.querySelector('.badge--live') != null,
      intent: page?.querySelector('.ai-search__badges .badge')?.textContent ?? '',
      suggestions: [...(page?.querySelectorAll('.ai-search__suggestion') ?? [])].map((b) => b.textContent),
      dialog: document.querySelector('.cost-dialog')?.textContent ?? null,
    };`);
}

const waitForSearch = (browser: Browser, what: string, accept: (view: SearchView) => boolean) =>
  waitFor(what, () => searchView(browser), accept, { timeoutMs: 30_000 });

async function search(browser: Browser, query: string): Promise<void> {
  await focusElement(browser, '.ai-search__input');
  await pressKeys('ctrl+a');
  typeText(query);
  await pressKeys('Return');
}

/** Records every change of the visible answer's length in the page, with the time it happened. */
async function watchOutput(browser: Browser): Promise<void> {
  await browser.session.execute(`
    const log = (window.__outputLog = []);
    const read = () => {
      const page = [...document.querySelectorAll('.ai-search')].find((p) => p.offsetParent !== null);
      const output = page?.querySelector('.ai-search__output');
      const text = output ? [...output.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent).join('') : '';
      if (log.at(-1)?.length !== text.length) log.push({ length: text.length, streaming: page?.querySelector('.badge--live') != null });
    };
    new MutationObserver(read).observe(document.body, { subtree: true, childList: true, characterData: true });`);
}

const outputLog = (browser: Browser) => browser.session.execute<Array<{ length: number; streaming: boolean }>>('return window.__outputLog ?? []');

/** Clicks with the real pointer once the element is scrolled into sight, as a user would scroll to it. */
async function clickInView(browser: Browser, css: string): Promise<void> {
  await browser.session.execute("document.querySelector(arguments[0]).scrollIntoView({ block: 'nearest' })", [css]);
  await clickElement(browser, css);
}

const walletText = (browser: Browser) => waitForIdentity(browser, 'the wallet', (v) => v.wallet !== null && !v.wallet.includes('…'));

describe('assistant', { timeout: 360_000 }, () => {
  it('a guest search shows the guest notice and sends nothing to the service', async () => {
    await withBrowser(driver(), 'guest-search', async (browser) => {
      await waitForIdentity(browser, 'start-up as a guest', (v) => v.hydrated && v.account === 'Guest');
      const before = service().requests.under(API);
      await search(browser, 'weather in Lisbon');
      const done = await waitForSearch(browser, 'the guest notice', (v) => !v.streaming && v.output.endsWith('pay per use for cloud AI.]'));
      assert.match(done.output, /^No AI search was executed\. Sign in and confirm the current cloud cost preview to continue\.\n\n\[Guest mode — browse free\./);
      assert.equal(done.intent, 'Web Search');
      assert.deepEqual(done.suggestions, ["Web-Suche nach 'weather in Lisbon'", 'Zusammenfassung via Local AI anfordern']);
      assert.equal(done.dialog, null);
      assert.equal(service().requests.under(API), before, JSON.stringify(service().requests.snapshot()));
    });
  });

  it('a Pro search confirms the cost, streams the answer into the page and charges the wallet; the panels answer about a page', async () => {
    const fixture = await startServer('127.0.0.1', () => ({
      headers: { 'Content-Type': 'text/html; charset=utf-8' },
      body: '<!doctype html><title>Lighthouses</title><body><h1>Lighthouses</h1><p>The Orlaya fixture page describes three lighthouses on a rocky coast and how their lamps are kept.</p></body>',
    }));
    try {
      await withBrowser(driver(), 'pro-assistant', async (browser) => {
        await signIn(browser, 'pro', 'pro@tamberlyx.localhost');
        assert.equal((await walletText(browser)).wallet, 'QK 120.50 Credits');

        // The chrome's own Ctrl+Shift+A opens and closes the Page Assistant.
        const assistantOpen = () => browser.session.execute<boolean>("return document.querySelector('.page-assistant') !== null");
        await focusElement(browser, '.ai-search__input');
        await pressKeys('ctrl+shift+a');
        await waitFor('the Page Assistant from the keyboard', assistantOpen, (open) => open);
        await pressKeys('ctrl+shift+a');
        await waitFor('the Page Assistant closed again', assistantOpen, (open) => !open);

        // Search: the dialog shows the estimate and balance, and nothing is asked before "Proceed".
        const omniBefore = service().requests.of('POST', `${API}/omni`);
        await search(browser, 'lighthouse maintenance');
        const asking = await waitForSearch(browser, 'the cost dialog', (v) => v.dialog !== null);
        assert.match(asking.dialog ?? '', /Use Tamberlyx Cloud AI\?AI Search uses QK credits/);
        assert.match(asking.dialog ?? '', /Estimated cost0\.50 QKYour balance120\.50 QK \(100\.00 monthly · 20\.50 prepaid\)ModelDevelopment model/);
        await clickElement(browser, '.cost-dialog summary');
        await waitFor('the request preview', () => browser.session.execute<boolean>("return document.querySelector('.cost-dialog details')?.open === true"), Boolean);
        await screenshotRoot(browser, 'assistant-search-cost-dialog');
        assert.equal(service().requests.of('POST', `${API}/omni`), omniBefore);

        await watchOutput(browser);
        await clickElement(browser, '.cost-dialog .dialog__button--primary');
        const done = await waitForSearch(browser, 'the streamed answer', (v) => !v.streaming && v.output !== '' && v.intent === 'Web Search');
        assert.equal(done.output, DEFAULT_OMNI_OPTIONS.answer('lighthouse maintenance'));
        assert.deepEqual(done.suggestions, ["Web-Suche nach 'lighthouse maintenance'"]);
        assert.equal(service().requests.of('POST', `${API}/omni`), omniBefore + 1);
        // The answer grew in steps while it streamed, not all at once at the end.
        const partial = (await outputLog(browser)).filter((e) => e.streaming && e.length > 0 && e.length < done.output.length);
        assert.ok(partial.length >= 3, `only ${partial.length} partial answers were shown`);
        assert.equal(streams.at(-1)?.chunks.length, done.output.split(/(?<= )/).length);
        await waitForIdentity(browser, 'the charged wallet', (v) => v.wallet === 'QK 120.00 Credits');
        await screenshotRoot(browser, 'assistant-search-answer');

        // The Page Assistant on a loopback page: the panel narrows the page, the dialog shows the page text.
        await enterAddress(browser, `${fixture.origin}/`);
        await waitFor('the fixture page', () => fixture.requests.length, (n) => n > 0, { timeoutMs: 20_000 });
        const wide = await browser.session.execute<number>("return document.querySelector('.content-area').getBoundingClientRect().width");
        await clickElement(browser, 'button.tool-button[title="Ask about the current page (Ctrl+Shift+A)"]');
        await waitFor('the Page Assistant', () => browser.session.execute<string>("return document.querySelector('.page-assistant__address')?.textContent ?? ''"), (t) => t === `${fixture.origin}/`);
        const narrow = await browser.session.execute<number>("return document.querySelector('.content-area').getBoundingClientRect().width");
        assert.equal(wide - narrow, 320);

        await clickElement(browser, '.page-assistant__summarize');
        const dialog = await waitFor('the Page Assistant cost dialog', () => browser.session.execute<string | null>("return document.querySelector('.cost-dialog')?.textContent ?? null"), (t) => t !== null, { timeoutMs: 20_000 });
        assert.match(dialog ?? '', /Page Assistant uses QK credits/);
        assert.match(dialog ?? '', /Your balance120\.00 QK \(99\.50 monthly · 20\.50 prepaid\)/);
        assert.match(dialog ?? '', /three lighthouses on a rocky coast/);
        await clickElement(browser, '.cost-dialog summary');
        await screenshotRoot(browser, 'assistant-page-cost-dialog');
        await clickElement(browser, '.cost-dialog .dialog__button--primary');
        const answer = await waitFor('the page answer', () => browser.session.execute<string>("return document.querySelector('.page-assistant__answer')?.textContent ?? ''"), (t) => t !== '', { timeoutMs: 20_000 });
        // The tab is titled by the page's own title.
        assert.match(answer, /^Development answer for “Summarize this page in clear bullet points:\n\nPage: Lighthouses\nURL: http:\/\/127\.0\.0\.1:\d+\/\n\nLighthouses\n+The Orlaya fixture page describes three lighthouses/);
        await waitForIdentity(browser, 'the wallet charged again', (v) => v.wallet === 'QK 119.50 Credits');
        await screenshotRoot(browser, 'assistant-page-answer');

        // Local AI answers on this machine: no request reaches the service.
        const before = service().requests.under(API);
        await clickElement(browser, 'button.tool-button[title="Local AI — no cloud charge"]');
        await browser.session.execute("document.querySelector('.local-ai__text').scrollIntoView({ block: 'nearest' })");
        await focusElement(browser, '.local-ai__text');
        typeText('Lighthouses guide ships along dangerous coasts at night with bright rotating lamps kept by careful keepers for centuries now');
        await clickInView(browser, '.local-ai__summarize');
        const summary = await waitFor('the local summary', () => browser.session.execute<string>("return document.querySelector('.local-ai__result')?.textContent ?? ''"), (t) => t !== '');
        // Nineteen words are too few to shorten: they come back as they were.
        assert.equal(summary, 'Lighthouses guide ships along dangerous coasts at night with bright rotating lamps kept by careful keepers for centuries now');
        await clickInView(browser, '.local-ai__send');
        await waitFor('the queued note', () => browser.session.execute<boolean>("return document.querySelector('.local-ai__queued') !== null"), Boolean);
        await screenshotRoot(browser, 'assistant-side-panels');
        assert.equal(service().requests.under(API), before);
      });
    } finally {
      await fixture.close();
    }
  });
});
