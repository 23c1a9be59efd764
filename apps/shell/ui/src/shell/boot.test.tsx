import { cleanup, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { App, createStores } from '../app';
import type { DeploymentConfig } from '../config/deployment';
import { createChromeStore } from '../state/chrome-store';
import type { Tab } from '../state/tab';
import { readBoot } from './boot';
import { type FakeHandler, installFakeBridge, removeFakeBridge } from './fake-bridge';

const config: DeploymentConfig = { ecosystemDomain: 'tamberlyx.test', values: {} };
const ICON = 'data:image/png;base64,iVBORw0KGgo=';

const saved = [
  { id: 'tab-docs', title: 'Docs — Site', kind: 'web', address: 'https://site.example/docs', url: 'https://site.example/docs', icon: ICON, history: ['https://site.example/docs'], historyIndex: 0 },
  { title: 'Settings', kind: 'settings', address: 'tamberlyx://settings', history: ['tamberlyx://settings'], historyIndex: 0 },
  { id: 'tab-blog', title: 'Blog — Site', kind: 'web', address: 'https://site.example/blog', url: 'https://site.example/blog', history: ['https://site.example/blog'], historyIndex: 0 },
];

/** Commands of a shell that answers start-up the way a fresh profile does; load_tabs would answer `tabs`. */
function shell(tabs: unknown = []): Record<string, FakeHandler> {
  return {
    load_tabs: () => tabs,
    load_store: () => null,
    get_build_info: () => ({ channel: 'public', version: '0.1.23', features: ['public'] }),
    auth_has_token: () => false,
    set_block_trackers: () => null,
    destroy_all_tab_webviews: () => null,
  };
}

const titles = (tabs: readonly Tab[]) => tabs.map((t) => t.title);

afterEach(() => {
  cleanup();
  removeFakeBridge();
  delete window.__ORLAYA_BOOT__;
  vi.restoreAllMocks();
});

describe('the boot object', () => {
  it.each([
    { case: 'absent (outside the shell, older binary)', boot: undefined, navigation: 'navigate', read: null },
    { case: 'without tabs', boot: {}, navigation: 'navigate', read: null },
    { case: 'not an object', boot: '[]', navigation: 'navigate', read: null },
    { case: 'with the saved tabs', boot: { tabs: saved }, navigation: 'navigate', read: { tabs: saved } },
    { case: 'with tabs that could not be read', boot: { tabs: null }, navigation: 'navigate', read: { tabs: null } },
    { case: 'in a chrome page loaded again, which it no longer describes', boot: { tabs: saved }, navigation: 'reload', read: null },
  ])('$case', ({ boot, navigation, read }) => {
    if (boot !== undefined) window.__ORLAYA_BOOT__ = boot;
    vi.spyOn(performance, 'getEntriesByType').mockReturnValue([{ type: navigation } as unknown as PerformanceEntry]);
    expect(readBoot()).toEqual(read);
  });
});

describe('starting from the boot object', () => {
  it('holds the saved tabs from its creation, the last one active, and start-up keeps them without loading them again', async () => {
    const bridge = installFakeBridge(shell());
    const chrome = createChromeStore({ config, boot: { tabs: saved } });
    const before = chrome.getState();
    expect(titles(before.tabs)).toEqual(['Docs — Site', 'Settings', 'Blog — Site']);
    expect([before.activeTabId, before.addressInput, before.hydrated]).toEqual(['tab-blog', 'https://site.example/blog', false]);
    expect(before.tabs[0]!.icon).toBe(ICON);
    await chrome.getState().init();
    const after = chrome.getState();
    expect(after.tabs.map((t) => t.id)).toEqual(before.tabs.map((t) => t.id));
    expect([after.activeTabId, after.hydrated]).toEqual(['tab-blog', true]);
    expect(bridge.calls.map((c) => c.name)).not.toContain('load_tabs');
  });

  it.each([
    { case: 'no saved tabs', tabs: [], warned: false },
    { case: 'saved tabs that could not be read', tabs: null, warned: true },
  ])('with $case it starts with one assistant tab', async ({ tabs, warned }) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    installFakeBridge(shell());
    const chrome = createChromeStore({ config, boot: { tabs } });
    expect(titles(chrome.getState().tabs)).toEqual(['Orlaya']);
    await chrome.getState().init();
    expect(titles(chrome.getState().tabs)).toEqual(['Orlaya']);
    expect(warn.mock.calls.some((c) => String(c[0]).startsWith('Orlaya Browser startup fallback: tabs'))).toBe(warned);
  });

  it('without one, start-up loads the tabs as before', async () => {
    installFakeBridge(shell(saved));
    const chrome = createChromeStore({ config });
    expect(titles(chrome.getState().tabs)).toEqual(['Orlaya']);
    await chrome.getState().init();
    expect(titles(chrome.getState().tabs)).toEqual(['Docs — Site', 'Settings', 'Blog — Site']);
  });

  it('the chrome\'s first render already shows the saved tabs while start-up is still under way', () => {
    // Start-up never finishes here: what shows is the first render alone.
    installFakeBridge({ ...shell(), destroy_all_tab_webviews: () => new Promise(() => {}) });
    window.__ORLAYA_BOOT__ = { tabs: saved };
    render(<App stores={createStores()} />);
    expect(screen.getAllByRole('tab').map((t) => t.getAttribute('title'))).toEqual(['Docs — Site', 'Settings', 'Blog — Site']);
    expect(screen.getAllByRole('tab').map((t) => t.getAttribute('aria-selected'))).toEqual(['false', 'false', 'true']);
    expect((screen.getByLabelText('Address') as HTMLInputElement).value).toBe('https://site.example/blog');
  });
});
