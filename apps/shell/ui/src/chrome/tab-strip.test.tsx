import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it } from 'vitest';
import { createChromeStore } from '../state/chrome-store';
import { createPanelStore } from '../state/panel-store';
import { StoresContext } from '../state/stores-context';
import { TabStrip } from './tab-strip';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

async function strip(count: number) {
  const chrome = createChromeStore();
  await chrome.getState().init();
  for (let i = 1; i < count; i += 1) await chrome.getState().addTab();
  render(
    <StoresContext.Provider value={{ chrome, panels: createPanelStore() }}>
      <TabStrip />
    </StoresContext.Provider>,
  );
  return chrome;
}

afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe('tab strip', () => {
  it('shows one tab per tab in order, the active one selected, and "+" adds one', async () => {
    const chrome = await strip(2);
    expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual(['Orlaya×', 'New Tab×']);
    expect(screen.getAllByRole('tab').map((t) => t.getAttribute('aria-selected'))).toEqual(['false', 'true']);
    fireEvent.click(screen.getByTitle('New tab'));
    await settle();
    expect(chrome.getState().tabs).toHaveLength(3);
    expect(screen.getAllByRole('tab')).toHaveLength(3);
  });

  it('clicking a tab selects it', async () => {
    const chrome = await strip(2);
    fireEvent.click(screen.getByText('Orlaya'));
    expect(chrome.getState().activeTabId).toBe(chrome.getState().tabs[0]!.id);
  });

  it.each([
    ['click', (el: Element) => fireEvent.click(el)],
    ['Enter', (el: Element) => fireEvent.keyDown(el, { key: 'Enter' })],
  ])('"×" by %s closes that tab without selecting it', async (_name, press) => {
    const chrome = await strip(3);
    const [first, , last] = chrome.getState().tabs;
    press(screen.getByRole('button', { name: 'Close Orlaya' }));
    await settle();
    expect(chrome.getState().tabs.map((t) => t.id)).not.toContain(first!.id);
    expect(chrome.getState().activeTabId).toBe(last!.id);
  });
});
