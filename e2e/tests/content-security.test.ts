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

// A fetch the policy always refuses, made after the one under test: violation events are queued
// in the order the checks ran, so once this one's event is in, every event of the fetch under
// test is in too. Nothing listens at this address, so nothing could answer even if the policy
// let the fetch through; then no event comes and the driver's script time-out fails the test.
const SENTINEL_ORIGIN = 'http://127.0.0.3:2';

// Fetches from the chrome page and collects the policy violations the page reports for it.
async function fetchFromChrome(session: Session, url: string): Promise<FetchReport> {
  return session.executeAsync<FetchReport>(
    `const [url, sentinel, done] = arguments;
     const violations = [];
     const record = (event) => {
       if (event.blockedURI !== sentinel && !event.blockedURI.startsWith(sentinel + '/')) {
         violations.push({ blockedURI: event.blockedURI, effectiveDirective: event.effectiveDirective });
         return;
       }
       document.removeEventListener('securitypolicyviolation', record);
       done({ fetched, failure, violations });
     };
     let fetched = null;
     let failure = null;
     document.addEventListener('securitypolicyviolation', record);
     const settled = fetch(url, { cache: 'no-store' })
       .then(async (response) => { fetched = { status: response.status, body: await response.text() }; },
             (error) => { failure = String(error); });
     settled.then(() => fetch(sentinel + '/csp-sentinel', { cache: 'no-store' }).catch(() => undefined));`,
    [url, SENTINEL_ORIGIN],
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
