import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CloudChoice } from '../assistant/cloud-cost';
import { UNAVAILABLE_TEXT } from '../assistant/page-assistant';
import { CloudCostDialog } from '../dialogs/cloud-cost-dialog';
import { type FakeAnswer, fakeAgentService } from '../services/fake-agent-service';
import { installFakeBridge, removeFakeBridge } from '../shell/fake-bridge';
import type { IdentityStub } from '../shell/commands';
import { createChromeStore } from '../state/chrome-store';
import { createPanelStore } from '../state/panel-store';
import { StoresContext } from '../state/stores-context';
import type { Tab } from '../state/tab';
import { SIDE_PANELS, SidePanels } from './side-panels';

const PRO: IdentityStub = { sub: 'p', email: 'p@x', roles: [], capabilities: ['ai:omni'], loggedIn: true };
const GUEST: IdentityStub = { sub: 'guest', email: '', roles: [], capabilities: ['ai:local'], loggedIn: false };
const NEW_TAB: Tab = { id: 'tab-n', title: 'New Tab', kind: 'newtab', address: 'tamberlyx://newtab', history: ['tamberlyx://newtab'], historyIndex: 0, active: true };
const ESTIMATE = { success: true, estimatedCredits: 0.5, balance: 10, sufficient: true };

afterEach(() => {
  cleanup();
  removeFakeBridge();
  vi.unstubAllGlobals();
  localStorage.clear();
});

interface Mount {
  identity?: IdentityStub;
  choice?: CloudChoice | null;
  omni?: FakeAnswer;
  tab?: Tab;
  open?: { pageAssistant?: boolean; ai?: boolean };
  panelList?: typeof SIDE_PANELS;
}

function mount({ identity = PRO, choice = 'proceed', omni = () => Response.json({ response: 'Cloud answer' }), tab = NEW_TAB, open = { pageAssistant: true }, panelList }: Mount = {}) {
  const service = fakeAgentService({ '/omni/estimate': () => Response.json(ESTIMATE), '/omni': omni });
  vi.stubGlobal('fetch', service.fetch);
  const panels = createPanelStore();
  if (choice !== null) panels.subscribe((s) => s.cloudCostPrompt?.resolve(choice));
  const chrome = createChromeStore({ panels, accessToken: async () => 'tok' });
  chrome.setState({ hydrated: true, tabs: [tab], activeTabId: tab.id, identity });
  if (open.pageAssistant) panels.getState().togglePageAssistant();
  if (open.ai) panels.getState().setAiPanelOpen(true);
  render(
    <StoresContext.Provider value={{ chrome, panels }}>
      <SidePanels {...(panelList === undefined ? {} : { panels: panelList })} />
      <CloudCostDialog />
    </StoresContext.Provider>,
  );
  return { service, panels, chrome };
}

const panelText = (css: string) => document.querySelector(css)?.textContent ?? null;

describe('Page Assistant', () => {
  it('on a built-in page sends the "unavailable" context, shown in the dialog first, and shows the answer', async () => {
    const bridge = installFakeBridge({
      extract_tab_page_text: (args) => {
        throw `Tab webview not found: ${(args as { tabId: string }).tabId}`;
      },
    });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { service } = mount({ choice: null });
    expect(panelText('.page-assistant__title')).toBe('New Tab');
    expect(panelText('.page-assistant__address')).toBe('tamberlyx://newtab');
    fireEvent.click(screen.getByText('Summarize page'));
    expect(await screen.findByText('Reading page & thinking…')).toBeTruthy();
    expect((screen.getByPlaceholderText('Ask about this page…') as HTMLInputElement).disabled).toBe(true);

    const context = `Page: New Tab\nURL: tamberlyx://newtab\n\n${UNAVAILABLE_TEXT}`;
    const preview = await screen.findByText('What will be sent');
    expect(preview.closest('details')!.textContent).toContain(context);
    expect(service.to('/omni')).toEqual([]);
    fireEvent.click(screen.getByText('Proceed'));

    await vi.waitFor(() => expect(panelText('.page-assistant__answer')).toBe('Cloud answer'));
    expect(bridge.calls.find((c) => c.name === 'extract_tab_page_text')?.args).toEqual({ tabId: 'tab-n' });
    expect(service.to('/omni')[0]).toMatchObject({
      headers: { Authorization: 'Bearer tok', Accept: 'application/json' },
      body: { message: `Summarize this page in clear bullet points:\n\n${context}`, pageContext: context, cloudConsent: true, metadata: { source: 'tamberlyx-browser-page-assistant' } },
    });
    expect(screen.queryByText('Reading page & thinking…')).toBeNull();
  });

  it('asks a typed question with the page text of a web tab, and ignores a blank one', async () => {
    installFakeBridge({ extract_tab_page_text: () => '  The page says enough to count as text.  ' });
    const web: Tab = { ...NEW_TAB, kind: 'web', title: 'Docs', address: 'https://docs.example/', url: 'https://docs.example/a' };
    const { service } = mount({ tab: web });
    fireEvent.submit(screen.getByPlaceholderText('Ask about this page…').closest('form')!);
    fireEvent.input(screen.getByPlaceholderText('Ask about this page…'), { target: { value: '  What is it?  ' } });
    fireEvent.click(screen.getByText('Ask'));
    await vi.waitFor(() => expect(panelText('.page-assistant__answer')).toBe('Cloud answer'));
    expect(service.to('/omni/estimate')).toHaveLength(1);
    expect((service.to('/omni')[0]!.body as { message: string }).message).toBe(
      'What is it?\n\nUse the page context below to answer.\n\nPage: Docs\nURL: https://docs.example/a\n\nThe page says enough to count as text.',
    );
  });

  it.each([
    ['a guest is answered locally without a request', { identity: GUEST }, 'Switched to local Tamberlyx AI — use the AI panel for offline answers.', true],
    ['"Ask Tamberlyx locally"', { choice: 'local' as const }, 'Switched to local Tamberlyx AI — use the AI panel for offline answers.', true],
    ['"Cancel"', { choice: 'cancel' as const }, 'Cloud request cancelled.', false],
  ])('%s', async (_name, options, answer, localPanel) => {
    const { service, panels } = mount(options);
    fireEvent.click(screen.getByText('Summarize page'));
    await vi.waitFor(() => expect(panelText('.page-assistant__answer')).toBe(answer));
    expect(service.to('/omni')).toEqual([]);
    expect(panels.getState().aiPanelOpen).toBe(localPanel);
  });

  it.each([
    ['a 402', () => Response.json({ error: 'Wallet empty', topupUrl: 'https://t.example/' }, { status: 402 }), 'Wallet empty\nTop up: https://t.example/'],
    ['a network failure', () => Promise.reject(new TypeError('Load failed')), `Omni API unreachable. Check your network connection. Local context preview:\nPage: New Tab\nURL: tamberlyx://newtab\n\n${UNAVAILABLE_TEXT}`],
    ['a 500', () => new Response('<html>', { status: 500 }), 'Omni API failed (500)'],
  ])('shows the text for %s', async (_name, omni, text) => {
    mount({ omni });
    fireEvent.click(screen.getByText('Summarize page'));
    await vi.waitFor(() => expect(panelText('.page-assistant__error')).toBe(text));
    expect(panelText('.page-assistant__answer')).toBeNull();
  });
});

describe('Local AI', () => {
  it('returns a 19-word text unchanged after a pause, and queues the result for the content board locally', async () => {
    const { service } = mount({ open: { ai: true } });
    expect(panelText('.local-ai .side-panel__sub')).toBe('Lite mode · offline summary');
    const text = 'one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen sixteen seventeen eighteen nineteen';
    fireEvent.input(screen.getByPlaceholderText('Paste page text or leave empty for tab context…'), { target: { value: text } });
    fireEvent.click(screen.getByText('Summarize'));
    expect((screen.getByText('Translate DE') as HTMLButtonElement).disabled).toBe(true);
    await vi.waitFor(() => expect(panelText('.local-ai__result')).toBe(text));
    expect((screen.getByText('Summarize') as HTMLButtonElement).disabled).toBe(false);

    fireEvent.click(screen.getByText('Send to Content Board'));
    expect(await screen.findByText('Queued for Maestrel Content Board')).toBeTruthy();
    const queue = JSON.parse(localStorage.getItem('tamberlyx-content-queue') ?? '[]') as Array<{ title: string; url: string; excerpt: string }>;
    expect(queue[0]).toMatchObject({ title: 'New Tab', url: 'tamberlyx://newtab', excerpt: text });
    expect(service.requests).toEqual([]);
  });
});

describe('side-panel column', () => {
  function Broken(): never {
    throw new Error('render exploded');
  }

  it('stands the open panels in order, and replaces one that fails to render with a notice', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const list = [{ name: 'Broken', open: () => true, View: Broken }, ...SIDE_PANELS];
    mount({ open: { pageAssistant: true, ai: true }, panelList: list });
    const shown = [...document.querySelectorAll('.side-panels > .side-panel')].map((p) => p.getAttribute('aria-label'));
    expect(shown).toEqual(['Broken', 'Page Assistant', 'Local AI']);
    const failed = document.querySelector('.side-panel--failed')!;
    expect(failed.textContent).toBe('BrokenThis panel failed to render. The browser shell is still running.render exploded');
    expect(error).toHaveBeenCalledWith('Broken panel crashed', expect.any(Error));
    // The other panels still work.
    fireEvent.click(screen.getByText('Summarize'));
    await vi.waitFor(() => expect(panelText('.local-ai__result')).not.toBeNull());
  });

  it('is absent while no panel is open', () => {
    mount({ open: {} });
    expect(document.querySelector('.side-panels')).toBeNull();
  });
});
