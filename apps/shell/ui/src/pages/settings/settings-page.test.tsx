import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeAgentService } from '../../services/fake-agent-service';
import { installFakeBridge, removeFakeBridge } from '../../shell/fake-bridge';
import type { IdentityStub, UpdateCheck } from '../../shell/commands';
import { createChromeStore } from '../../state/chrome-store';
import { createPanelStore } from '../../state/panel-store';
import { StoresContext } from '../../state/stores-context';
import { START_TIPS_EVENT } from '../../tips/guided-tips';
import { SettingsPage } from './settings-page';
import type { UpdateOperations } from './updates';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

const READER: IdentityStub = { sub: 'u', email: 'pro@tamberlyx.example', roles: [], capabilities: ['ai:omni', 'wallet:read'], loggedIn: true };
const GUEST: IdentityStub = { sub: 'guest', email: '', roles: [], capabilities: [], loggedIn: false };

interface Mount {
  identity?: IdentityStub;
  wallet?: Record<string, unknown>;
  updates?: UpdateOperations;
}

async function mount({ identity = GUEST, wallet = { success: true, balance: 12.5, currency: 'QK' }, updates }: Mount = {}) {
  const service = fakeAgentService({ '/wallet': () => Response.json(wallet) });
  vi.stubGlobal('fetch', service.fetch);
  const panels = createPanelStore();
  const chrome = createChromeStore({ panels });
  await chrome.getState().init();
  chrome.setState({ identity, buildInfo: { channel: 'public', version: '0.1.23', features: ['public'] }, currentTokens: async () => ({ accessToken: 'tok' }) });
  render(
    <StoresContext.Provider value={{ chrome, panels }}>
      <SettingsPage {...(updates === undefined ? {} : { updates })} />
    </StoresContext.Provider>,
  );
  await settle();
  await settle();
  return { chrome, panels, service };
}

/** The page inside the shell: a fake bridge with these commands and no update operations given. */
function mountInShell(handlers: Parameters<typeof installFakeBridge>[0]) {
  const bridge = installFakeBridge(handlers);
  const panels = createPanelStore();
  const chrome = createChromeStore({ panels });
  chrome.setState({ buildInfo: { channel: 'public', version: '0.1.23', features: [] } });
  render(
    <StoresContext.Provider value={{ chrome, panels }}>
      <SettingsPage />
    </StoresContext.Provider>,
  );
  return bridge;
}

const sectionText = (name: string) => screen.getByRole('region', { name }).textContent ?? '';

afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe('settings page', () => {
  it('shows the eleven sections in order', async () => {
    await mount();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Settings');
    expect(screen.getAllByRole('heading', { level: 2 }).map((h) => h.textContent)).toEqual([
      'Account',
      'Updates',
      'Ecosystem integrations',
      'Search',
      'Privacy',
      'Ecosystem connection',
      'Local AI',
      'Social Bridge',
      'Help and learning',
      'Keyboard shortcuts',
    ]);
  });

  it.each([
    ['guest', GUEST, {}, 'Guest — browse freely. Create a free User Kestrum account to load QK credits and pay per use for cloud AI.Sign in with Tamberlyx SSOCreate free User Kestrum account'],
    [
      'signed in, wallet with both partial balances',
      READER,
      { success: true, balance: 12.5, subscriptionBalance: 10, purchasedBalance: 2.5, currency: 'QK' },
      'Signed in as pro@tamberlyx.example · ProQK credits: 12.50 QK (10.00 monthly · 2.50 prepaid) · Tamberlyx cloud AI uses credits from your wallet (subscription credits first).Top up QK creditsSign out',
    ],
    [
      'signed in, wallet with one partial balance',
      READER,
      { success: true, balance: 3, purchasedBalance: 3, currency: 'QK' },
      'Signed in as pro@tamberlyx.example · ProQK credits: 3.00 QK · Tamberlyx cloud AI uses credits from your wallet (subscription credits first).Top up QK creditsSign out',
    ],
    ['signed in, wallet unreadable', READER, { success: false }, 'Signed in as pro@tamberlyx.example · ProTop up QK creditsSign out'],
    ['signed in without wallet:read', { ...READER, capabilities: ['ai:omni'] }, { success: true, balance: 1, currency: 'QK' }, 'Signed in as pro@tamberlyx.example · ProTop up QK creditsSign out'],
  ])('account: %s', async (_name, identity, wallet, expected) => {
    await mount({ identity, wallet });
    expect(sectionText('Account')).toBe(`Account${expected}`);
  });

  it('lists the integrations with their counts and labels', async () => {
    await mount();
    const text = sectionText('Ecosystem integrations');
    expect(text).toContain('8 ready · 0 preview · 3 require setup or access');
    const rows = screen.getByRole('region', { name: 'Ecosystem integrations' }).querySelectorAll('li');
    expect(rows).toHaveLength(11);
    expect(rows[2]?.textContent).toBe('Requires setupLocal AI (tbx-ai / llama.cpp)Local or offline assistance when the local runtime is installed and available.');
    expect(rows[0]?.textContent).toContain('Ready');
  });

  it('unticking "Block trackers" stores it, tells the native side and says "Settings saved"', async () => {
    const { chrome } = await mount();
    const bridge = installFakeBridge({ save_store: () => null, set_block_trackers: () => null });
    fireEvent.click(screen.getByLabelText('Block trackers (known ad/analytics domains)'));
    await settle();
    await settle();
    expect(bridge.calls).toEqual([
      { name: 'save_store', args: { name: 'settings', data: expect.objectContaining({ blockTrackers: false }) } },
      { name: 'set_block_trackers', args: { enabled: false } },
    ]);
    expect(chrome.getState().statusMessage).toBe('Settings saved');
    expect((screen.getByLabelText('Block trackers (known ad/analytics domains)') as HTMLInputElement).checked).toBe(false);
  });

  it.each([
    ['Default search engine', 'duckduckgo', { searchEngine: 'duckduckgo' }],
    ['Homepage', 'blank', { homepage: 'blank' }],
  ])('choosing a %s saves it', async (label, value, expected) => {
    const { chrome } = await mount();
    fireEvent.change(screen.getByLabelText(label), { target: { value } });
    await settle();
    expect(chrome.getState().settings).toMatchObject(expected);
    expect(JSON.parse(localStorage.getItem('tamberlyx-settings') ?? '{}')).toMatchObject(expected);
    expect(chrome.getState().statusMessage).toBe('Settings saved');
  });

  it('"Show quick guide again" sends the start signal', async () => {
    await mount();
    const heard = vi.fn();
    window.addEventListener(START_TIPS_EVENT, heard);
    fireEvent.click(screen.getByText('Show quick guide again'));
    window.removeEventListener(START_TIPS_EVENT, heard);
    expect(heard).toHaveBeenCalledOnce();
  });

  it('outside the shell offers no update buttons', async () => {
    await mount({ updates: { inShell: false, check: vi.fn(), install: vi.fn() } });
    expect(sectionText('Updates')).toBe('UpdatesOrlaya Browser 0.1.23 · channel publicAuto-update is available in the installed desktop app.');
  });

  it.each<[string, () => Promise<UpdateCheck>, string, string]>([
    ['no update', async () => ({ available: false }), 'Check for updates', 'You are on the latest version.'],
    ['an update with notes', async () => ({ available: true, version: '0.1.24', notes: 'Faster tabs' }), 'Check for updates', 'Update available: v0.1.24 — Faster tabs'],
    ['an update without notes', async () => ({ available: true, version: '0.1.24' }), 'Check for updates', 'Update available: v0.1.24'],
    ['a refused signature', () => Promise.reject(new Error('signature mismatch')), 'Check for updates', 'The update could not be verified. Your installed app is unchanged. Try again later or contact Tamberlyx support. Details: signature mismatch'],
    ['installing', async () => ({ available: true, version: '0.1.24' }), 'Download & install', 'Installing v0.1.24… restart when prompted.'],
    ['nothing to install', async () => ({ available: false }), 'Download & install', 'No update to install.'],
  ])('updates: %s', async (_name, check, button, expected) => {
    const install = vi.fn(async () => {});
    await mount({ updates: { inShell: true, check, install } });
    fireEvent.click(screen.getByText(button));
    await settle();
    await settle();
    expect(screen.getByRole('status').textContent).toBe(expected);
    expect(install).toHaveBeenCalledTimes(expected.startsWith('Installing') ? 1 : 0);
  });

  it('in the shell installs through the native commands, showing the download while it runs', async () => {
    let finish: () => void = () => {};
    const bridge = mountInShell({
      update_check: () => ({ available: true, version: '0.1.24', notes: 'n', date: '2026-12-01T00:00:00Z' }),
      update_download_install: () => new Promise<null>((resolve) => (finish = () => resolve(null))),
    });
    fireEvent.click(screen.getByText('Download & install'));
    await settle();
    expect(screen.getByText('Check for updates').hasAttribute('disabled')).toBe(true);
    bridge.emit('update://progress', { downloaded: 30, total: 120 });
    await settle();
    const bar = screen.getByLabelText('Update download') as HTMLProgressElement;
    expect([bar.getAttribute('value'), bar.getAttribute('max')]).toEqual(['30', '120']);
    finish();
    await settle();
    await settle();
    expect(bridge.calls.map((c) => c.name)).toEqual(['update_check', 'update_download_install']);
    expect(screen.getByRole('status').textContent).toBe('Installing v0.1.24… restart when prompted.');
    expect(screen.queryByLabelText('Update download')).toBeNull();
  });

  it('in the shell maps a native check failure to its message', async () => {
    mountInShell({
      update_check: () => {
        throw 'error sending request: dns error: failed to lookup address';
      },
    });
    fireEvent.click(screen.getByText('Check for updates'));
    await settle();
    await settle();
    expect(screen.getByRole('status').textContent).toBe(
      'Update server unreachable. Check network access to 127.0.0.1:4610. Details: error sending request: dns error: failed to lookup address',
    );
  });
});
