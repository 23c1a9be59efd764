import { afterEach, describe, expect, it } from 'vitest';
import { readPayload } from '../shell/events';
import { installFakeBridge, removeFakeBridge } from '../shell/fake-bridge';
import { type ChromeState, createChromeStore } from '../state/chrome-store';
import { type PanelState, createPanelStore } from '../state/panel-store';
import type { Stores } from '../state/stores-context';
import type { Tab } from '../state/tab';
import { applyNativeEvent } from './native-events';
import { type ShortcutAction, SHORTCUT_ACTIONS, runShortcut, shortcutFor } from './shortcuts';

const press = (key: string, mods: { ctrl?: boolean; meta?: boolean; shift?: boolean } = { ctrl: true }) => ({
  key,
  ctrlKey: mods.ctrl ?? false,
  metaKey: mods.meta ?? false,
  shiftKey: mods.shift ?? false,
});

describe('keys the chrome sees itself', () => {
  it.each([
    ['Ctrl+t', press('t'), 'new-tab'],
    ['Cmd+t', press('t', { meta: true }), 'new-tab'],
    ['Ctrl+w', press('w'), 'close-tab'],
    ['Ctrl+Shift+T', press('T', { ctrl: true, shift: true }), 'reopen-closed-tab'],
    ['Ctrl+r', press('r'), 'reload'],
    ['Ctrl+f', press('f'), 'find'],
    ['Ctrl+Shift+A', press('A', { ctrl: true, shift: true }), 'assistant'],
    ['Ctrl+l', press('l'), 'focus-address'],
    ['F12', press('F12', {}), 'devtools'],
    ['Ctrl+F12', press('F12'), null],
    ['plain t', press('t', {}), null],
    ['Ctrl+Shift+W', press('W', { ctrl: true, shift: true }), null],
    ['Ctrl+x', press('x'), null],
  ])('%s', (_name, event, expected) => {
    expect(shortcutFor(event)).toBe(expected);
  });
});

const SITE = 'https://site.example/';
const site: Tab = { id: 'tab-site', title: 'site.example', kind: 'web', address: SITE, url: SITE, history: [SITE], historyIndex: 0, active: false };
const settings: Tab = { id: 'tab-settings', title: 'Settings', kind: 'settings', address: 'tamberlyx://settings', history: ['tamberlyx://settings'], historyIndex: 0, active: true };

/** Two tabs, the settings page in front, one tab closed earlier; commands answer as the shell does. */
function stores(): Stores & { calls: () => string[] } {
  const bridge = installFakeBridge({ save_tabs: () => null, eval_tab_webview: () => null, normalize_navigation: () => ({ type: 'tamberlyx', uri: 'tamberlyx://settings', action: { kind: 'settings' } }), resolve_tamberlyx_route: () => ({ ok: true, denied: false, reason: null, action: { kind: 'settings' } }) });
  const panels = createPanelStore();
  const chrome = createChromeStore({ panels });
  chrome.setState({ tabs: [site, settings], activeTabId: settings.id, addressInput: settings.address, closedTabs: [{ ...site, id: 'tab-closed', title: 'Closed' }], hydrated: true });
  return { chrome, panels, calls: () => bridge.calls.map((c) => c.name) };
}

interface Seen {
  titles: string[];
  active: string | undefined;
  focusRequests: number;
  findBar: boolean;
  assistant: boolean;
  drawer: boolean;
}

function seen(c: ChromeState, p: PanelState): Seen {
  return {
    titles: c.tabs.map((t) => t.title),
    active: c.tabs.find((t) => t.id === c.activeTabId)?.title,
    focusRequests: c.addressFocusRequests,
    findBar: p.findBarOpen,
    assistant: p.pageAssistantOpen,
    drawer: p.devToolsOpen,
  };
}

const before: Seen = { titles: ['site.example', 'Settings'], active: 'Settings', focusRequests: 0, findBar: false, assistant: false, drawer: false };

afterEach(() => removeFakeBridge());

describe('what each shortcut does, from the chrome\'s keys or from a page', () => {
  const cases: Array<{ action: ShortcutAction; after: Partial<Seen>; again?: Partial<Seen>; commands?: string[] }> = [
    // A new tab hands the keyboard to the address field, so typing goes there.
    { action: 'new-tab', after: { titles: ['site.example', 'Settings', 'New Tab'], active: 'New Tab', focusRequests: 1 }, commands: ['save_tabs'] },
    { action: 'close-tab', after: { titles: ['site.example'], active: 'site.example' }, commands: ['save_tabs'] },
    { action: 'reopen-closed-tab', after: { titles: ['site.example', 'Settings', 'Closed'], active: 'Closed' }, commands: ['save_tabs'] },
    { action: 'reload', after: {}, commands: ['normalize_navigation', 'resolve_tamberlyx_route', 'save_tabs'] },
    // A second Ctrl+F keeps the bar open (its field takes the keyboard again).
    { action: 'find', after: { findBar: true }, again: { findBar: true } },
    { action: 'assistant', after: { assistant: true }, again: { assistant: false } },
    { action: 'focus-address', after: { focusRequests: 1 }, again: { focusRequests: 2 } },
    { action: 'devtools', after: { drawer: true }, again: { drawer: false } },
  ];

  it('covers every action', () => {
    expect(cases.map((c) => c.action).sort()).toEqual([...SHORTCUT_ACTIONS].sort());
  });

  it.each(cases)('$action', async ({ action, after, again, commands = [] }) => {
    for (const path of ['key', 'event'] as const) {
      const s = stores();
      const run = () => (path === 'key' ? runShortcut(action, s) : applyNativeEvent({ ...s, openDeepLink: async () => {}, tabNavigated: () => {} }, { name: 'orlaya-shortcut', payload: { action } }));
      await run();
      expect(seen(s.chrome.getState(), s.panels.getState()), path).toEqual({ ...before, ...after });
      expect(s.calls(), path).toEqual(commands);
      if (again === undefined) continue;
      await run();
      expect(seen(s.chrome.getState(), s.panels.getState()), `${path} twice`).toEqual({ ...before, ...again });
    }
  });
});

describe('the shortcut event as it arrives', () => {
  it.each([
    { case: 'a known action', payload: { action: 'close-tab' }, read: { action: 'close-tab' } },
    { case: 'an unknown action', payload: { action: 'print' }, read: null },
    { case: 'a key instead of an action', payload: { key: 'ctrl+t' }, read: null },
    { case: 'a bare string', payload: 'new-tab', read: null },
  ])('$case', ({ payload, read }) => {
    expect(readPayload('orlaya-shortcut', payload)).toEqual(read);
  });
});
