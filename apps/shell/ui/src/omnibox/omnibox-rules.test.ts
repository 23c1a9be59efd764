import { describe, expect, it } from 'vitest';
import { guestIdentity } from '../auth/identity';
import type { DeploymentConfig } from '../config/deployment';
import { rewriteAddress } from './address-rewrite';
import { applyDescriptor, describeAddress } from './descriptor';
import { addressBadge, canonicalCustomAddress, destinationFor, embeddedAssistantQuery, isSearchPhrase } from './destination';
import { accessGate } from './access-gate';
import { freshNewTab } from '../state/tab';

const config: DeploymentConfig = {
  ecosystemDomain: 'tamberlyx.example',
  values: {
    KESTRUM_URL: 'https://kestrum.tamberlyx.example',
    USER_KESTRUM_REGISTER_URL: 'https://kestrum.tamberlyx.example/register',
    MEET_URL: 'https://meet.tamberlyx.example',
    AI_OMNI_URL: 'https://agent.tamberlyx.example/api/v1/browser/omni',
  },
};

describe('address rewriting', () => {
  it.each([
    ['sign-in callback', 'tamberlyx://auth/callback?code=abc', 'tamberlyx://newtab'],
    ['ecosystem auth callback with code', 'https://app.tamberlyx.example/auth/callback?code=abc&state=1', 'https://app.tamberlyx.example/'],
    ['sso hand-off path', 'https://agent.tamberlyx.example/api/browser-sso/launch', 'https://agent.tamberlyx.example/'],
    ['login path with token, any case', 'https://x.tamberlyx.example/LOGIN?token=t', 'https://x.tamberlyx.example/'],
    ['kestrum credits token removed', 'https://kestrum.tamberlyx.example/credits?token=t&a=1', 'https://kestrum.tamberlyx.example/credits?a=1'],
    // The rest of the address stays byte for byte: no re-encoding of "+", "%20", "~", empty pairs or the fragment.
    ['kestrum token removed, the rest untouched', 'https://kestrum.tamberlyx.example/?q=a+b%20c&token=t&x=%7e&&y#Frag?token=1', 'https://kestrum.tamberlyx.example/?q=a+b%20c&x=%7e&&y#Frag?token=1'],
    ['kestrum every token pair removed, encoded key too', 'https://kestrum.tamberlyx.example/credits?token=1&%74oken=2', 'https://kestrum.tamberlyx.example/credits'],
    ['kestrum key that only starts with token kept', 'https://kestrum.tamberlyx.example/credits?tokens=1&token', 'https://kestrum.tamberlyx.example/credits?tokens=1'],
    ['code on a path without sso words', 'https://x.tamberlyx.example/page?code=1', 'https://x.tamberlyx.example/page?code=1'],
    ['http on the domain', 'http://x.tamberlyx.example/auth/callback?code=1', 'http://x.tamberlyx.example/auth/callback?code=1'],
    ['look-alike domain', 'https://eviltamberlyx.example/auth?code=1', 'https://eviltamberlyx.example/auth?code=1'],
    ['other site', 'https://example.org/auth?code=1', 'https://example.org/auth?code=1'],
    ['not an absolute address', 'example.com', 'example.com'],
  ])('%s', (_name, input, expected) => {
    expect(rewriteAddress(input, config)).toBe(expected);
  });
});

describe('search phrases and destinations', () => {
  it.each([
    ['two words', 'weather today', true],
    ['one word', 'weather', true],
    ['dot before a blank', 'a.b c', true],
    ['known ending', 'example.com', false],
    ['localhost with port', 'localhost:3000', false],
    ['path after known ending', 'example.org/x', false],
    ['unknown ending without blanks', 'foo.xyz', false],
    ['custom address', 'tbx:settings', false],
    ['web prefix', 'https://a b', false],
  ])('%s', (_name, text, expected) => {
    expect(isSearchPhrase(text)).toBe(expected);
  });

  it.each([
    ['google', 'google', 'https://www.google.com/search?q=weather%20today'],
    ['assistant', 'tamberlyx', 'tamberlyx://ai-search?q=weather%20today'],
    ['unknown engine falls back to the second row', 'nope', 'https://www.google.com/search?q=weather%20today'],
  ])('engine %s', (_name, engine, expected) => {
    expect(destinationFor('weather today', engine)).toBe(expected);
  });

  it('reads the embedded assistant query', () => {
    expect(embeddedAssistantQuery('tamberlyx://ai-search?q=hello%20there')).toBe('hello there');
    expect(embeddedAssistantQuery('https://example.com/?q=x')).toBeNull();
  });

  it.each([
    ['tbx:x', 'tamberlyx://x'],
    ['tbx:/x', 'tamberlyx://x'],
    ['zolt://a/b', 'tamberlyx://a/b'],
    ['tamberlyx:settings', 'tamberlyx://settings'],
  ])('canonical form of %s', (text, expected) => {
    expect(canonicalCustomAddress(text)).toBe(expected);
  });

  it.each([
    ['tbx://settings', 'tbx'],
    ['  tbx://settings ', 'tbx'],
    ['tbx:settings', 'tamberlyx'],
    ['zolt://x', 'tamberlyx'],
    ['example.com', 'web'],
  ])('badge for %s', (text, expected) => {
    expect(addressBadge(text)).toBe(expected);
  });
});

describe('descriptors', () => {
  it.each([
    ['new tab', 'tamberlyx://newtab', 'newTab', { kind: 'newtab', title: 'New Tab' }],
    ['assistant by "://ai"', 'tamberlyx://ai', 'x', { kind: 'aisearch', title: 'Orlaya' }],
    ['settings', 'tamberlyx://settings', 'settings', { kind: 'settings', title: 'Settings' }],
    ['guide is help', 'tamberlyx://guide', 'other', { kind: 'help', title: 'Help' }],
    ['help', 'tamberlyx://help', 'help', { kind: 'help', title: 'Help' }],
    ['social default section', 'tamberlyx://social', 'social', { kind: 'social', section: 'connect', title: 'Social · connect' }],
    ['fablon preview project', 'tamberlyx://fablon/preview/Shop?x=1', 'fablon', { kind: 'preview', title: 'Fablon · Shop', previewPort: 5173, section: 'Shop' }],
    ['fablon preview matched in any case, project kept in its own', 'tamberlyx://Fablon/Preview/MyShop#top', 'fablon', { kind: 'preview', title: 'Fablon · MyShop', section: 'MyShop' }],
    ['fablon preview without project', 'tamberlyx://fablon/preview', 'fablon', { kind: 'preview', section: 'demo' }],
    ['code opens devtools', 'tamberlyx://code', 'code', { kind: 'tamberlyx', title: 'DevTools', section: 'terminal' }],
    ['lorvik/code is the ecosystem site', 'tamberlyx://lorvik/code', 'lorvik', { kind: 'ecosystem', ecosystemKey: 'lorvik', title: 'Lorvik' }],
    ['meet with section', 'tamberlyx://meet', 'meet', { kind: 'web', title: 'Tallo' }],
    ['scrap', 'tamberlyx://scrap', 'scrap', { kind: 'web', title: 'Drennet', url: 'https://agent.tamberlyx.example/admin/team-tools/drennet' }],
    ['maestrel with section', 'tamberlyx://maestrel', 'maestrel', { kind: 'ecosystem', ecosystemKey: 'maestrel', title: 'Maestrel' }],
    ['pay', 'tamberlyx://pay', 'pay', { kind: 'ecosystem', ecosystemKey: 'pay', title: 'Pay' }],
    ['anything else', 'tamberlyx://whatever', 'other', { kind: 'tamberlyx', title: 'Tamberlyx' }],
  ])('%s', (_name, address, kind, expected) => {
    const d = describeAddress(address, kind, undefined, config);
    expect(d).toMatchObject({ ...expected, address, tamberlyxUri: address });
  });

  it('an earlier rule matched by kind wins over a later rule matched by text', () => {
    expect(describeAddress('tamberlyx://guide', 'newTab', undefined, config).kind).toBe('newtab');
  });

  it('meet appends the section to the Tallo address', () => {
    expect(describeAddress('tamberlyx://meet', 'meet', 'room1', config).url).toBe('https://meet.tamberlyx.example/room1');
  });

  it('the same address twice adds one history entry and forward history is dropped', () => {
    const d = describeAddress('tamberlyx://settings', 'settings', undefined, config);
    const once = applyDescriptor(freshNewTab(), d, true);
    const twice = applyDescriptor(once, d, true);
    expect(twice.history).toEqual(['tamberlyx://newtab', 'tamberlyx://settings']);
    expect(twice.historyIndex).toBe(1);
    const back = { ...twice, historyIndex: 0 };
    const help = applyDescriptor(back, describeAddress('tamberlyx://help', 'help', undefined, config), true);
    expect(help.history).toEqual(['tamberlyx://newtab', 'tamberlyx://help']);
  });

  it('fields missing in the descriptor are removed, and history is untouched without push', () => {
    const eco = applyDescriptor(freshNewTab(), describeAddress('tamberlyx://maestrel', 'maestrel', 'board', config), true);
    const settings = applyDescriptor(eco, describeAddress('tamberlyx://settings', 'settings', undefined, config), false);
    expect(settings.ecosystemKey).toBeUndefined();
    expect(settings.section).toBeUndefined();
    expect(settings.history).toEqual(eco.history);
  });
});

describe('access gate', () => {
  it.each([
    ['kestrum with only sso', 'kestrum', ['sso:ecosystem'], 'public', 'Sign in with a free Tamberlyx User Kestrum account (kestrum.tamberlyx.example/register).'],
    ['kestrum with b2c', 'kestrum', ['b2c:kestrum'], 'public', null],
    ['pay without capabilities', 'pay', [], 'public', 'Sign in to load QK credits — free account at kestrum.tamberlyx.example/register.'],
    // The one guest identity the chrome hands out must not count as signed in to any ecosystem product.
    ['pay as the guest', 'pay', guestIdentity().capabilities, 'public', 'Sign in to load QK credits — free account at kestrum.tamberlyx.example/register.'],
    ['kestrum as the guest', 'kestrum', guestIdentity().capabilities, 'public', 'Sign in with a free Tamberlyx User Kestrum account (kestrum.tamberlyx.example/register).'],
    ['scrap on public even for admins', 'scrap', ['drennet:admin'], 'public', 'Drennet is internal-only — not available in public browser.'],
    ['scrap on internal for admins', 'scrap', ['drennet:admin'], 'internal', null],
    ['maestrel without access', 'maestrel', [], 'public', ''],
    ['settings always', 'settings', [], 'public', null],
  ])('%s', (_name, kind, caps, channel, reason) => {
    const verdict = accessGate(kind, caps, channel, config);
    expect(verdict.allowed).toBe(reason === null);
    if (reason !== null) expect(verdict.reason).toBe(reason);
  });
});
