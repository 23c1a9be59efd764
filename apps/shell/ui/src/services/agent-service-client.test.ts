import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DeploymentConfig } from '../config/deployment';
import { AgentServiceError, agentAddresses, agentFetch, failureText } from './agent-client';
import { INVALID_RESPONSE, requestCreativeImage } from './creative-image';
import { ecosystemLaunchUrl } from './ecosystem-launch';
import { SIGN_IN_REQUIRED, createBridgeDraft, listBridgeDrafts, readAutopilotQueue, setBridgeDraftStatus } from './maestrel-bridge';

const config: DeploymentConfig = {
  ecosystemDomain: 'tamberlyx.example',
  values: {
    OIDC_ISSUER: 'https://agent.tamberlyx.example/api/browser-sso/',
    AI_OMNI_URL: 'https://agent.tamberlyx.example/api/v1/browser/omni',
    MAESTREL_BRIDGE_URL: 'https://agent.tamberlyx.example/api/v1/browser/maestrel/content-board',
    MAESTREL_URL: 'https://maestrel.tamberlyx.example',
  },
};

function stubFetch(answer: () => Response | Promise<Response>) {
  const fetchMock = vi.fn(async (_url: string, _init?: RequestInit) => answer());
  vi.stubGlobal('fetch', fetchMock);
  return fetchMock;
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('agent-service addresses', () => {
  it('derives every operation from the build-time values', () => {
    const a = agentAddresses(config);
    expect(a.issuer).toBe('https://agent.tamberlyx.example/api/browser-sso');
    expect(a.ecosystemLaunch('pay')).toBe('https://agent.tamberlyx.example/api/browser-sso/ecosystem-launch?target=pay');
    expect(a.estimate).toBe('https://agent.tamberlyx.example/api/v1/browser/omni/estimate');
    expect(a.creativeImage).toBe('https://agent.tamberlyx.example/api/v1/browser/creative/image');
    expect(a.contentBoard).toBe('https://agent.tamberlyx.example/api/v1/browser/maestrel/content-board');
    expect(a.autopilot).toBe('https://agent.tamberlyx.example/api/v1/browser/maestrel');
  });

  it.each([
    ['as configured', 'https://a.example/api/v1/browser/maestrel/content-board', 'https://a.example/api/v1/browser/maestrel'],
    ['with trailing "/"', 'https://a.example/api/v1/browser/maestrel/content-board//', 'https://a.example/api/v1/browser/maestrel'],
    ['not ending in content-board', 'https://a.example/board/', 'https://a.example/board'],
  ])('takes the bridge base %s without its trailing "/"', (_name, bridge, autopilot) => {
    const a = agentAddresses({ ...config, values: { ...config.values, MAESTREL_BRIDGE_URL: bridge } });
    expect(a.contentBoard.endsWith('/')).toBe(false);
    expect(a.autopilot).toBe(autopilot);
  });

  it.each([
    ['without a trailing "/"', 'https://agent.example/api/v1/browser/omni', 'https://agent.example/api/v1/browser/omni/estimate', 'https://agent.example/api/v1/browser/creative/image'],
    ['with a trailing "/"', 'https://agent.example/api/v1/browser/omni/', 'https://agent.example/api/v1/browser/omni/estimate', 'https://agent.example/api/v1/browser/creative/image'],
    ['"omni" only inside the path', 'https://agent.example/omni/answer', '', ''],
    ['no omni address', '', '', ''],
  ])('derives the estimate and creative addresses from an omni address %s', (_name, omni, estimate, creative) => {
    const a = agentAddresses({ ...config, values: { ...config.values, AI_OMNI_URL: omni } });
    expect([a.estimate, a.creativeImage]).toEqual([estimate, creative]);
    // The paid answer's own address is never reused for the free estimate.
    if (omni !== '') expect(a.estimate).not.toBe(omni);
  });
});

describe('agent-service requests', () => {
  it('sends the bearer header only with a token, and never retries a failure', async () => {
    const fetchMock = stubFetch(() => new Response('busy', { status: 503 }));
    await expect(agentFetch('https://a.example/x', { accessToken: 'tok' })).rejects.toMatchObject({ status: 503 });
    expect(fetchMock).toHaveBeenCalledOnce();
    expect(fetchMock.mock.calls[0]![1]?.headers).toEqual({ Authorization: 'Bearer tok' });
    await expect(agentFetch('https://a.example/x', { body: { a: 1 } })).rejects.toBeInstanceOf(AgentServiceError);
    expect(fetchMock.mock.calls[1]![1]).toMatchObject({ method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"a":1}' });
  });

  it('sends nothing to an address that is not configured', async () => {
    const fetchMock = stubFetch(() => Response.json({}));
    await expect(agentFetch('', { body: {} })).rejects.toMatchObject({ status: null });
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('sends the Accept header the caller asks for', async () => {
    const fetchMock = stubFetch(() => Response.json({}));
    await agentFetch('https://a.example/x', { accept: 'text/event-stream, application/json' });
    expect(fetchMock.mock.calls[0]![1]?.headers).toEqual({ Accept: 'text/event-stream, application/json' });
  });

  it.each([
    ['success', { success: true }, null],
    ['error given', { success: false, error: 'Wallet empty' }, 'Wallet empty'],
    ['no error text', { success: false }, 'Fallback'],
    ['empty error text', { success: false, error: '' }, 'Fallback'],
    ['no answer', null, 'Fallback'],
  ])('reads success/error: %s', (_name, answer, expected) => {
    expect(failureText(answer, 'Fallback')).toBe(expected);
  });
});

describe('ecosystem launch', () => {
  const canonical = 'https://maestrel.tamberlyx.example/content-board';

  it.each([
    ['the url of a successful answer', () => Response.json({ url: 'https://maestrel.tamberlyx.example/?launch=x' }), 'https://maestrel.tamberlyx.example/?launch=x'],
    ['an error status', () => new Response('no', { status: 500 }), canonical],
    ['an answer without url', () => Response.json({ url: '' }), canonical],
    ['a network failure', () => Promise.reject(new TypeError('offline')), canonical],
  ])('uses %s', async (_name, answer, expected) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const fetchMock = stubFetch(answer);
    expect(await ecosystemLaunchUrl('maestrel', 'tok', config)).toBe(expected);
    expect(fetchMock.mock.calls[0]![0]).toBe('https://agent.tamberlyx.example/api/browser-sso/ecosystem-launch?target=maestrel');
    expect(fetchMock.mock.calls[0]![1]?.headers).toEqual({ Authorization: 'Bearer tok' });
  });

  it.each([
    ['no token', null, config],
    ['no issuer', 'tok', { ...config, values: { ...config.values, OIDC_ISSUER: '' } }],
  ])('asks nothing with %s', async (_name, token, cfg) => {
    const fetchMock = stubFetch(() => Response.json({ url: 'https://x.example/' }));
    expect(await ecosystemLaunchUrl('maestrel', token, cfg)).toBe(canonical);
    expect(fetchMock).not.toHaveBeenCalled();
  });
});

describe('content-bridge requests', () => {
  const board = 'https://agent.tamberlyx.example/api/v1/browser/maestrel/content-board';
  const draftBody = { title: 'T', url: 'https://x.example/', excerpt: 'e', markdown: 'm' };
  const requests = [
    ['create a draft', (t: string | null) => createBridgeDraft(draftBody, t, config), 'POST', `${board}/draft`, draftBody],
    ['list the drafts', (t: string | null) => listBridgeDrafts(t, config), 'GET', `${board}/drafts`, undefined],
    ['read the autopilot queue', (t: string | null) => readAutopilotQueue(t, config), 'GET', 'https://agent.tamberlyx.example/api/v1/browser/maestrel/autopilot/queue', undefined],
    ['set a status', (t: string | null) => setBridgeDraftStatus('d 1/2', 'approved', t, config), 'PATCH', `${board}/draft/d%201%2F2`, { status: 'approved' }],
  ] as const;

  it.each(requests)('%s: method, address, bearer and body', async (_name, send, method, address, body) => {
    const fetchMock = stubFetch(() => Response.json({ success: true, draft_id: 'd-9' }));
    expect(await send('tok')).toMatchObject({ success: true });
    const [url, init] = fetchMock.mock.calls[0]!;
    expect([url, init?.method]).toEqual([address, method]);
    expect(init?.headers).toMatchObject({ Authorization: 'Bearer tok' });
    expect(init?.body === undefined ? undefined : JSON.parse(init.body as string)).toEqual(body);
  });

  it.each(requests)('%s: "Sign in required" without a token, and nothing sent', async (_name, send) => {
    const fetchMock = stubFetch(() => Response.json({ success: true }));
    expect(await send(null)).toEqual({ success: false, error: SIGN_IN_REQUIRED });
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it.each([
    ['an error status with the body\'s error', () => Response.json({ success: false, error: 'Draft not found' }, { status: 404 }), { success: false, error: 'Draft not found' }],
    ['an error status with an HTML page', () => new Response('<html>Bad gateway</html>', { status: 502 }), { success: false, error: 'HTTP 502' }],
    ['an error status with an empty error', () => Response.json({ error: '' }, { status: 401 }), { success: false, error: 'HTTP 401' }],
    ['a success status saying success false', () => Response.json({ success: false, error: 'Queue closed' }), { success: false, error: 'Queue closed' }],
    ['a success status that is not JSON', () => new Response('<html>ok</html>'), { success: false }],
    ['an unreachable service', () => Promise.reject(new TypeError('Failed to fetch')), { success: false, error: 'Failed to fetch' }],
  ])('reads %s', async (_name, answer, expected) => {
    stubFetch(answer);
    expect(await listBridgeDrafts('tok', config)).toEqual(expected);
  });

  it('sends nothing when the bridge is not configured', async () => {
    const fetchMock = stubFetch(() => Response.json({ success: true }));
    const answer = await readAutopilotQueue('tok', { ...config, values: { ...config.values, MAESTREL_BRIDGE_URL: '' } });
    expect(answer.success).toBe(false);
    expect(fetchMock).not.toHaveBeenCalled();
  });
});

describe('creative request', () => {
  it('posts the trimmed prompt and size with the bearer token', async () => {
    const fetchMock = stubFetch(() => Response.json({ success: true, imageDataUrl: 'data:image/png;base64,AA==' }));
    const answer = await requestCreativeImage({ prompt: '  neon fox \n', width: 1344, height: 768 }, 'tok', config);
    expect(answer).toMatchObject({ success: true, imageDataUrl: 'data:image/png;base64,AA==' });
    const [url, init] = fetchMock.mock.calls[0]!;
    expect(url).toBe('https://agent.tamberlyx.example/api/v1/browser/creative/image');
    expect(init?.headers).toMatchObject({ Authorization: 'Bearer tok' });
    expect(JSON.parse(init?.body as string)).toEqual({ prompt: 'neon fox', width: 1344, height: 768 });
  });

  it.each([
    ['a 500 HTML page', () => new Response('<!doctype html><h1>Internal</h1>', { status: 500 }), { success: false, error: 'Creative service returned an invalid response (HTTP 500)', errorCode: INVALID_RESPONSE }],
    ['a 200 that is not JSON', () => new Response('ok'), { success: false, error: 'Creative service returned an invalid response (HTTP 200)', errorCode: INVALID_RESPONSE }],
    ['a wallet refusal', () => Response.json({ success: false, error: 'Not enough QK', errorCode: 'INSUFFICIENT_CREDITS' }, { status: 402 }), { success: false, error: 'Not enough QK', errorCode: 'INSUFFICIENT_CREDITS' }],
    ['an error status without error text', () => Response.json({}, { status: 503 }), { success: false, error: 'HTTP 503' }],
  ])('reads %s', async (_name, answer, expected) => {
    stubFetch(answer);
    expect(await requestCreativeImage({ prompt: 'x', width: 1, height: 1 }, 'tok', config)).toEqual(expected);
  });
});
