import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DeploymentConfig } from '../config/deployment';
import { controlledStream, eventStreamResponse, fakeAgentService, sse } from './fake-agent-service';
import { requestPageAnswer } from './omni-page-answer';
import { requestOmniStream } from './omni-stream';
import { WalletInsufficientCreditsError } from './wallet-error';

const config: DeploymentConfig = {
  ecosystemDomain: 'tamberlyx.test',
  values: { AI_OMNI_URL: 'https://agent.tamberlyx.test/api/v1/browser/omni', KESTRUM_URL: 'https://kestrum.tamberlyx.test' },
};

afterEach(() => vi.unstubAllGlobals());

function serve(answer: () => Response | Promise<Response>) {
  const service = fakeAgentService({ '/omni': answer });
  vi.stubGlobal('fetch', service.fetch);
  return service;
}

function stream(token: string | null = 'tok') {
  const chunks: string[] = [];
  const pauses: number[] = [];
  const done = requestOmniStream(
    { message: 'hello', queryId: 'q-1-abcde', cloudConsent: true, accessToken: token, onChunk: (c) => chunks.push(c) },
    config,
    async (ms) => void pauses.push(ms),
  );
  return { done, chunks, pauses };
}

describe('streaming omni request', () => {
  it('sends the streaming headers and body, with the bearer header only when a token is known', async () => {
    const service = serve(() => Response.json({ response: '' }));
    await stream('tok').done;
    await stream(null).done;
    const [signedIn, anonymous] = service.requests;
    expect(signedIn).toMatchObject({
      url: 'https://agent.tamberlyx.test/api/v1/browser/omni',
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Accept: 'text/event-stream, application/json', Authorization: 'Bearer tok' },
      body: { message: 'hello', pageContext: '', stream: true, cloudConsent: true, metadata: { source: 'tamberlyx-browser', queryId: 'q-1-abcde', cloudConsent: true } },
    });
    expect(anonymous?.headers['Authorization']).toBeUndefined();
  });

  it('passes text on event by event and answers the last meta, with its missing parts defaulted', async () => {
    const body = controlledStream();
    serve(() => body.response);
    const { done, chunks } = stream();
    body.push(sse({ type: 'meta', queryId: 7, detectedIntent: { category: 'build', confidence: 0.9, actionRoute: 'tamberlyx://code' }, ecosystemSuggestions: ['x'] }));
    body.push(sse({ type: 'chunk', text: 'Hel' }));
    await vi.waitFor(() => expect(chunks).toEqual(['Hel']));
    const last = sse({ type: 'chunk', text: 'lo' });
    body.push(last.slice(0, 12));
    body.push(last.slice(12) + 'data: not json\n\n' + sse({ type: 'chunk' }) + sse({ type: 'progress', text: 'ignored' }));
    body.push(sse({ type: 'meta', detectedIntent: null }));
    body.push('data: {"type":"chunk","text":"cut off"');
    body.end();
    // The second meta keeps the intent (its own is no record), takes the query's id, and has no suggestions.
    await expect(done).resolves.toEqual({
      queryId: 'q-1-abcde',
      detectedIntent: { category: 'build', confidence: 0.9, actionRoute: 'tamberlyx://code' },
      ecosystemSuggestions: [],
    });
    expect(chunks).toEqual(['Hel', 'lo', '']);
  });

  it('answers the default meta for a stream without one', async () => {
    serve(() => eventStreamResponse([sse({ type: 'chunk', text: 'x' })]));
    await expect(stream().done).resolves.toEqual({ queryId: 'q-1-abcde', detectedIntent: { category: 'search', confidence: 0.8, actionRoute: null }, ecosystemSuggestions: [] });
  });

  it('fails when the connection breaks in the middle of the stream, after passing on what came', async () => {
    const body = controlledStream();
    serve(() => body.response);
    const { done, chunks } = stream();
    body.push(sse({ type: 'chunk', text: 'par' }) + 'data: {"type":"ch');
    await vi.waitFor(() => expect(chunks).toEqual(['par']));
    body.fail(new TypeError('network connection was lost'));
    await expect(done).rejects.toThrow('network connection was lost');
    expect(chunks).toEqual(['par']);
  });

  it('plays a JSON answer "ab" as "a" then "b", pausing 4 ms after each', async () => {
    serve(() => Response.json({ message: 'ab', ecosystemSuggestions: ['s'] }));
    const { done, chunks, pauses } = stream();
    await expect(done).resolves.toEqual({ queryId: 'q-1-abcde', detectedIntent: { category: 'search', confidence: 0.85, actionRoute: null }, ecosystemSuggestions: ['s'] });
    expect(chunks).toEqual(['a', 'b']);
    expect(pauses).toEqual([4, 4]);
  });
});

describe('omni error answers', () => {
  const credits = 'https://kestrum.tamberlyx.test/credits';
  const wallet = (fields: Partial<WalletInsufficientCreditsError>) => ({ name: 'WalletInsufficientCreditsError', ...fields });

  it.each([
    ['402 INSUFFICIENT_CREDITS with every field', 402, { error: 'Empty', errorCode: 'INSUFFICIENT_CREDITS', walletUrl: 'https://w/', topupUrl: 'https://t/', registerUrl: 'https://r/' },
      wallet({ message: 'Empty', walletUrl: 'https://w/', topupUrl: 'https://t/', registerUrl: 'https://r/', errorCode: 'INSUFFICIENT_CREDITS' })],
    ['402 without fields takes the defaults', 402, {},
      wallet({ message: 'Insufficient QK credits — top up your wallet.', walletUrl: credits, topupUrl: credits, errorCode: 'INSUFFICIENT_CREDITS' })],
    ['402 with only a top-up address uses it for both', 402, { message: 'Low', topupUrl: 'https://t/' }, wallet({ message: 'Low', walletUrl: 'https://t/', topupUrl: 'https://t/' })],
    ['403 with INSUFFICIENT_CREDITS', 403, { errorCode: 'INSUFFICIENT_CREDITS', walletUrl: 'https://w/' }, wallet({ walletUrl: 'https://w/', topupUrl: 'https://w/', errorCode: 'INSUFFICIENT_CREDITS' })],
    ['403 WALLET_REQUIRED', 403, { errorCode: 'WALLET_REQUIRED', message: 'ignored' },
      wallet({ message: 'Sign in and load QK credits to use cloud AI.', walletUrl: credits, topupUrl: credits, errorCode: 'WALLET_REQUIRED' })],
  ] as const)('%s is a wallet error', async (_name, status, body, expected) => {
    serve(() => Response.json(body, { status }));
    const failure = await stream().done.catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(WalletInsufficientCreditsError);
    expect(failure).toMatchObject(expected);
    // The same answer to the Page Assistant's request is the same error.
    await expect(requestPageAnswer({ message: 'm', pageContext: 'c', cloudConsent: true, accessToken: 't' }, config)).rejects.toMatchObject(expected);
  });

  it.each([
    ['403 with another code', 403, JSON.stringify({ errorCode: 'CONSENT_REQUIRED' })],
    ['402 with an HTML body', 402, '<html>Payment</html>'],
    ['500', 500, 'Internal error'],
  ])('%s is a plain failure with the status and body', async (_name, status, body) => {
    serve(() => new Response(body, { status }));
    const failure = await stream().done.catch((e: unknown) => e);
    expect(failure).not.toBeInstanceOf(WalletInsufficientCreditsError);
    expect((failure as Error).message).toBe(`Omni API failed (${status}): ${body}`);
    await expect(requestPageAnswer({ message: 'm', pageContext: 'c', cloudConsent: true, accessToken: 't' }, config)).rejects.toThrow(new RegExp(`^Omni API failed \\(${status}\\)$`));
  });
});

describe('page-assistant omni request', () => {
  it('asks for JSON with the page context and reads response, else message, else nothing', async () => {
    for (const [body, expected] of [
      [{ response: 'r', message: 'm' }, 'r'],
      [{ message: 'm' }, 'm'],
      [{ response: 3 }, ''],
    ] as const) {
      const service = serve(() => Response.json(body));
      await expect(requestPageAnswer({ message: 'Q', pageContext: 'Page: x', cloudConsent: true, accessToken: null }, config)).resolves.toBe(expected);
      expect(service.requests[0]).toMatchObject({
        headers: { Accept: 'application/json', 'Content-Type': 'application/json' },
        body: { message: 'Q', pageContext: 'Page: x', cloudConsent: true, metadata: { source: 'tamberlyx-browser-page-assistant', cloudConsent: true } },
      });
      expect(service.requests[0]?.headers['Authorization']).toBeUndefined();
    }
  });
});
