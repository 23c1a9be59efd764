import { Window } from 'happy-dom';
import { describe, expect, it } from 'vitest';
import { FRAME_ID, FakeSocialHost } from './fake-host';

async function worldIn(host: FakeSocialHost, tabId: number): Promise<number> {
  const made = (await host.invoke('cdp', {
    tabId,
    method: 'Page.createIsolatedWorld',
    params: { frameId: FRAME_ID, worldName: 'w', grantUniveralAccess: false },
  })) as { executionContextId: number };
  return made.executionContextId;
}

describe('FakeSocialHost page automation', () => {
  it('runs a page function against the tab page and forgets its worlds after a reload', async () => {
    const page = new Window({ url: 'https://x.com/home' });
    page.document.body.innerHTML = '<h2 data-testid="name">Ada</h2>';
    const host = new FakeSocialHost();
    const tab = host.openTab('https://x.com/home', page as unknown as globalThis.Window);
    const executionContextId = await worldIn(host, tab.id);
    const call = (functionDeclaration: string) =>
      host.invoke('cdp', { tabId: tab.id, method: 'Runtime.callFunctionOn', params: { executionContextId, functionDeclaration } });

    expect(await call('() => document.querySelector("[data-testid=name]").textContent + location.pathname')).toEqual({
      result: { type: 'string', value: 'Ada/home' },
    });
    expect(await call('async () => { throw new TypeError("gone") }')).toMatchObject({
      exceptionDetails: { text: 'Uncaught', exception: { description: 'TypeError: gone' } },
    });
    host.reload(tab.id);
    await expect(call('() => 1')).rejects.toThrow('Cannot find context with specified id');
  });

  it('answers tab lookups, storage keys and closed tabs with the native texts', async () => {
    const host = new FakeSocialHost({ state: { pairing: { token: 't' } } });
    const tab = host.openTab('https://www.tiktok.com/');
    await expect(host.invoke('storage_set', { pairing: null, secrets: 1 })).rejects.toThrow('Unsupported state key.');
    await expect(host.invoke('storage_remove', 'pairing')).rejects.toThrow('Invalid state selection.');
    await expect(host.invoke('tabs_get', { tabId: '1' })).rejects.toThrow('The owned publication window is no longer available.');
    host.closeTab(tab.id);
    await expect(host.invoke('tabs_get', { tabId: tab.id })).rejects.toThrow('The publication window was closed.');
    expect(await host.invoke('tabs_list')).toEqual([]);
    expect(await host.invoke('storage_get')).toEqual({ pairing: { token: 't' } });
  });
});
