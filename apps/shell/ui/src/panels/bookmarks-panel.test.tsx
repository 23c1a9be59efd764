import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it } from 'vitest';
import { isSuspended, popupMenuOpen } from '../content/suspension';
import { NavigationRow } from '../omnibox/navigation-row';
import { createChromeStore } from '../state/chrome-store';
import type { Bookmark } from '../state/slices/bookmarks-history';
import { createPanelStore } from '../state/panel-store';
import { StoresContext } from '../state/stores-context';
import { BookmarksPanel } from './bookmarks-panel';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

const MARKS: Bookmark[] = [
  { id: 'bm-2', title: 'Example', address: 'https://example.org/', createdAt: 2 },
  { id: 'bm-1', title: 'Help', address: 'tamberlyx://help', createdAt: 1 },
];

async function mount(bookmarks: Bookmark[]) {
  const panels = createPanelStore();
  const chrome = createChromeStore({ panels });
  await chrome.getState().init();
  chrome.setState({ bookmarks });
  localStorage.setItem('tamberlyx-bookmarks', JSON.stringify(bookmarks));
  render(
    <StoresContext.Provider value={{ chrome, panels }}>
      <NavigationRow />
      <BookmarksPanel />
    </StoresContext.Provider>,
  );
  const suspended = () => isSuspended(panels.getState(), popupMenuOpen(document));
  return { chrome, panels, suspended };
}

const star = () => screen.getAllByText('☆').find((b) => b.classList.contains('tool-button'))!;

afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe('bookmarks panel', () => {
  it('"☆" opens it over suspended page views; "×" and "☆" again close it and release the views', async () => {
    const { suspended } = await mount([]);
    fireEvent.click(star());
    expect(screen.getByRole('heading', { name: 'Bookmarks' })).toBeTruthy();
    expect(screen.getByText('No bookmarks yet — star the address bar.')).toBeTruthy();
    expect(suspended()).toBe(true);
    fireEvent.click(screen.getByLabelText('Close bookmarks'));
    expect(screen.queryByRole('heading', { name: 'Bookmarks' })).toBeNull();
    expect(suspended()).toBe(false);
    fireEvent.click(star());
    fireEvent.click(star());
    expect(suspended()).toBe(false);
  });

  it('opening a bookmark navigates the active tab and closes the panel, releasing the views', async () => {
    const { chrome, panels, suspended } = await mount(MARKS);
    panels.getState().setBookmarksOpen(true);
    await settle();
    fireEvent.click(screen.getByText('Help', { selector: '.bookmarks-panel span' }));
    await settle();
    expect(suspended()).toBe(false);
    const state = chrome.getState();
    expect(state.tabs.find((t) => t.id === state.activeTabId)?.kind).toBe('help');
  });

  it('"×" on a row removes that bookmark and stores the rest', async () => {
    const { chrome, panels } = await mount(MARKS);
    panels.getState().setBookmarksOpen(true);
    await settle();
    fireEvent.click(screen.getByLabelText('Remove Example'));
    await settle();
    expect(chrome.getState().bookmarks.map((b) => b.id)).toEqual(['bm-1']);
    expect(JSON.parse(localStorage.getItem('tamberlyx-bookmarks') ?? '[]')).toHaveLength(1);
    expect(screen.queryByText('Example')).toBeNull();
  });
});
