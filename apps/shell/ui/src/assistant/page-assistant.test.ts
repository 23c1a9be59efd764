import { describe, expect, it, vi } from 'vitest';
import { AgentServiceError } from '../services/agent-client';
import { WalletInsufficientCreditsError } from '../services/wallet-error';
import type { CloudChoice } from './cloud-cost';
import { confirmCloudRequest } from './cloud-confirmation';
import { CANCELLED_TEXT, SWITCHED_TEXT, UNAVAILABLE_TEXT, askAboutPage, pageAssistantErrorText, pageContext, questionMessage, readPageContext, summaryMessage } from './page-assistant';

const web = { id: 't1', title: 'Example', address: 'https://example.org/a', url: 'https://example.org/a' };
const builtIn = { id: 't2', title: 'New Tab', address: 'tamberlyx://newtab' };

describe('page context', () => {
  it.each([
    ['page text over 20 characters, trimmed', web, '  twenty-one characters  ', 'Page: Example\nURL: https://example.org/a\n\ntwenty-one characters'],
    ['exactly 20 characters is too little', web, ' exactly twenty chars', `Page: Example\nURL: https://example.org/a\n\n${UNAVAILABLE_TEXT}`],
    ['no title names the address', { ...web, title: '' }, null, `Page: https://example.org/a\nURL: https://example.org/a\n\n${UNAVAILABLE_TEXT}`],
    ['a built-in page', builtIn, null, `Page: New Tab\nURL: tamberlyx://newtab\n\n${UNAVAILABLE_TEXT}`],
  ])('%s', (_name, tab, text, expected) => {
    expect(pageContext(tab, text)).toBe(expected);
  });

  it('uses the unavailable text when the tab has no page to read or outside the shell', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const refused = vi.fn(async (id: string) => Promise.reject(`Tab webview not found: ${id}`));
    await expect(readPageContext(builtIn, refused)).resolves.toBe(`Page: New Tab\nURL: tamberlyx://newtab\n\n${UNAVAILABLE_TEXT}`);
    expect(refused).toHaveBeenCalledWith('t2');
    await expect(readPageContext(web, null)).resolves.toContain(UNAVAILABLE_TEXT);
    await expect(readPageContext(web, async () => 'A page with enough text to count.')).resolves.toMatch(/\n\nA page with enough text to count\.$/);
  });

  it('builds the summary and question messages around the context', () => {
    expect(summaryMessage('CTX')).toBe('Summarize this page in clear bullet points:\n\nCTX');
    expect(questionMessage('  Who?  ', 'CTX')).toBe('Who?\n\nUse the page context below to answer.\n\nCTX');
  });
});

describe('asking about the page', () => {
  async function ask(choice: CloudChoice | 'no estimate', signedIn = true) {
    const send = vi.fn(async () => 'cloud answer');
    const openLocalAi = vi.fn();
    const ask = vi.fn(async () => choice as CloudChoice);
    const answer = await askAboutPage('Summarize', 'CTX', {
      confirm: (request) =>
        confirmCloudRequest(request, {
          signedIn,
          accessToken: async () => 'tok',
          estimate: async () => (choice === 'no estimate' ? Promise.reject(new Error('500')) : { estimatedCredits: 1, balance: 5, sufficient: true, creditsUrl: 'c' }),
          ask,
        }),
      openLocalAi,
      send,
    });
    return { answer, send, openLocalAi, ask };
  }

  it.each([
    ['"Cancel"', 'cancel', true, CANCELLED_TEXT, false],
    ['"Ask Tamberlyx locally"', 'local', true, SWITCHED_TEXT, true],
    ['an unavailable estimate (local, no dialog)', 'no estimate', true, SWITCHED_TEXT, true],
    ['a guest (local, no dialog)', 'proceed', false, SWITCHED_TEXT, true],
    ['"Proceed"', 'proceed', true, 'cloud answer', false],
  ] as const)('%s', async (_name, choice, signedIn, expected, localOpened) => {
    const run = await ask(choice, signedIn);
    expect(run.answer).toBe(expected);
    expect(run.openLocalAi).toHaveBeenCalledTimes(localOpened ? 1 : 0);
    expect(run.send).toHaveBeenCalledTimes(expected === 'cloud answer' ? 1 : 0);
    if (run.ask.mock.calls.length > 0) expect(run.ask.mock.calls[0]).toMatchObject([{ featureLabel: 'Page Assistant', outgoing: { message: 'Summarize', pageContext: 'CTX' } }]);
  });
});

describe('page assistant errors', () => {
  const long = 'x'.repeat(401);
  it.each([
    ['a wallet error', new WalletInsufficientCreditsError({ message: 'Empty', topupUrl: 'https://t/' }), 'CTX', 'Empty\nTop up: https://t/'],
    ['"Failed to fetch"', new TypeError('Failed to fetch'), 'CTX', 'Omni API unreachable. Check your network connection. Local context preview:\nCTX'],
    ['"NetworkError …" with a long context', new TypeError('NetworkError when attempting to fetch resource.'), long, `Omni API unreachable. Check your network connection. Local context preview:\n${'x'.repeat(400)}…`],
    ['a request that got no answer at all', new AgentServiceError('Load failed', null), 'CTX', 'Omni API unreachable. Check your network connection. Local context preview:\nCTX'],
    ['an error status', new Error('Omni API failed (500)'), 'CTX', 'Omni API failed (500)'],
    ['an error without a message', new Error(''), 'CTX', 'Could not answer'],
    ['something not an error', 'weird', 'CTX', 'Could not answer'],
  ])('%s', (_name, reason, context, expected) => {
    expect(pageAssistantErrorText(reason, context, 'Could not answer')).toBe(expected);
  });
});
