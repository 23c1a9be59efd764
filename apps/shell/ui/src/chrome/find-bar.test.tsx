import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, removeFakeBridge } from '../shell/fake-bridge';
import { createChromeStore } from '../state/chrome-store';
import { createPanelStore } from '../state/panel-store';
import { StoresContext } from '../state/stores-context';
import type { Tab, TabKind } from '../state/tab';
import { FindBar } from './find-bar';
import { findInChrome } from './find-in-page';
import { installShortcuts } from './shortcuts';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function tabOf(kind: TabKind): Tab {
  const address = kind === 'web' ? 'https://example.org/' : `tamberlyx://${kind}`;
  return { id: `tab-${kind}`, title: kind, kind, address, history: [address], historyIndex: 0, active: true };
}

function mount(kind: TabKind) {
  const panels = createPanelStore();
  const chrome = createChromeStore({ panels });
  const tab = tabOf(kind);
  chrome.setState({ hydrated: true, tabs: [tab], activeTabId: tab.id });
  const seen: string[] = [];
  const finders = {
    native: vi.fn(async (tabId: string, query: string, forward: boolean) => void seen.push(`native ${tabId} ${query} ${forward ? 'forward' : 'backward'}`)),
    chrome: vi.fn((query: string, forward: boolean) => void seen.push(`chrome ${query} ${forward ? 'forward' : 'backward'}`)),
  };
  const stopShortcuts = installShortcuts({ chrome, panels });
  render(
    <StoresContext.Provider value={{ chrome, panels }}>
      <FindBar finders={finders} />
    </StoresContext.Provider>,
  );
  return { panels, seen, stopShortcuts };
}

const field = () => screen.getByPlaceholderText('Find in page…') as HTMLInputElement;

afterEach(() => {
  cleanup();
  removeFakeBridge();
});

describe('find bar', () => {
  it.each([
    ['web', ['native tab-web needle forward', 'native tab-web needle backward']],
    ['newtab', ['chrome needle forward', 'chrome needle backward']],
    ['settings', ['chrome needle forward', 'chrome needle backward']],
    ['ecosystem', ['chrome needle forward', 'chrome needle backward']],
  ] as const)('on a "%s" tab Enter searches forward and Shift+Enter backward there', async (kind, expected) => {
    const { seen, stopShortcuts } = mount(kind);
    fireEvent.keyDown(window, { key: 'f', ctrlKey: true });
    await settle();
    expect(document.activeElement).toBe(field());
    fireEvent.input(field(), { target: { value: 'needle' } });
    fireEvent.keyDown(field(), { key: 'Enter' });
    fireEvent.keyDown(field(), { key: 'Enter', shiftKey: true });
    await settle();
    expect(seen).toEqual(expected);
    stopShortcuts();
  });

  it('a blank query searches nothing; Escape closes the bar', async () => {
    const { panels, seen, stopShortcuts } = mount('web');
    panels.getState().openFindBar();
    await settle();
    fireEvent.input(field(), { target: { value: '   ' } });
    fireEvent.keyDown(field(), { key: 'Enter' });
    fireEvent.click(screen.getByTitle('Previous'));
    await settle();
    expect(seen).toEqual([]);
    fireEvent.keyDown(field(), { key: 'Escape' });
    expect(panels.getState().findBarOpen).toBe(false);
    expect(screen.queryByPlaceholderText('Find in page…')).toBeNull();
    stopShortcuts();
  });

  it('sends a web tab\'s search to the native command with its arguments', async () => {
    const bridge = installFakeBridge({ find_in_tab_webview: () => null });
    const panels = createPanelStore();
    const chrome = createChromeStore({ panels });
    chrome.setState({ hydrated: true, tabs: [tabOf('web')], activeTabId: 'tab-web' });
    panels.getState().openFindBar();
    render(
      <StoresContext.Provider value={{ chrome, panels }}>
        <FindBar />
      </StoresContext.Provider>,
    );
    await settle();
    fireEvent.input(field(), { target: { value: 'Example' } });
    fireEvent.click(screen.getByTitle('Previous'));
    await settle();
    expect(bridge.calls).toEqual([{ name: 'find_in_tab_webview', args: { tabId: 'tab-web', query: 'Example', forward: false } }]);
  });

  it('searches the chrome case-insensitively, wrapping, in frames, without a dialog', () => {
    const find = vi.fn(() => true);
    findInChrome('Needle', false, { find });
    expect(find).toHaveBeenCalledWith('Needle', false, true, true, false, true, false);
  });
});
