import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it } from 'vitest';
import { createChromeStore } from '../state/chrome-store';
import type { HistoryEntry } from '../state/slices/bookmarks-history';
import { createPanelStore } from '../state/panel-store';
import { StoresContext } from '../state/stores-context';
import { HistoryMenu } from './history-menu';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

const ENTRIES: HistoryEntry[] = [
  { id: 'hist-2', title: 'example.org', address: 'https://example.org/', visitedAt: Date.UTC(2026, 11, 12, 18, 30) },
  { id: 'hist-1', title: 'Settings', address: 'tamberlyx://settings', visitedAt: Date.UTC(2026, 11, 12, 18, 0) },
];

async function menu(entries: HistoryEntry[]) {
  const panels = createPanelStore();
  const chrome = createChromeStore({ panels });
  await chrome.getState().init();
  chrome.setState({ browsingHistory: entries });
  localStorage.setItem('tamberlyx-browsing-history', JSON.stringify(entries));
  panels.getState().setHistoryOpen(true);
  render(
    <StoresContext.Provider value={{ chrome, panels }}>
      <HistoryMenu />
    </StoresContext.Provider>,
  );
  return { chrome, panels };
}

afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe('history menu', () => {
  it('lists the entries newest first with address and local visit time, and says so when there are none', async () => {
    await menu(ENTRIES);
    const rows = screen.getAllByRole('listitem');
    expect(rows.map((r) => r.querySelector('.history-menu__address')?.textContent)).toEqual(['https://example.org/', 'tamberlyx://settings']);
    expect(rows[0]!.querySelector('.history-menu__time')?.textContent).toBe(new Date(ENTRIES[0]!.visitedAt).toLocaleString());
    cleanup();
    await menu([]);
    expect(screen.getByText('No history yet — start browsing.')).toBeTruthy();
  });

  it('opens an entry in the active tab and closes itself', async () => {
    const { chrome, panels } = await menu(ENTRIES);
    fireEvent.click(screen.getByText('example.org'));
    await settle();
    expect(panels.getState().historyOpen).toBe(false);
    expect(chrome.getState().addressInput).toBe('https://example.org/');
    expect(screen.queryByRole('heading', { name: 'History' })).toBeNull();
  });

  it('removes one entry, clears them all, and closes with Escape or "×"', async () => {
    const { chrome, panels } = await menu(ENTRIES);
    fireEvent.click(screen.getAllByTitle('Remove')[0]!);
    await settle();
    expect(chrome.getState().browsingHistory.map((e) => e.id)).toEqual(['hist-1']);
    fireEvent.click(screen.getByText('Clear history'));
    await settle();
    expect(chrome.getState().browsingHistory).toEqual([]);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(panels.getState().historyOpen).toBe(false);
    panels.getState().setHistoryOpen(true);
    await settle();
    fireEvent.click(screen.getByRole('button', { name: 'Close history' }));
    expect(panels.getState().historyOpen).toBe(false);
  });
});
