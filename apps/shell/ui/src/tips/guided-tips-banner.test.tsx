import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it } from 'vitest';
import { createChromeStore } from '../state/chrome-store';
import { createPanelStore } from '../state/panel-store';
import { StoresContext } from '../state/stores-context';
import { START_TIPS_EVENT, TIPS_STORAGE_KEY } from './guided-tips';
import { GuidedTipsBanner } from './guided-tips-banner';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

async function mount() {
  const panels = createPanelStore();
  const chrome = createChromeStore({ panels });
  await chrome.getState().init();
  render(
    <StoresContext.Provider value={{ chrome, panels }}>
      <GuidedTipsBanner />
    </StoresContext.Provider>,
  );
  return chrome;
}

const banner = () => screen.queryByRole('region', { name: 'Orlaya Browser guided tip' });

afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe('guided tips banner', () => {
  it('walks the tips, dismisses on tip 3, stays hidden on the next start, and the start signal shows tip 1', async () => {
    await mount();
    expect(banner()?.getAttribute('aria-live')).toBe('polite');
    expect(banner()?.textContent).toContain('Quick guide1/5Search, visit, or open a workspace');
    fireEvent.click(screen.getByText('Next'));
    fireEvent.click(screen.getByText('Next'));
    expect(banner()?.textContent).toContain('3/5Build with Fablon, Lorvik, and CLI');
    fireEvent.click(screen.getByText('Dismiss'));
    expect(banner()).toBeNull();
    expect(localStorage.getItem(TIPS_STORAGE_KEY)).toBe('dismissed');

    cleanup();
    await mount();
    expect(banner()).toBeNull();
    window.dispatchEvent(new Event(START_TIPS_EVENT));
    await settle();
    expect(banner()?.textContent).toContain('1/5Search, visit, or open a workspace');
    expect(localStorage.getItem(TIPS_STORAGE_KEY)).toBeNull();
  });

  it('a tip\'s action opens its page and the banner stays; Done on the last tip completes it', async () => {
    const chrome = await mount();
    for (let i = 0; i < 4; i += 1) fireEvent.click(screen.getByText('Next'));
    fireEvent.click(screen.getByText('Open Help Center'));
    await settle();
    const state = chrome.getState();
    expect(state.tabs.find((t) => t.id === state.activeTabId)?.kind).toBe('help');
    expect(banner()?.textContent).toContain('5/5');
    fireEvent.click(screen.getByText('Done'));
    expect(banner()).toBeNull();
    expect(localStorage.getItem(TIPS_STORAGE_KEY)).toBe('completed');
  });
});
