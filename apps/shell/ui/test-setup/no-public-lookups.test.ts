import dns from 'node:dns';
import { describe, expect, it } from 'vitest';
import { takeRefusedLookups } from './no-public-lookups';

// The test environment's window: the DOM's own fetch, beside Node's.
const dom = (globalThis as unknown as { window: { fetch: typeof fetch } }).window;

describe('the lookup guard every test file runs with', () => {
  it('refuses any other name before the resolver, from the DOM and from Node alike', async () => {
    await expect(fetch('http://dom-probe.invalid/')).rejects.toThrow();
    await expect(dom.fetch('http://window-probe.invalid/')).rejects.toThrow();
    await expect(dns.promises.lookup('node-probe.invalid')).rejects.toMatchObject({ code: 'ENOTFOUND' });
    expect(takeRefusedLookups().sort()).toEqual(['dom-probe.invalid', 'node-probe.invalid', 'window-probe.invalid']);
  });

  it('still resolves loopback', async () => {
    const local = await dns.promises.lookup('localhost');
    expect(['127.0.0.1', '::1']).toContain(local.address);
    expect(takeRefusedLookups()).toEqual([]);
  });
});
