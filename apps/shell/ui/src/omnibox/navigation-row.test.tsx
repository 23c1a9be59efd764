import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it } from 'vitest';
import { createChromeStore } from '../state/chrome-store';
import { createPanelStore } from '../state/panel-store';
import { StoresContext } from '../state/stores-context';
import { NavigationRow } from './navigation-row';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

async function row() {
  const panels = createPanelStore();
  const chrome = createChromeStore({ panels });
  await chrome.getState().init();
  render(
    <StoresContext.Provider value={{ chrome, panels }}>
      <NavigationRow />
    </StoresContext.Provider>,
  );
  return { chrome, panels };
}

afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe('navigation row', () => {
  it('has the buttons in order with their titles', async () => {
    await row();
    const titles = [...document.querySelectorAll('.navigation-row > button')].map((b) => b.getAttribute('title'));
    expect(titles).toEqual([
      'Back',
      'Forward',
      'Reload (Ctrl+R)',
      'Home — Orlaya',
      'Bookmark current page',
      'Ask about the current page (Ctrl+Shift+A)',
      'Find in page (Ctrl+F)',
      'Browsing history',
      'Duplicate tab',
      'Copy current page URL',
      'Local AI — no cloud charge',
      'Creative Studio V2 — wallet-billed image workflows',
      'Maestrel content and automation bridge',
      'Integrated Tamberlyx CLI (F12)',
      'Bookmarks',
      'Settings',
      'Orlaya Help Center and user guides',
    ]);
  });

  it('typing and Enter navigates; back becomes enabled; the badge follows the text', async () => {
    const { chrome } = await row();
    const input = screen.getByLabelText('Address') as HTMLInputElement;
    expect(input.placeholder).toBe('Search or enter URL — tamberlyx:// · https://');
    expect(screen.getByTitle('Back')).toHaveProperty('disabled', true);
    fireEvent.input(input, { target: { value: 'tbx://settings' } });
    expect(document.querySelector('.address-field__badge')?.textContent).toBe('tbx');
    fireEvent.submit(input.form!);
    await settle();
    await settle();
    expect(chrome.getState().tabs[0]).toMatchObject({ kind: 'settings', title: 'Settings' });
    expect(input.value).toBe('tamberlyx://settings');
    expect(document.querySelector('.address-field__badge')?.textContent).toBe('tamberlyx');
    expect(screen.getByTitle('Back')).toHaveProperty('disabled', false);
    expect(screen.getByTitle('Forward')).toHaveProperty('disabled', true);
  });

  it('the More menu lists the tools, runs one and closes itself', async () => {
    const { panels } = await row();
    fireEvent.click(screen.getByText('More'));
    expect(screen.getAllByRole('menuitem').map((m) => m.textContent)).toEqual([
      'Ask about this page',
      'Local AI',
      'Creative Studio V2',
      'Find in page',
      'Browsing history',
      'Bookmarks',
      'Duplicate tab',
      'Copy current URL',
      'Maestrel Bridge',
      'Tamberlyx CLI (F12)',
      'Settings',
      'Help Center',
    ]);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Creative Studio V2' }));
    expect(panels.getState().creativePanelOpen).toBe(true);
    expect(screen.queryAllByRole('menuitem')).toEqual([]);
    expect(screen.getByTitle('Creative Studio V2 — wallet-billed image workflows').getAttribute('aria-pressed')).toBe('true');
  });
});

describe('address field focus', () => {
  it('takes the keyboard with its text selected on each request, after the new text is in', async () => {
    const { chrome } = await row();
    const input = screen.getByLabelText('Address') as HTMLInputElement;
    expect(document.activeElement).not.toBe(input);
    await chrome.getState().openNewTab();
    await settle();
    expect(document.activeElement).toBe(input);
    expect([input.value, input.selectionStart, input.selectionEnd]).toEqual(['tamberlyx://newtab', 0, 'tamberlyx://newtab'.length]);
    // A second request with the text unchanged (Ctrl+L) selects it again.
    input.setSelectionRange(3, 3);
    chrome.getState().focusAddress();
    await settle();
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, input.value.length]);
  });
});
