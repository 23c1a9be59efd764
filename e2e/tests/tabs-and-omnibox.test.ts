import assert from 'node:assert/strict';
import type { Server } from 'node:http';
import { after, before, describe, it } from 'node:test';
import { createAgentService } from '../../tools/dev-services/src/agent-service.ts';
import { type Browser, closeBrowser, focusElement, openBrowser, saveScreenshot, useDriver } from '../src/harness.ts';
import { waitFor } from '../src/wait.ts';
import { pressKeys, typeText } from '../src/x11.ts';

const driver = useDriver();

interface TabView {
  titles: string[];
  active: string | null;
  address: string;
  hydrated: boolean;
}

async function tabView(browser: Browser): Promise<TabView> {
  return browser.session.execute<TabView>(`
    const tabs = [...document.querySelectorAll('.tab')];
    return {
      titles: tabs.map((t) => t.querySelector('.tab__title').textContent),
      active: (tabs.find((t) => t.getAttribute('aria-selected') === 'true')?.querySelector('.tab__title') ?? { textContent: null }).textContent,
      address: document.querySelector('#address-input')?.value ?? '',
      hydrated: document.documentElement.dataset.hydrated === 'true',
    };`);
}

function waitForTabs(browser: Browser, what: string, accept: (view: TabView) => boolean): Promise<TabView> {
  return waitFor(what, () => tabView(browser), accept);
}

// The window must hold the keyboard focus for the real key presses to reach the page.
const focusAddress = (browser: Browser) => focusElement(browser, '#address-input');

describe('tabs and the address field', { timeout: 180_000 }, () => {
  let agent: Server;
  before(async () => {
    // The local profile points the chrome at this address.
    agent = createAgentService();
    await new Promise<void>((resolve, reject) => {
      agent.once('error', reject);
      agent.listen(4610, '127.0.0.1', resolve);
    });
  });
  after(() => {
    agent.close();
  });

  it('opens the settings page from a typed address, keeps tabs with the shortcuts and across a restart', async () => {
    let browser = await openBrowser(driver());
    try {
      await waitForTabs(browser, 'the chrome to finish start-up', (v) => v.hydrated);
      const start = await tabView(browser);
      assert.deepEqual(start.titles, ['Orlaya']);
      assert.equal(start.address, 'tamberlyx://ai-search');
      await saveScreenshot(browser.session, 'tabs-start');

      await focusAddress(browser);
      await pressKeys('ctrl+a');
      typeText('tbx://settings');
      await pressKeys('Return');
      const settings = await waitForTabs(browser, 'the settings tab', (v) => v.active === 'Settings');
      assert.deepEqual(settings.titles, ['Settings']);
      assert.equal(settings.address, 'tamberlyx://settings');

      await pressKeys('ctrl+t');
      await waitForTabs(browser, 'a new tab from Ctrl+T', (v) => v.titles.length === 2 && v.active === 'New Tab');
      await pressKeys('ctrl+w');
      await waitForTabs(browser, 'Ctrl+W to close it', (v) => v.titles.length === 1 && v.active === 'Settings');
      await pressKeys('ctrl+shift+t');
      const reopened = await waitForTabs(browser, 'Ctrl+Shift+T to bring it back', (v) => v.titles.length === 2 && v.active === 'New Tab');
      assert.deepEqual(reopened.titles, ['Settings', 'New Tab']);
    } finally {
      await closeBrowser(browser);
    }

    browser = await openBrowser(driver());
    try {
      const restored = await waitForTabs(browser, 'the tabs of the last run', (v) => v.hydrated);
      assert.deepEqual(restored.titles, ['Settings', 'New Tab']);
      assert.equal(restored.active, 'New Tab');
      assert.equal(restored.address, 'tamberlyx://newtab');
    } finally {
      await closeBrowser(browser);
    }
  });
});
