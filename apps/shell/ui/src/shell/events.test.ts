import { afterEach, describe, expect, it, vi } from 'vitest';
import { type NativeEventName, listen, readPayload } from './events';
import { installFakeBridge, removeFakeBridge } from './fake-bridge';

afterEach(removeFakeBridge);

const META = { queryId: 'q-1', detectedIntent: { category: 'build', confidence: 0.92, actionRoute: 'tamberlyx://code' }, ecosystemSuggestions: ['a', 'b'] };

// Payloads as the native side sends them, and shapes it never should.
const CASES: Array<{ name: NativeEventName; sent: unknown; read: unknown }> = [
  { name: 'deep-link://new-url', sent: ['tbx://help', 'tbx://settings'], read: ['tbx://help', 'tbx://settings'] },
  { name: 'deep-link://new-url', sent: [], read: [] },
  { name: 'deep-link://new-url', sent: 'tbx://help', read: null },
  { name: 'deep-link://new-url', sent: ['tbx://help', 42], read: null },
  { name: 'tamberlyx-oidc-callback', sent: { code: 'c', error: null, errorDescription: null, state: 's' }, read: { code: 'c', error: null, errorDescription: null, state: 's' } },
  // A broken callback still has to end the sign-in, so it is read with its missing parts as null.
  { name: 'tamberlyx-oidc-callback', sent: { error: 'invalid_callback_url', errorDescription: 'x', code: 7 }, read: { code: null, error: 'invalid_callback_url', errorDescription: 'x', state: null } },
  { name: 'tamberlyx-oidc-callback', sent: 'nonsense', read: { code: null, error: null, errorDescription: null, state: null } },
  { name: 'orlaya-open-url', sent: 'tamberlyx://settings', read: 'tamberlyx://settings' },
  { name: 'orlaya-open-url', sent: { url: 'tamberlyx://settings' }, read: null },
  { name: 'orlaya-new-tab', sent: 'https://popup.example/', read: 'https://popup.example/' },
  { name: 'orlaya-new-tab', sent: 42, read: null },
  { name: 'orlaya-tab-navigated', sent: { tabId: 't', url: 'https://a.example/', extra: 1 }, read: { tabId: 't', url: 'https://a.example/' } },
  { name: 'orlaya-tab-navigated', sent: { tabId: 't' }, read: null },
  { name: 'orlaya-tab-navigated', sent: null, read: null },
  { name: 'ai://stream-meta', sent: META, read: META },
  { name: 'ai://stream-meta', sent: { ...META, detectedIntent: { ...META.detectedIntent, actionRoute: null } }, read: { ...META, detectedIntent: { ...META.detectedIntent, actionRoute: null } } },
  { name: 'ai://stream-meta', sent: { ...META, detectedIntent: { category: 'build', confidence: '0.9', actionRoute: null } }, read: null },
  { name: 'ai://stream-meta', sent: { ...META, ecosystemSuggestions: 'a' }, read: null },
  { name: 'ai://stream-chunk', sent: { queryId: 'q-1', text: 'ä' }, read: { queryId: 'q-1', text: 'ä' } },
  { name: 'ai://stream-chunk', sent: { queryId: 'q-1' }, read: null },
  { name: 'ai://stream-done', sent: { queryId: 'q-1' }, read: { queryId: 'q-1' } },
  { name: 'ai://stream-done', sent: [], read: null },
  { name: 'cli://output', sent: { text: '$ ' }, read: { text: '$ ' } },
  { name: 'cli://output', sent: '$ ', read: null },
  { name: 'cli://exit', sent: { code: 0 }, read: { code: 0 } },
  { name: 'cli://exit', sent: { code: 1.5 }, read: null },
  { name: 'update://progress', sent: { downloaded: 10, total: 100 }, read: { downloaded: 10, total: 100 } },
  { name: 'update://progress', sent: { downloaded: 10, total: null }, read: { downloaded: 10, total: null } },
  { name: 'update://progress', sent: { downloaded: 10 }, read: { downloaded: 10, total: null } },
  { name: 'update://progress', sent: { downloaded: '10', total: 100 }, read: null },
];

describe('native event payloads', () => {
  it.each(CASES)('$name: $sent', ({ name, sent, read }) => {
    expect(readPayload(name, sent)).toEqual(read);
  });
});

describe('typed listening', () => {
  it('delivers payloads of the right shape under their own name only, and stops when asked', () => {
    const bridge = installFakeBridge();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const seen = vi.fn();
    const stop = listen('orlaya-new-tab', seen);
    bridge.emit('orlaya-new-tab', 'https://a.example/');
    bridge.emit('orlaya-open-url', 'https://b.example/');
    bridge.emit('orlaya-new-tab', 42);
    stop();
    bridge.emit('orlaya-new-tab', 'https://c.example/');
    expect(seen.mock.calls).toEqual([['https://a.example/']]);
    expect(warn).toHaveBeenCalledTimes(1);
  });
});
