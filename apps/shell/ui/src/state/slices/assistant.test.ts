import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CloudChoice } from '../../assistant/cloud-cost';
import { LOCAL_TEXT } from '../../assistant/search-flow';
import type { DeploymentConfig } from '../../config/deployment';
import { type ControlledStream, type FakeAnswer, controlledStream, fakeAgentService, sse } from '../../services/fake-agent-service';
import { type FakeBridge, installFakeBridge, removeFakeBridge } from '../../shell/fake-bridge';
import type { IdentityStub } from '../../shell/commands';
import { createChromeStore } from '../chrome-store';
import { type PanelStore, createPanelStore } from '../panel-store';
import { type Tab, freshAssistantTab } from '../tab';

const config: DeploymentConfig = {
  ecosystemDomain: 'tamberlyx.test',
  values: { AI_OMNI_URL: 'https://agent.tamberlyx.test/api/v1/browser/omni', KESTRUM_URL: 'https://kestrum.tamberlyx.test' },
};
const PRO: IdentityStub = { sub: 'pro', email: 'pro@x', roles: [], capabilities: ['payg:cloud', 'ai:omni'], loggedIn: true };
const ESTIMATE = { success: true, estimatedCredits: 0.5, balance: 10, sufficient: true };

let bridge: FakeBridge;
beforeEach(() => {
  // The shell's event bridge, so searches follow the native assistant events too.
  bridge = installFakeBridge();
});
afterEach(() => {
  removeFakeBridge();
  vi.unstubAllGlobals();
});

/** Answers every cost dialog that opens with this choice. */
function answerDialogs(panels: PanelStore, choice: CloudChoice): void {
  panels.subscribe((s) => s.cloudCostPrompt?.resolve(choice));
}

function setUp({ choice = 'proceed', omni = () => Response.json({ response: 'ok' }), estimate = () => Response.json(ESTIMATE), tabs = 1 }: { choice?: CloudChoice; omni?: FakeAnswer; estimate?: FakeAnswer; tabs?: number } = {}) {
  const service = fakeAgentService({ '/omni/estimate': estimate, '/omni': omni });
  vi.stubGlobal('fetch', service.fetch);
  const panels = createPanelStore();
  answerDialogs(panels, choice);
  let n = 0;
  const chrome = createChromeStore({
    panels,
    config,
    accessToken: async () => 'tok',
    pause: async () => {},
    searchFlow: { newQueryId: () => `q-1-${(n += 1)}` },
  });
  const list: Tab[] = Array.from({ length: tabs }, (_, i) => ({ ...freshAssistantTab(), id: `tab-${i}`, active: i === 0 }));
  chrome.setState({ identity: PRO, hydrated: true, tabs: list, activeTabId: 'tab-0' });
  const ai = (id = 'tab-0') => chrome.getState().tabs.find((t) => t.id === id)!.ai!;
  return { chrome, panels, service, ai };
}

describe('assistant search in the chrome store', () => {
  it('"Ask Tamberlyx locally" opens the Local AI panel, and leaves it open when it already was', async () => {
    for (const open of [false, true]) {
      const { chrome, panels, service, ai } = setUp({ choice: 'local' });
      panels.getState().setAiPanelOpen(open);
      await chrome.getState().executeAiSearch('weather');
      expect(panels.getState().aiPanelOpen).toBe(true);
      expect(ai()).toMatchObject({ output: LOCAL_TEXT, streaming: false, intent: 'search' });
      expect(service.to('/omni')).toEqual([]);
    }
  });

  it('shows streamed text as it arrives, the intent only after it, then reads the wallet again', async () => {
    const body = controlledStream();
    const { chrome, ai } = setUp({ omni: () => body.response });
    const done = chrome.getState().executeAiSearch('deploy it');
    body.push(sse({ type: 'meta', queryId: 'q-1-1', detectedIntent: { category: 'build', confidence: 0.9, actionRoute: 'tamberlyx://code' }, ecosystemSuggestions: ['F12'] }));
    body.push(sse({ type: 'chunk', text: 'Hel' }));
    await vi.waitFor(() => expect(ai().output).toBe('Hel'));
    expect(ai()).toMatchObject({ streaming: true, intent: 'unknown', suggestions: [], actionRoute: null });
    expect(chrome.getState().walletRevision).toBe(0);
    body.push(sse({ type: 'chunk', text: 'lo' }));
    body.end();
    await done;
    expect(ai()).toMatchObject({ output: 'Hello', streaming: false, intent: 'build', suggestions: ['F12'], actionRoute: 'tamberlyx://code' });
    expect(chrome.getState().walletRevision).toBe(1);
  });

  it('two tabs searching at once each write only their own answer', async () => {
    const streams = new Map<string, ControlledStream>();
    const { chrome, ai } = setUp({
      tabs: 2,
      omni: (request) => {
        const stream = controlledStream();
        streams.set((request.body as { metadata: { queryId: string } }).metadata.queryId, stream);
        return stream.response;
      },
    });
    const first = chrome.getState().executeAiSearch('first', 'tab-0');
    const second = chrome.getState().executeAiSearch('second', 'tab-1');
    await vi.waitFor(() => expect(streams.size).toBe(2));
    const [a, b] = [streams.get('q-1-1')!, streams.get('q-1-2')!];
    b.push(sse({ type: 'chunk', text: 'B1 ' }));
    a.push(sse({ type: 'chunk', text: 'A1 ' }));
    b.push(sse({ type: 'chunk', text: 'B2' }));
    await vi.waitFor(() => expect([ai('tab-0').output, ai('tab-1').output]).toEqual(['A1 ', 'B1 B2']));
    a.push(sse({ type: 'chunk', text: 'A2' }));
    a.end();
    b.end();
    await Promise.all([first, second]);
    expect([ai('tab-0'), ai('tab-1')]).toMatchObject([
      { query: 'first', output: 'A1 A2', streaming: false },
      { query: 'second', output: 'B1 B2', streaming: false },
    ]);
  });

  it('follows the native assistant events of its own query only, and only while it runs', async () => {
    let release!: () => void;
    const { chrome, ai } = setUp({ omni: () => new Promise<Response>((resolve) => (release = () => resolve(Response.json({ response: '' })))) });
    const done = chrome.getState().executeAiSearch('weather');
    await vi.waitFor(() => expect(release).toBeTypeOf('function'));
    bridge.emit('ai://stream-chunk', { queryId: 'q-1-1', text: 'n' });
    bridge.emit('ai://stream-chunk', { queryId: 'q-other', text: 'x' });
    bridge.emit('ai://stream-meta', { queryId: 'q-1-1', detectedIntent: { category: 'social', confidence: 0.92, actionRoute: null }, ecosystemSuggestions: ['s'] });
    expect(ai()).toMatchObject({ output: 'n', intent: 'social', suggestions: ['s'] });
    release();
    await done;
    bridge.emit('ai://stream-chunk', { queryId: 'q-1-1', text: 'late' });
    expect(ai().output).toBe('n');
  });

  it.each([
    ['a 500 from the estimate', () => new Response('boom', { status: 500 }), () => Response.json({ response: 'never' }), 0],
    ['a stream cut by the network', () => Response.json(ESTIMATE), () => {
      const body = controlledStream();
      body.push(sse({ type: 'chunk', text: 'par' }) + 'data: {"type":"chu');
      setTimeout(() => body.fail(new TypeError('network connection was lost')), 0);
      return body.response;
    }, 1],
    ['a non-JSON error body', () => Response.json(ESTIMATE), () => new Response('<html>Bad gateway</html>', { status: 502 }), 1],
  ])('%s ends the search with the failure status and the chrome keeps working', async (_name, estimate, omni, omniRequests) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { chrome, service, ai } = setUp({ estimate, omni });
    await chrome.getState().executeAiSearch('weather');
    expect(ai().streaming).toBe(false);
    expect(chrome.getState().statusMessage).toBe('AI search failed — try again');
    expect(error).toHaveBeenCalledWith('AI Omni-Query failed', expect.any(Error));
    expect(service.to('/omni')).toHaveLength(omniRequests);
    // The next search runs normally.
    vi.stubGlobal('fetch', fakeAgentService({ '/omni/estimate': () => Response.json(ESTIMATE), '/omni': () => Response.json({ response: 'ok' }) }).fetch);
    await chrome.getState().executeAiSearch('again');
    expect(ai()).toMatchObject({ output: 'ok', streaming: false });
  });
});
