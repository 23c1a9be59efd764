import { describe, expect, it } from 'vitest';
import { asFailureReason, httpAlternative, typedWithoutScheme } from './load-errors';

describe('what the user typed without a scheme', () => {
  it.each([
    { case: 'a loopback address and port', typed: '127.0.0.1:8000/', destination: '127.0.0.1:8000/', url: 'https://127.0.0.1:8000/', https: 'https://127.0.0.1:8000/' },
    { case: 'a host name', typed: 'example.com', destination: 'example.com', url: 'https://example.com/', https: 'https://example.com/' },
    { case: 'localhost with a port (no scheme, though it looks like one)', typed: 'localhost:3000', destination: 'localhost:3000', url: 'https://localhost:3000/', https: 'https://localhost:3000/' },
    { case: 'an https address typed whole', typed: 'https://example.com', destination: 'https://example.com', url: 'https://example.com/', https: null },
    { case: 'an http address typed whole', typed: 'HTTP://example.com', destination: 'HTTP://example.com', url: 'http://example.com/', https: null },
    { case: 'a search', typed: 'weather today', destination: 'https://www.google.com/search?q=weather%20today', url: 'https://www.google.com/search?q=weather%20today', https: null },
  ])('$case', ({ typed, destination, url, https }) => {
    expect(typedWithoutScheme(typed, destination, url)).toBe(https);
  });
});

describe('offering the address over http', () => {
  const URL_8000 = 'https://127.0.0.1:8000/';
  it.each([
    { case: 'refused, typed without a scheme', url: URL_8000, reason: 'refused', typed: URL_8000, offer: 'http://127.0.0.1:8000/' },
    { case: 'no secure connection (a plain server on that port)', url: URL_8000, reason: 'tls', typed: URL_8000, offer: 'http://127.0.0.1:8000/' },
    { case: 'timed out', url: 'https://intranet.example/x?y=1', reason: 'timeout', typed: 'https://intranet.example/x?y=1', offer: 'http://intranet.example/x?y=1' },
    { case: 'other', url: URL_8000, reason: 'other', typed: URL_8000, offer: 'http://127.0.0.1:8000/' },
    { case: 'a name that does not resolve fails over http too', url: 'https://nowhere.example/', reason: 'name-not-found', typed: 'https://nowhere.example/', offer: null },
    { case: 'typed with its scheme', url: URL_8000, reason: 'refused', typed: null, offer: null },
    { case: 'a different address failed (a link, a redirect)', url: 'https://127.0.0.1:8000/next', reason: 'refused', typed: URL_8000, offer: null },
    { case: 'an http address that failed', url: 'http://127.0.0.1:8000/', reason: 'refused', typed: 'http://127.0.0.1:8000/', offer: null },
  ] as const)('$case', ({ url, reason, typed, offer }) => {
    expect(httpAlternative({ url, reason }, typed)).toBe(offer);
  });
});

describe('reasons as they arrive', () => {
  it.each([
    ['refused', 'refused'],
    ['name-not-found', 'name-not-found'],
    ['certificate', 'other'],
    [undefined, 'other'],
  ])('%s is read as %s', (value, reason) => {
    expect(asFailureReason(value)).toBe(reason);
  });
});
