import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CloudChoice } from '../../assistant/cloud-cost';
import { type FakeAnswer, fakeAgentService } from '../../services/fake-agent-service';
import { createChromeStore } from '../../state/chrome-store';
import { createPanelStore } from '../../state/panel-store';
import { StoresContext } from '../../state/stores-context';
import { freshAssistantTab } from '../../state/tab';
import { AiSearchPage } from './ai-search-page';

const config = { ecosystemDomain: 'tamberlyx.test', values: { AI_OMNI_URL: 'https://agent.tamberlyx.test/api/v1/browser/omni' } };
const ESTIMATE = { success: true, estimatedCredits: 0.5, balance: 10, sufficient: true };
const TOP_UP = 'Top up wallet: https://kestrum.tamberlyx.test/credits';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

function mount(choice: CloudChoice, omni: FakeAnswer) {
  const service = fakeAgentService({ '/omni/estimate': () => Response.json(ESTIMATE), '/omni': omni });
  vi.stubGlobal('fetch', service.fetch);
  const panels = createPanelStore();
  panels.subscribe((s) => s.cloudCostPrompt?.resolve(choice));
  const chrome = createChromeStore({ panels, config, accessToken: async () => 'tok', pause: async () => {} });
  const tab = { ...freshAssistantTab(), id: 'tab-s' };
  chrome.setState({ hydrated: true, tabs: [tab], activeTabId: tab.id, identity: { sub: 's', email: 'e', roles: [], capabilities: ['ai:omni'], loggedIn: true } });
  render(
    <StoresContext.Provider value={{ chrome, panels }}>
      <AiSearchPage tabId="tab-s" />
    </StoresContext.Provider>,
  );
  return { service, chrome };
}

async function ask(query: string) {
  fireEvent.input(screen.getByLabelText('Ask'), { target: { value: query } });
  fireEvent.submit(screen.getByLabelText('Ask').closest('form')!);
}

describe('assistant search page', () => {
  it('a 402 explains itself, and its "Top up wallet" suggestion starts a new search with its text', async () => {
    const { service } = mount('proceed', () => Response.json({ errorCode: 'INSUFFICIENT_CREDITS', topupUrl: 'https://kestrum.tamberlyx.test/credits' }, { status: 402 }));
    await ask('weather');
    await vi.waitFor(() =>
      expect(document.querySelector('.ai-search__output')?.textContent).toBe('Cloud AI was not executed.\n\n[Cloud AI requires credits or a Pro plan — https://kestrum.tamberlyx.test/credits]'),
    );
    fireEvent.click(screen.getByText(TOP_UP));
    await vi.waitFor(() => expect(service.to('/omni/estimate')).toHaveLength(2));
    expect(service.to('/omni/estimate')[1]!.body).toEqual({ message: TOP_UP, pageContext: '' });
    expect((screen.getByLabelText('Ask') as HTMLInputElement).value).toBe(TOP_UP);
  });

  it('shows the "Streaming…" badge and the cursor while the answer arrives, and "Thinking…" on the disabled button', async () => {
    let release!: () => void;
    mount('proceed', () => new Promise<Response>((resolve) => (release = () => resolve(Response.json({ response: 'ab' })))));
    await ask('weather');
    const button = await screen.findByText('Thinking…');
    expect((button as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText('Streaming…')).toBeTruthy();
    expect(document.querySelector('.ai-search__cursor')?.textContent).toBe('▍');
    await vi.waitFor(() => expect(release).toBeTypeOf('function'));
    release();
    await vi.waitFor(() => expect(document.querySelector('.ai-search__output')?.textContent).toBe('ab'));
    expect(screen.queryByText('Streaming…')).toBeNull();
    expect(screen.getByText('Web Search')).toBeTruthy();
  });
});
