import { afterEach, describe, expect, it, vi } from 'vitest';
import type { IdentityStub } from '../../shell/commands';
import { createChromeStore } from '../chrome-store';
import { createPanelStore } from '../panel-store';

const user = (capabilities: string[]): IdentityStub => ({ sub: 'u', email: 'u@x', roles: [], capabilities, loggedIn: true });

describe('toggleTerminalDrawer', () => {
  afterEach(() => vi.useRealTimers());

  it.each<[string, IdentityStub | null, boolean]>([
    ['no identity yet', null, true],
    ['entitled', user(['cli:terminal']), true],
    ['without the capability', user(['maestrel:access']), false],
    ['guest', { ...user([]), loggedIn: false }, false],
  ])('%s', (_name, identity, opens) => {
    vi.useFakeTimers();
    const panels = createPanelStore();
    const chrome = createChromeStore({ panels });
    chrome.setState({ identity });
    chrome.getState().toggleTerminalDrawer();
    expect(panels.getState().devToolsOpen).toBe(opens);
    if (opens) {
      expect(chrome.getState().statusMessage).toBeNull();
      chrome.getState().toggleTerminalDrawer();
      expect(panels.getState().devToolsOpen).toBe(false);
      return;
    }
    expect(chrome.getState().statusMessage).toBe('Sign in for F12 DevTools — cli:terminal capability required');
    vi.advanceTimersByTime(2799);
    expect(chrome.getState().statusMessage).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(chrome.getState().statusMessage).toBeNull();
  });
});
