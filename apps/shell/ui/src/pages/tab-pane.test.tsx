import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it } from 'vitest';
import { createChromeStore } from '../state/chrome-store';
import { createPanelStore } from '../state/panel-store';
import { StoresContext } from '../state/stores-context';
import { freshNewTab } from '../state/tab';
import { TabPane } from './tab-pane';

afterEach(cleanup);

describe('tab panes', () => {
  it('keeps every tab’s page while showing only the active one', async () => {
    const chrome = createChromeStore();
    const assistant = chrome.getState().tabs[0]!;
    render(
      <StoresContext.Provider value={{ chrome, panels: createPanelStore() }}>
        <TabPane />
      </StoresContext.Provider>,
    );
    fireEvent.input(screen.getByRole('textbox', { name: 'Ask' }), { target: { value: 'half a question' } });
    await chrome.getState().addTab(freshNewTab());

    const panes = () => [...document.querySelectorAll<HTMLElement>('.tab-pane')].map((p) => [p.dataset['pane'], p.hidden]);
    expect(panes()).toEqual([
      ['aisearch', true],
      ['newtab', false],
    ]);
    act(() => chrome.getState().selectTab(assistant.id));
    expect(panes()).toEqual([
      ['aisearch', false],
      ['newtab', true],
    ]);
    expect((screen.getByRole('textbox', { name: 'Ask' }) as HTMLInputElement).value).toBe('half a question');
  });

  it('shows the error page instead of a tab\'s own pane while its load has failed, and its pane again after', async () => {
    const chrome = createChromeStore();
    const id = chrome.getState().tabs[0]!.id;
    chrome.setState((s) => ({ tabs: s.tabs.map((t) => ({ ...t, kind: 'web', url: 'https://a.example/', address: 'https://a.example/' })) }));
    render(
      <StoresContext.Provider value={{ chrome, panels: createPanelStore() }}>
        <TabPane />
      </StoresContext.Provider>,
    );
    act(() => chrome.getState().tabLoadFailed({ tabId: id, url: 'https://gone.example/', reason: 'name-not-found', message: '' }));
    expect(document.querySelector<HTMLElement>('.tab-pane')!.dataset['pane']).toBe('load-error');
    expect(screen.getByRole('heading').textContent).toBe('This site can’t be found');
    act(() => chrome.getState().tabMovedOn(id));
    expect(document.querySelector<HTMLElement>('.tab-pane')!.dataset['pane']).toBe('web');
  });
});
