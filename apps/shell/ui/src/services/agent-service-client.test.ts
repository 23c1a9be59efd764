import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DeploymentConfig } from '../config/deployment';
import { AgentServiceError, agentAddresses, agentFetch, failureText } from './agent-client';
import { ecosystemLaunchUrl } from './ecosystem-launch';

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
    expect(a.autopilotQueue).toBe('https://agent.tamberlyx.example/api/v1/browser/maestrel/autopilot/queue');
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
