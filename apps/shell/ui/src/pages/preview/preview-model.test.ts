import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DeploymentConfig } from '../../config/deployment';
import { type PublishFlow, previewAddresses, publishPreview } from './preview-model';

const config: DeploymentConfig = {
  ecosystemDomain: 'tamberlyx.example',
  values: {
    LORVIK_URL: 'https://lorvik.tamberlyx.example/',
    FABLON_PUBLISH_URL: 'https://agent.tamberlyx.example/api/v1/browser/fablon/publish',
  },
};

describe('preview addresses', () => {
  const cases: Array<[string, number | undefined, { project: string; preview: string; live: string }]> = [
    [
      'tamberlyx://fablon/preview/shop',
      5173,
      { project: 'shop', preview: 'http://127.0.0.1:5173', live: 'https://lorvik.tamberlyx.example/preview/shop' },
    ],
    [
      'tamberlyx://Fablon/Preview/Shop?x=1',
      0,
      { project: 'Shop', preview: 'https://lorvik.tamberlyx.example/preview/Shop', live: 'https://lorvik.tamberlyx.example/preview/Shop' },
    ],
    ['tamberlyx://fablon/preview/', undefined, { project: 'demo', preview: 'https://lorvik.tamberlyx.example/preview/demo', live: 'https://lorvik.tamberlyx.example/preview/demo' }],
    [
      'tamberlyx://fablon/preview/my%20shop',
      undefined,
      { project: 'my shop', preview: 'https://lorvik.tamberlyx.example/preview/my%20shop', live: 'https://lorvik.tamberlyx.example/preview/my%20shop' },
    ],
  ];
  it.each(cases)('%s with port %s', (address, port, expected) => {
    expect(previewAddresses(address, port, config)).toEqual(expected);
  });
});

function flow(token: string | null = 'tok-1') {
  const audit: Array<[string, string]> = [];
  const opened: string[] = [];
  const f: PublishFlow = {
    project: 'shop',
    config,
    accessToken: async () => token,
    appendAudit: async (action, detail) => {
      audit.push([action, detail]);
    },
    openWindow: (address) => {
      opened.push(address);
    },
  };
  return { f, audit, opened };
}

function stubFetch(answer: () => Response | Promise<Response>) {
  const fetchMock = vi.fn(async (_url: string, _init?: RequestInit) => answer());
  vi.stubGlobal('fetch', fetchMock);
  return fetchMock;
}

const json = (status: number, body: unknown) => new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json; charset=utf-8' } });

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('publishing a preview', () => {
  it('posts the project with the bearer token, records the publish and opens the confirmed site', async () => {
    const fetchMock = stubFetch(() => json(200, { success: true, published_url: 'https://shop.lorvik.example/', message: 'deployed' }));
    const { f, audit, opened } = flow();
    expect(await publishPreview(f)).toEqual({ publishedUrl: 'https://shop.lorvik.example/', error: null });
    const [url, init] = fetchMock.mock.calls[0]!;
    expect(url).toBe('https://agent.tamberlyx.example/api/v1/browser/fablon/publish');
    expect(init).toMatchObject({ method: 'POST', body: JSON.stringify({ projectId: 'shop' }) });
    expect(init?.headers).toMatchObject({ Authorization: 'Bearer tok-1', 'Content-Type': 'application/json' });
    expect(audit).toEqual([['fablon.publish', 'Publish shop → https://shop.lorvik.example/ (deployed)']]);
    expect(opened).toEqual(['https://shop.lorvik.example/']);
  });

  it('says "ok" when the service adds no message, and never opens an address that is not a web page', async () => {
    stubFetch(() => json(200, { success: true, published_url: 'javascript:alert(1)' }));
    const { f, audit, opened } = flow();
    expect(await publishPreview(f)).toEqual({ publishedUrl: 'javascript:alert(1)', error: null });
    expect(audit).toEqual([['fablon.publish', 'Publish shop → javascript:alert(1) (ok)']]);
    expect(opened).toEqual([]);
  });

  const htmlPage = '<!doctype html>\n<html>\n  <body>\n    <h1>502   Bad Gateway</h1>\n  </body>\n</html>';
  const failures: Array<[string, () => Response | Promise<Response>, string]> = [
    ['an answer without a published address', () => json(200, { success: true }), 'Fablon did not confirm a published URL'],
    ['an unconfirmed answer with its reason', () => json(200, { success: false, error: 'Project not found' }), 'Project not found'],
    ['an error status with an error', () => json(403, { error: 'Missing capability fablon:access', message: 'Forbidden' }), 'Missing capability fablon:access'],
    ['an error status with only a message', () => json(500, { message: 'Builder crashed' }), 'Builder crashed'],
    ['an error status with an empty JSON body', () => json(503, {}), 'HTTP 503'],
    ['an HTML error page', () => new Response(htmlPage, { status: 502, headers: { 'Content-Type': 'text/html' } }), '<!doctype html> <html> <body> <h1>502 Bad Gateway</h1> </body> </html>'],
    ['an HTML page with a success status', () => new Response('<p>Welcome</p>', { status: 200, headers: { 'Content-Type': 'text/html' } }), '<p>Welcome</p>'],
    ['an empty error body', () => new Response('', { status: 504 }), 'HTTP 504'],
    ['broken JSON', () => new Response('{"success": tru', { status: 500, headers: { 'Content-Type': 'application/json' } }), '{"success": tru'],
    ['a long text body, cut to 240 characters', () => new Response(`${'x'.repeat(300)}`, { status: 500 }), 'x'.repeat(240)],
    [
      'a network failure',
      () => {
        throw new TypeError('Failed to fetch');
      },
      'Failed to fetch',
    ],
    [
      'a network failure without a message',
      () => {
        throw new TypeError('');
      },
      'Fablon publish network error',
    ],
  ];
  it.each(failures)('%s shows the reason and records the failure', async (_name, answer, error) => {
    stubFetch(answer);
    const { f, audit, opened } = flow();
    expect(await publishPreview(f)).toEqual({ publishedUrl: null, error });
    expect(audit).toEqual([['fablon.publish.failed', `Publish shop failed: ${error}`]]);
    expect(opened).toEqual([]);
  });

  it('asks to sign in first, without a request', async () => {
    const fetchMock = stubFetch(() => json(200, {}));
    const { f, audit } = flow(null);
    expect(await publishPreview(f)).toEqual({ publishedUrl: null, error: 'Sign in with Tamberlyx before publishing.' });
    expect(fetchMock).not.toHaveBeenCalled();
    expect(audit).toEqual([['fablon.publish.failed', 'Publish shop failed: Sign in with Tamberlyx before publishing.']]);
  });

  it('shows a failure around the request without recording it', async () => {
    stubFetch(() => json(200, { success: true, published_url: 'https://shop.lorvik.example/' }));
    const { f, opened } = flow();
    const broken: PublishFlow = {
      ...f,
      appendAudit: async () => {
        throw new Error('Store write failed');
      },
    };
    expect(await publishPreview(broken)).toEqual({ publishedUrl: null, error: 'Store write failed' });
    expect(opened).toEqual([]);
    const noReason: PublishFlow = { ...f, accessToken: () => Promise.reject(new Error('')) };
    expect(await publishPreview(noReason)).toEqual({ publishedUrl: null, error: 'Publish failed' });
  });
});
