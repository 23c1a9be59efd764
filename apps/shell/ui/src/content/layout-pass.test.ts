import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type FakeBridge, installFakeBridge, removeFakeBridge } from '../shell/fake-bridge';
import type { ContentRect } from './geometry';
import { type LayoutInputs, LAYOUT_DEBOUNCE_MS, createLayoutScheduler } from './layout-pass';

const RECT: ContentRect = { x: 0, y: 97, width: 1280, height: 703 };
const TABS = [
  { id: 'tab-1', url: 'https://one.example/' },
  { id: 'tab-2', url: 'https://two.example/' },
];

const answer = () => null;
const placementHandlers = { sync_tab_webviews: answer, create_tab_webview: answer, set_tab_webviews_suspended: answer };

function scheduler(inputs: () => LayoutInputs, rect: () => ContentRect | null = () => RECT) {
  return createLayoutScheduler({ read: inputs, measure: rect });
}

/** Lets the debounce run out and every queued command settle. */
async function settle(): Promise<void> {
  await vi.advanceTimersByTimeAsync(LAYOUT_DEBOUNCE_MS);
  await vi.runAllTimersAsync();
}

const names = (bridge: FakeBridge) => bridge.calls.map((c) => c.name);

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeFakeBridge();
});

describe('one layout pass', () => {
  it('lists the tabs, places each in order with the active one shown, then sets the suspended state', async () => {
    const bridge = installFakeBridge(placementHandlers);
    scheduler(() => ({ hydrated: true, tabs: TABS, activeTabId: 'tab-2', suspended: false })).request();
    await settle();
    expect(bridge.calls).toEqual([
      { name: 'sync_tab_webviews', args: { tabIds: ['tab-1', 'tab-2'] } },
      { name: 'create_tab_webview', args: { tabId: 'tab-1', url: 'https://one.example/', ...RECT, active: false } },
      { name: 'create_tab_webview', args: { tabId: 'tab-2', url: 'https://two.example/', ...RECT, active: true } },
      { name: 'set_tab_webviews_suspended', args: { suspended: false, activeTabId: 'tab-2' } },
    ]);
  });

  it.each([
    { case: 'suspended: every view is parked', suspended: true, activeTabId: 'tab-1', shown: [false, false], sentActive: 'tab-1' },
    { case: 'a built-in page is active: no view is shown', suspended: false, activeTabId: 'tab-settings', shown: [false, false], sentActive: null },
  ])('$case', async ({ suspended, activeTabId, shown, sentActive }) => {
    const bridge = installFakeBridge(placementHandlers);
    scheduler(() => ({ hydrated: true, tabs: TABS, activeTabId, suspended })).request();
    await settle();
    const creates = bridge.calls.filter((c) => c.name === 'create_tab_webview').map((c) => (c.args as { active: boolean }).active);
    expect(creates).toEqual(shown);
    expect(bridge.calls.at(-1)).toEqual({ name: 'set_tab_webviews_suspended', args: { suspended, activeTabId: sentActive } });
  });

  it.each([
    { case: 'before start-up has finished', hydrated: false, rect: RECT },
    { case: 'when the content area is too small to measure', hydrated: true, rect: null },
  ])('sends nothing $case', async ({ hydrated, rect }) => {
    const bridge = installFakeBridge(placementHandlers);
    scheduler(() => ({ hydrated, tabs: TABS, activeTabId: 'tab-1', suspended: false }), () => rect).request();
    await settle();
    expect(bridge.calls).toEqual([]);
  });

  it('stops at a failing command, logs it, and the next pass starts over', async () => {
    let refuse = true;
    const bridge = installFakeBridge({
      ...placementHandlers,
      create_tab_webview: () => {
        if (refuse) throw 'Main window not found';
        return null;
      },
    });
    const layout = scheduler(() => ({ hydrated: true, tabs: TABS, activeTabId: 'tab-1', suspended: false }));
    layout.request();
    await settle();
    expect(names(bridge)).toEqual(['sync_tab_webviews', 'create_tab_webview']);
    expect(console.error).toHaveBeenCalledWith('Native page layout:', expect.objectContaining({ message: 'Main window not found' }));

    refuse = false;
    bridge.calls.length = 0;
    layout.request();
    await settle();
    expect(names(bridge)).toEqual(['sync_tab_webviews', 'create_tab_webview', 'create_tab_webview', 'set_tab_webviews_suspended']);
  });
});

describe('scheduling', () => {
  it('turns a burst of requests into one pass', async () => {
    const bridge = installFakeBridge(placementHandlers);
    const layout = scheduler(() => ({ hydrated: true, tabs: TABS, activeTabId: 'tab-1', suspended: false }));
    for (let i = 0; i < 5; i++) {
      layout.request();
      await vi.advanceTimersByTimeAsync(LAYOUT_DEBOUNCE_MS - 1);
    }
    expect(bridge.calls).toEqual([]);
    await settle();
    expect(names(bridge).filter((n) => n === 'sync_tab_webviews')).toHaveLength(1);
  });

  it('never overlaps passes: a request during a slow pass repeats it afterwards with the newer state', async () => {
    let inFlight = 0;
    let most = 0;
    const late = () => {
      inFlight++;
      most = Math.max(most, inFlight);
      return new Promise((resolve) =>
        setTimeout(() => {
          inFlight--;
          resolve(null);
        }, 50),
      );
    };
    const bridge = installFakeBridge({ sync_tab_webviews: late, create_tab_webview: late, set_tab_webviews_suspended: late });
    let state: LayoutInputs = { hydrated: true, tabs: TABS, activeTabId: 'tab-1', suspended: false };
    const layout = scheduler(() => state);
    layout.request();
    await vi.advanceTimersByTimeAsync(LAYOUT_DEBOUNCE_MS + 60);
    // Mid-pass: the first create is still outstanding.
    state = { ...state, tabs: [TABS[1]!], activeTabId: 'tab-2', suspended: true };
    layout.request();
    layout.request();
    await vi.runAllTimersAsync();
    expect(most).toBe(1);
    expect(bridge.calls).toEqual([
      { name: 'sync_tab_webviews', args: { tabIds: ['tab-1', 'tab-2'] } },
      { name: 'create_tab_webview', args: { tabId: 'tab-1', url: TABS[0]!.url, ...RECT, active: true } },
      { name: 'create_tab_webview', args: { tabId: 'tab-2', url: TABS[1]!.url, ...RECT, active: false } },
      { name: 'set_tab_webviews_suspended', args: { suspended: false, activeTabId: 'tab-1' } },
      { name: 'sync_tab_webviews', args: { tabIds: ['tab-2'] } },
      { name: 'create_tab_webview', args: { tabId: 'tab-2', url: TABS[1]!.url, ...RECT, active: false } },
      { name: 'set_tab_webviews_suspended', args: { suspended: true, activeTabId: 'tab-2' } },
    ]);
  });

  it('sends nothing once stopped', async () => {
    const bridge = installFakeBridge(placementHandlers);
    const layout = scheduler(() => ({ hydrated: true, tabs: TABS, activeTabId: 'tab-1', suspended: false }));
    layout.request();
    layout.stop();
    layout.request();
    await settle();
    expect(bridge.calls).toEqual([]);
  });
});
