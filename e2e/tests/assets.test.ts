import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { CHROME_URL, useBrowser, useDriver } from '../src/harness.ts';
import { decodePng } from '../src/png.ts';
import type { Session } from '../src/webdriver.ts';
import { waitFor } from '../src/wait.ts';

const driver = useDriver();

const CONTENT_SECURITY_POLICY =
  "default-src 'self' http://localhost:* http://127.0.0.1:* https: data: blob: 'unsafe-inline' 'unsafe-eval'; " +
  "frame-src 'self' http://localhost:* http://127.0.0.1:* https: data: blob:; " +
  "connect-src 'self' http://localhost:* http://127.0.0.1:* https: ws://localhost:* ws://127.0.0.1:*";

const ASSET_ORIGIN = 'orlaya://localhost';

interface Fetched {
  readonly status: number;
  readonly contentType: string | null;
  readonly policy: string | null;
  readonly base64: string;
}

async function fetchAsset(session: Session, path: string): Promise<Fetched> {
  return session.executeAsync<Fetched>(
    `const [path, done] = arguments;
     fetch(path, { cache: 'no-store' }).then(async (response) => {
       const bytes = new Uint8Array(await response.arrayBuffer());
       let binary = '';
       for (const byte of bytes) binary += String.fromCharCode(byte);
       done({ status: response.status, contentType: response.headers.get('Content-Type'),
              policy: response.headers.get('Content-Security-Policy'), base64: btoa(binary) });
     }, (error) => done({ status: -1, contentType: null, policy: null, base64: btoa(String(error)) }));`,
    [path],
  );
}

describe('the embedded asset set', { timeout: 60_000 }, () => {
  const browser = useBrowser(driver);

  it('serves the product logo under both names, byte for byte', async () => {
    const { session } = browser();
    const favicon = await fetchAsset(session, '/favicon.png');
    const logo = await fetchAsset(session, '/logo.png');
    for (const asset of [favicon, logo]) {
      assert.equal(asset.status, 200);
      assert.equal(asset.contentType, 'image/png');
    }
    assert.equal(favicon.base64, logo.base64);
    const image = decodePng(Buffer.from(logo.base64, 'base64'));
    assert.ok(image.width >= 16 && image.width === image.height, `logo is ${image.width} × ${image.height}`);
  });

  const MISSING = ['/no-such-file.html', '/assets/no-such-module.js', '/index.html/extra', '/assets/', '/social/no-such-page.html'];

  for (const path of MISSING) {
    it(`answers 404 for ${path}`, async () => {
      const answer = await fetchAsset(browser().session, path);
      assert.equal(answer.status, 404, `status ${answer.status}`);
    });
  }

  for (const path of ['/index.html', '/e2e-session.html']) {
    it(`sends ${path} with the content security policy`, async () => {
      const answer = await fetchAsset(browser().session, path);
      assert.equal(answer.status, 200);
      assert.equal(answer.contentType, 'text/html');
      assert.equal(answer.policy, CONTENT_SECURITY_POLICY);
    });
  }
});

describe('the session bootstrap page', { timeout: 60_000 }, () => {
  const browser = useBrowser(driver);

  const storage = (session: Session) =>
    session.execute<{ token: string | null; session: string | null; other: string | null }>(
      `return { token: sessionStorage.getItem('tamberlyx-token-dev'),
                session: localStorage.getItem('tamberlyx-session'),
                other: localStorage.getItem('orlaya-e2e-unrelated') };`,
    );

  it('stores the token, forgets the saved session and hands over to the chrome', async () => {
    const { session } = browser();
    await session.execute(
      `sessionStorage.clear();
       localStorage.setItem('tamberlyx-session', '{"user":"previous"}');
       localStorage.setItem('orlaya-e2e-unrelated', 'kept');`,
    );
    await session.navigate(`${ASSET_ORIGIN}/e2e-session.html?token=abc`);
    await waitFor('the chrome to load', () => session.currentUrl(), (url) => url === `${ASSET_ORIGIN}/`);
    await waitFor('the chrome to finish loading', () => session.title(), (title) => title === 'Orlaya Browser');
    assert.deepEqual(await storage(session), { token: '{"accessToken":"abc"}', session: null, other: 'kept' });
    // The chrome it lands on is the real one, bridge included.
    assert.equal(await session.execute('return typeof window.__ORLAYA__?.invoke'), 'function');
  });

  it('without a token says so, stays put and changes nothing', async () => {
    const { session } = browser();
    await session.navigate(CHROME_URL);
    await session.execute(
      `sessionStorage.clear();
       localStorage.setItem('tamberlyx-session', '{"user":"previous"}');`,
    );
    const url = `${ASSET_ORIGIN}/e2e-session.html`;
    await session.navigate(url);
    const status = await waitFor(
      'the message',
      async () => (await session.findElement('body')).text(),
      (text) => text.includes('Missing ?token= query parameter'),
    );
    assert.equal(status.trim(), 'Missing ?token= query parameter');
    assert.equal(await session.currentUrl(), url);
    assert.deepEqual(await storage(session), { token: null, session: '{"user":"previous"}', other: 'kept' });
  });
});
