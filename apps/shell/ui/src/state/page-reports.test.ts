import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DeploymentConfig } from '../config/deployment';
import { applyNavigationReport } from '../content/reported-navigation';
import { installFakeBridge, removeFakeBridge } from '../shell/fake-bridge';
import { createChromeStore } from './chrome-store';
import { TITLE_LIMIT } from './page-metadata';
import { PAGE_REPORT_SAVE_DELAY_MS } from './slices/page-reports';
import type { Tab } from './tab';

const config: DeploymentConfig = { ecosystemDomain: 'tamberlyx.test', values: {} };
const ICON = 'data:image/png;base64,iVBORw0KGgo=';
const OTHER_ICON = 'data:image/png;base64,AAAA';

const web: Tab = { id: 'web', title: 'site.example', kind: 'web', address: 'https://site.example/a', url: 'https://site.example/a', history: ['https://site.example/a'], historyIndex: 0, active: false };
const eco: Tab = { id: 'eco', title: 'Maestrel', kind: 'ecosystem', ecosystemKey: 'maestrel', address: 'tamberlyx://maestrel', tamberlyxUri: 'tamberlyx://maestrel', url: 'https://maestrel.tamberlyx.test/', history: ['tamberlyx://maestrel'], historyIndex: 0, active: false };
const settings: Tab = { id: 'settings', title: 'Settings', kind: 'settings', address: 'tamberlyx://settings', history: ['tamberlyx://settings'], historyIndex: 0, active: true };

let saved: unknown[] = [];

/** A store already started with these tabs, its tab list saved in memory. */
function storeWith(tabs: Tab[]) {
  saved = tabs;
  installFakeBridge({
    save_tabs: (args) => {
      saved = (args as { tabs: unknown[] }).tabs;
      return null;
    },
  });
  const chrome = createChromeStore({ config });
  chrome.setState({ tabs, activeTabId: tabs[tabs.length - 1]!.id, hydrated: true });
  return chrome;
}

const tabOf = (chrome: ReturnType<typeof storeWith>, id: string) => chrome.getState().tabs.find((t) => t.id === id)!;

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  removeFakeBridge();
});

describe('titles and icons pages report', () => {
  it.each([
    { case: 'a web tab takes both', id: 'web', title: 'Docs — Site', icon: ICON },
    { case: 'an ecosystem tab keeps its name and takes the icon', id: 'eco', title: 'Maestrel', icon: ICON },
    { case: 'a built-in page takes neither', id: 'settings', title: 'Settings', icon: undefined },
  ])('$case', async ({ id, title, icon }) => {
    const chrome = storeWith([web, eco, settings]);
    chrome.getState().tabTitleReported(id, 'Docs — Site');
    chrome.getState().tabIconReported(id, ICON);
    expect(tabOf(chrome, id)).toMatchObject({ title });
    expect(tabOf(chrome, id).icon).toBe(icon);
  });

  it('are saved once the page pauses, and come back after a restart', async () => {
    const chrome = storeWith([web, settings]);
    const before = saved;
    for (const n of [1, 2, 3]) chrome.getState().tabTitleReported('web', `Inbox (${n})`);
    chrome.getState().tabIconReported('web', ICON);
    expect(saved).toBe(before);
    await vi.advanceTimersByTimeAsync(PAGE_REPORT_SAVE_DELAY_MS);
    expect(saved[0]).toMatchObject({ id: 'web', title: 'Inbox (3)', icon: ICON });

    const restarted = createChromeStore({ config });
    installFakeBridge({ load_tabs: () => saved, load_store: () => null, get_build_info: () => ({ channel: 'public', version: '0', features: [] }), auth_has_token: () => false, set_block_trackers: () => null });
    await restarted.getState().init();
    expect(restarted.getState().tabs[0]).toMatchObject({ id: 'web', title: 'Inbox (3)', icon: ICON });
  });

  it('a page between documents (no title, no icon yet) leaves the tab as it shows', () => {
    const chrome = storeWith([{ ...web, title: 'Docs', icon: ICON }, settings]);
    chrome.getState().tabTitleReported('web', '');
    chrome.getState().tabTitleReported('web', '   ');
    chrome.getState().tabIconReported('web', null);
    expect(tabOf(chrome, 'web')).toMatchObject({ title: 'Docs', icon: ICON });
  });

  it.each([
    { case: 'a megabyte title is cut', title: 'T'.repeat(1024 * 1024), icon: ICON, shown: { title: 'T'.repeat(TITLE_LIMIT), icon: ICON } },
    { case: 'an icon that is no PNG data address is not taken', title: 'Docs', icon: 'https://site.example/favicon.ico', shown: { title: 'Docs', icon: undefined } },
  ])('$case', ({ title, icon, shown }) => {
    const chrome = storeWith([web, settings]);
    chrome.getState().tabTitleReported('web', title);
    chrome.getState().tabIconReported('web', icon);
    expect({ title: tabOf(chrome, 'web').title, icon: tabOf(chrome, 'web').icon }).toEqual(shown);
  });

  it('an icon that cannot be drawn is dropped and saved so, while a newer one stays', async () => {
    const chrome = storeWith([{ ...web, icon: ICON }, settings]);
    chrome.getState().tabIconBroken('web', OTHER_ICON);
    expect(tabOf(chrome, 'web').icon).toBe(ICON);
    chrome.getState().tabIconBroken('web', ICON);
    expect('icon' in tabOf(chrome, 'web')).toBe(false);
    await vi.advanceTimersByTimeAsync(PAGE_REPORT_SAVE_DELAY_MS);
    expect('icon' in (saved[0] as object)).toBe(false);
  });

  it('reports for closed tabs change nothing and are not kept', () => {
    const chrome = storeWith([web, settings]);
    chrome.getState().tabTitleReported('gone', 'Late title');
    expect(chrome.getState().tabs).toEqual([web, settings]);
    expect(chrome.getState().reportedPage('gone')).toEqual({ title: '', icon: null });
  });
});

describe('a page that moves on inside its view', () => {
  const NEXT = 'https://other.example/b';

  it.each([
    { case: 'whose new title and icon came before it finished takes them', reports: [['', null], ['Other page', OTHER_ICON]] as const, shown: { title: 'Other page', icon: OTHER_ICON } },
    { case: 'without a title of its own is named by its host', reports: [['', null]] as const, shown: { title: 'other.example', icon: undefined } },
  ])('$case', ({ reports, shown }) => {
    const chrome = storeWith([{ ...web, title: 'Docs', icon: ICON }, settings]);
    chrome.getState().tabTitleReported('web', 'Docs');
    chrome.getState().tabIconReported('web', ICON);
    for (const [title, icon] of reports) {
      chrome.getState().tabTitleReported('web', title);
      chrome.getState().tabIconReported('web', icon);
    }
    expect(applyNavigationReport(chrome, { tabId: 'web', url: NEXT }, config)).toBe(true);
    const tab = tabOf(chrome, 'web');
    expect({ title: tab.title, icon: tab.icon, url: tab.url }).toEqual({ ...shown, url: NEXT });
  });
});
