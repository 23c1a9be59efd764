import { cleanup, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { guestIdentity } from '../../auth/identity';
import { ecosystemDestinations } from '../../config/deployment';
import { installFakeBridge, removeFakeBridge } from '../../shell/fake-bridge';
import { createChromeStore } from '../../state/chrome-store';
import { createPanelStore } from '../../state/panel-store';
import { StoresContext } from '../../state/stores-context';
import type { Tab } from '../../state/tab';
import { EcosystemPage } from './ecosystem-page';

const SIGNED_IN = { sub: 'u-1', email: 'ada@tamberlyx.example', roles: ['signed_in'], capabilities: ['browse:basic'], loggedIn: true };
const CANONICAL = ecosystemDestinations().market.address;

function marketTab(extra: Partial<Tab> = {}): Tab {
  return {
    id: 'tab-1',
    title: 'Market',
    kind: 'ecosystem',
    address: 'tamberlyx://market',
    tamberlyxUri: 'tamberlyx://market',
    ecosystemKey: 'market',
    history: ['tamberlyx://market'],
    historyIndex: 0,
    active: true,
    ...extra,
  };
}

function show(options: { identity?: typeof SIGNED_IN; live?: boolean; token?: () => Promise<string | null>; tab?: Tab } = {}) {
  const chrome = createChromeStore({ accessToken: options.token ?? (async () => 'tok-1') });
  chrome.setState((s) => ({ identity: options.identity ?? guestIdentity(), settings: { ...s.settings, ecosystemLive: options.live ?? true } }));
  const tab = options.tab ?? marketTab();
  const view = render(
    <StoresContext.Provider value={{ chrome, panels: createPanelStore() }}>
      <EcosystemPage tab={tab} />
    </StoresContext.Provider>,
  );
  return { chrome, view };
}

const bar = () => ({
  name: document.querySelector('.ecosystem__name')?.textContent,
  address: document.querySelector('.ecosystem__address')?.textContent,
  badges: [...document.querySelectorAll('.ecosystem__badges .badge')].map((b) => b.textContent),
});

function stubLaunch(answer: () => Response | Promise<Response>) {
  const fetchMock = vi.fn(async (_url: string, _init?: RequestInit) => answer());
  vi.stubGlobal('fetch', fetchMock);
  return fetchMock;
}

afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.unstubAllGlobals();
});

describe('the ecosystem page outside the shell', () => {
  it('shows a guest the public site in a sandboxed frame', async () => {
    const fetchMock = stubLaunch(() => new Response('{}'));
    show();
    await waitFor(() => expect(bar().badges).toEqual(['Public']));
    expect(bar()).toMatchObject({ name: '🛒 Market', address: CANONICAL });
    const frame = screen.getByTitle('market — tamberlyx://market');
    expect(frame.getAttribute('src')).toBe(CANONICAL);
    expect(frame.getAttribute('sandbox')).toBe('allow-scripts allow-same-origin allow-forms allow-popups');
    expect(fetchMock).not.toHaveBeenCalled();
  });

  const signedIn: Array<[string, () => Response, string]> = [
    ['hands a signed-in session off to the launch address', () => new Response(JSON.stringify({ url: 'https://market.example/?ticket=t1' })), 'https://market.example/?ticket=t1'],
    ['falls back to the public site when the hand-off fails', () => new Response('down', { status: 503 }), CANONICAL],
  ];
  it.each(signedIn)('%s', async (_name, answer, address) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const fetchMock = stubLaunch(answer);
    show({ identity: SIGNED_IN });
    await waitFor(() => expect(bar()).toMatchObject({ address, badges: ['SSO session'] }));
    expect(fetchMock.mock.calls[0]![1]?.headers).toMatchObject({ Authorization: 'Bearer tok-1' });
  });

  it('stays public for a signed-in user who turned live mode off', async () => {
    const fetchMock = stubLaunch(() => new Response('{}'));
    show({ identity: SIGNED_IN, live: false });
    await waitFor(() => expect(bar()).toMatchObject({ address: CANONICAL, badges: ['Public'] }));
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('shows the tab’s own web address and the section as it is', async () => {
    show({ tab: marketTab({ url: 'https://market.example/item/7', section: 'templates' }) });
    await waitFor(() => expect(bar()).toMatchObject({ name: '🛒 Market · templates', address: 'https://market.example/item/7', badges: ['Public'] }));
  });

  it('opens the site directly when no token can be read', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    show({ identity: SIGNED_IN, token: () => Promise.reject(new Error('keyring locked')) });
    await waitFor(() => expect(bar()).toMatchObject({ address: CANONICAL, badges: ['Direct URL (SSO fallback)'] }));
    expect(screen.queryByTitle('market — tamberlyx://market')).toBeNull();
    expect(screen.getByText('Loading market…')).toBeTruthy();
    expect(screen.getByText('Marketplace · templates · extensions')).toBeTruthy();
  });

  it('drops a hand-off that arrives after the page changed its address', async () => {
    let release: (token: string) => void = () => {};
    const token = new Promise<string>((resolve) => (release = resolve));
    stubLaunch(() => new Response(JSON.stringify({ url: 'https://market.example/?ticket=late' })));
    const { view, chrome } = show({ identity: SIGNED_IN, token: () => token });
    expect(bar().badges).toEqual(['Connecting…']);
    view.rerender(
      <StoresContext.Provider value={{ chrome, panels: createPanelStore() }}>
        <EcosystemPage tab={marketTab({ url: 'https://market.example/now' })} />
      </StoresContext.Provider>,
    );
    await waitFor(() => expect(bar().address).toBe('https://market.example/now'));
    release('tok-late');
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(bar().address).toBe('https://market.example/now');
  });
});

describe('the ecosystem page in the shell', () => {
  it('leaves the site to the native view and says so', async () => {
    installFakeBridge();
    show();
    await waitFor(() => expect(bar().badges).toEqual(['Public', 'Native webview']));
    expect(document.querySelector('iframe')).toBeNull();
    expect(document.querySelector('.ecosystem__native')).not.toBeNull();
  });
});
