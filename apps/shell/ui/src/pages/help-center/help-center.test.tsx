import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { guestIdentity } from '../../auth/identity';
import type { IdentityStub } from '../../shell/commands';
import { createChromeStore } from '../../state/chrome-store';
import { createPanelStore } from '../../state/panel-store';
import { StoresContext } from '../../state/stores-context';
import { START_GUIDED_TIPS_EVENT } from './help-content';
import { HelpCenter } from './help-center';

const GUEST = guestIdentity();

function show(identity: IdentityStub | null) {
  const chrome = createChromeStore();
  chrome.setState({ identity });
  render(
    <StoresContext.Provider value={{ chrome, panels: createPanelStore() }}>
      <HelpCenter />
    </StoresContext.Provider>,
  );
  return chrome;
}

function badges(): Record<string, string> {
  return Object.fromEntries(
    [...document.querySelectorAll('.capability-card')].map((card) => [card.querySelector('h3')!.textContent, card.querySelector('.badge')!.textContent]),
  );
}

afterEach(cleanup);

describe('the help center’s access cards', () => {
  it('offers a guest browsing and local AI, and names the plan for the rest', () => {
    show(GUEST);
    expect(screen.getByRole('heading', { name: 'Your access: Guest' })).toBeTruthy();
    expect(badges()).toEqual({
      'Browse and search': 'Available',
      'Local AI': 'Available',
      'Cloud AI and Page Assistant': 'Plan required',
      'Tamberlyx CLI': 'Plan required',
      'Fablon7 and Lorvik': 'Plan required',
      'Maestrel and Social Bridge': 'Plan required',
      'Qor administration': 'Plan required',
    });
  });

  it('follows the signed account’s capabilities, and treats a missing identity as having none', () => {
    show({ sub: 'u-1', email: 'ada@example.org', roles: ['signed_in'], capabilities: ['payg:cloud', 'cli:terminal'], loggedIn: true });
    expect(screen.getByRole('heading', { name: 'Your access: Pay as you go' })).toBeTruthy();
    expect(Object.entries(badges()).filter(([, badge]) => badge === 'Available').map(([title]) => title)).toEqual([
      'Cloud AI and Page Assistant',
      'Tamberlyx CLI',
    ]);
    cleanup();
    show(null);
    expect(new Set(Object.values(badges()))).toEqual(new Set(['Plan required']));
  });
});

describe('the help center’s buttons', () => {
  it('restarts the quick guide and opens the handbooks and help links in the active tab', () => {
    const chrome = show(GUEST);
    const navigate = vi.fn(async () => {});
    chrome.setState({ navigateActive: navigate });
    const started = vi.fn();
    window.addEventListener(START_GUIDED_TIPS_EVENT, started);
    fireEvent.click(screen.getByRole('button', { name: 'Start the quick guide' }));
    window.removeEventListener(START_GUIDED_TIPS_EVENT, started);
    expect(started).toHaveBeenCalledTimes(1);

    const opened = ['English handbook PDF', 'Deutsches Handbuch PDF', 'Online documentation', 'Tamberlyx Help Center', 'Settings and updates'].map(
      (name) => {
        fireEvent.click(screen.getByRole('button', { name }));
        return chrome.getState().addressInput;
      },
    );
    expect(opened).toEqual([
      'http://127.0.0.1:4610/sites/docs/docs/ORLAYA_BROWSER_USER_HANDBOOK_EN.pdf',
      'http://127.0.0.1:4610/sites/docs/docs/ORLAYA_BROWSER_USER_HANDBOOK_DE.pdf',
      'http://127.0.0.1:4610/sites/docs/docs/',
      'http://127.0.0.1:4610/sites/home/help/',
      'tamberlyx://settings',
    ]);
    expect(navigate.mock.calls).toEqual(opened.map((address) => [address]));
  });
});
