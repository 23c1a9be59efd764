// Every test file runs with this: a name lookup of anything but "localhost" or a numeric address
// is refused before it reaches the system resolver, and the test that asked fails. Requests of
// the DOM (fetch, a frame's page, a window opened on an address) and of Node all resolve through
// here, so no test sends a name to DNS or a request to a public host, whatever the machine's
// network.
import dns from 'node:dns';
import { isIP } from 'node:net';
import { afterEach, expect } from 'vitest';

const refused: string[] = [];

function mayResolve(hostname: string): boolean {
  return hostname === 'localhost' || isIP(hostname) !== 0;
}

function refusal(hostname: string): Error {
  return Object.assign(new Error(`getaddrinfo ENOTFOUND ${hostname} (tests look up loopback only)`), {
    code: 'ENOTFOUND',
    hostname,
  });
}

type Lookup = (hostname: string, ...rest: unknown[]) => void;
const systemLookup = dns.lookup as unknown as Lookup;
const guardedLookup: Lookup = (hostname, ...rest) => {
  if (mayResolve(hostname)) {
    systemLookup(hostname, ...rest);
    return;
  }
  refused.push(hostname);
  const callback = rest[rest.length - 1];
  if (typeof callback === 'function') process.nextTick(callback, refusal(hostname));
};
dns.lookup = guardedLookup as unknown as typeof dns.lookup;

const systemPromisedLookup = dns.promises.lookup;
dns.promises.lookup = ((hostname: string, options?: dns.LookupOptions) => {
  if (mayResolve(hostname)) return systemPromisedLookup(hostname, options ?? {});
  refused.push(hostname);
  return Promise.reject(refusal(hostname));
}) as typeof dns.promises.lookup;

/** The names refused since the last call (or the last test), for the guard's own test. */
export function takeRefusedLookups(): string[] {
  return refused.splice(0);
}

afterEach(() => {
  expect(takeRefusedLookups(), 'names this test looked up; tests use loopback only').toEqual([]);
});
