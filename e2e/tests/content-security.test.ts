import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { useBrowser, useDriver } from '../src/harness.ts';
import { type LoopbackServer, freePort, startServer } from '../src/servers.ts';
import type { Session } from '../src/webdriver.ts';

const driver = useDriver();

interface FetchReport {
  readonly fetched: { status: number; body: string } | null;
  readonly failure: string | null;
  readonly violations: { blockedURI: string; effectiveDirective: string }[];
}

// Fetches from the chrome page and collects the policy violations the page reports meanwhile.
// Violation events are queued as tasks, so the script waits a little after the fetch settles;
// the blocked case proves that this wait is long enough to see them.
async function fetchFromChrome(session: Session, url: string): Promise<FetchReport> {
  return session.executeAsync<FetchReport>(
    `const [url, done] = arguments;
     const violations = [];
     const record = (event) => violations.push({ blockedURI: event.blockedURI, effectiveDirective: event.effectiveDirective });
     document.addEventListener('securitypolicyviolation', record);
     const finish = (fetched, failure) => setTimeout(() => {
       document.removeEventListener('securitypolicyviolation', record);
       done({ fetched, failure, violations });
     }, 300);
     fetch(url, { cache: 'no-store' })
       .then(async (response) => finish({ status: response.status, body: await response.text() }, null),
             (error) => finish(null, String(error)));`,
    [url],
  );
}

describe('the content security policy of the chrome', { timeout: 60_000 }, () => {
  const browser = useBrowser(driver);
  let allowed: LoopbackServer;
  // Same handler on another loopback address: anything that reaches it got past the policy.
  let disallowed: LoopbackServer;

  before(async () => {
    allowed = await startServer('127.0.0.1');
    disallowed = await startServer('127.0.0.2');
  });
  after(async () => {
    await allowed?.close();
    await disallowed?.close();
  });

  it('lets the chrome fetch from a development server on 127.0.0.1', async () => {
    const report = await fetchFromChrome(browser().session, `${allowed.origin}/ping`);
    assert.deepEqual(report, { fetched: { status: 200, body: 'pong' }, failure: null, violations: [] });
    assert.deepEqual(allowed.requests, ['/ping']);
  });

  it('blocks a fetch to any other plain-http host, before a request leaves', async () => {
    const url = `${disallowed.origin}/ping`;
    const report = await fetchFromChrome(browser().session, url);
    assert.equal(report.fetched, null);
    assert.match(report.failure ?? '', /TypeError/);
    assert.equal(report.violations.length, 1, JSON.stringify(report.violations));
    assert.equal(report.violations[0]?.effectiveDirective, 'connect-src');
    assert.ok(report.violations[0]?.blockedURI.startsWith(disallowed.origin), JSON.stringify(report.violations[0]));
    assert.deepEqual(disallowed.requests, []);
  });

  it('allows https addresses: a fetch to a closed https port fails only as a network error', async () => {
    const port = await freePort();
    const report = await fetchFromChrome(browser().session, `https://127.0.0.1:${port}/`);
    assert.equal(report.fetched, null);
    assert.match(report.failure ?? '', /TypeError/);
    assert.deepEqual(report.violations, []);
  });
});
