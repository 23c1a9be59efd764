import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeSocialHost } from '../testing/fake-host';
import { pageScripting } from './scripting';

// A page function as the publisher writes them: self-contained, reading only the page.
function readHeading(selector: string, suffix: string): string {
  const found = document.querySelector(selector);
  if (!found) throw new Error(`No ${selector} here.`);
  return `${found.textContent}${suffix}`;
}

const methods = (host: FakeSocialHost): string[] =>
  host.actions('cdp').map((call) => (call.data as { method: string }).method);

describe('executeScript', () => {
  beforeEach(() => {
    document.body.innerHTML = '<h1>Profile of Ada</h1>';
  });
  afterEach(() => {
    document.body.innerHTML = '';
  });

  it('refuses any world but the isolated one before any page call', async () => {
    const host = new FakeSocialHost();
    const tab = host.openTab('https://x.com/home');
    const { executeScript } = pageScripting(host.invoke);
    for (const world of ['MAIN', 'isolated', '']) {
      await expect(executeScript({ target: { tabId: tab.id }, func: readHeading, args: ['h1', ''], world })).rejects.toThrow(
        'Unsupported page execution world.',
      );
    }
    expect(host.calls).toEqual([]);
  });

  it('runs the function with its arguments in one world per document, renewed for a new loader', async () => {
    const host = new FakeSocialHost();
    const tab = host.openTab('https://x.com/home');
    const { executeScript, worlds } = pageScripting(host.invoke);
    const run = () => executeScript({ target: { tabId: tab.id }, func: readHeading, args: ['h1', ' "quoted" \u2019'], world: 'ISOLATED' });

    expect(await run()).toEqual([{ frameId: 0, result: 'Profile of Ada "quoted" \u2019' }]);
    expect(await run()).toEqual([{ frameId: 0, result: 'Profile of Ada "quoted" \u2019' }]);
    expect(methods(host)).toEqual([
      'Page.getFrameTree',
      'Page.createIsolatedWorld',
      'Runtime.callFunctionOn',
      'Page.getFrameTree',
      'Runtime.callFunctionOn',
    ]);
    const creation = host.actions('cdp')[1]!.data;
    expect(creation).toMatchObject({
      params: { frameId: expect.any(String), worldName: 'tamberlyx-packaged-social', grantUniveralAccess: false },
    });
    expect(host.actions('cdp')[2]!.data).toMatchObject({
      params: { awaitPromise: true, returnByValue: true, userGesture: true },
    });

    // A navigation makes a new document: the old world is gone and a new one is made for it.
    const loader = host.reload(tab.id);
    document.body.innerHTML = '<h1>Next page</h1>';
    expect(await run()).toEqual([{ frameId: 0, result: 'Next page "quoted" \u2019' }]);
    expect(methods(host).slice(5)).toEqual(['Page.getFrameTree', 'Page.createIsolatedWorld', 'Runtime.callFunctionOn']);
    expect(worlds.get(tab.id)?.loaderId).toBe(loader);
  });

  it('keeps worlds apart per tab', async () => {
    const host = new FakeSocialHost();
    const first = host.openTab('https://x.com/home');
    const second = host.openTab('https://www.tiktok.com/');
    const { executeScript, worlds } = pageScripting(host.invoke);
    await executeScript({ target: { tabId: first.id }, func: () => 1, world: 'ISOLATED' });
    await executeScript({ target: { tabId: second.id }, func: () => 2, world: 'ISOLATED' });
    expect(worlds.get(first.id)?.contextId).not.toBe(worlds.get(second.id)?.contextId);
  });

  it.each([
    ['the exception description', { text: 'Uncaught', exception: { description: 'Error: No composer.' } }, 'Error: No composer.'],
    ['the text when there is no description', { text: 'Uncaught', exception: { type: 'string', value: 'x' } }, 'Uncaught'],
    ['a fixed text when neither is given', { exceptionId: 1 }, 'The page action failed.'],
  ])('fails with %s', async (_name, exceptionDetails, text) => {
    const host = new FakeSocialHost();
    const tab = host.openTab('https://x.com/home');
    const answers: Record<string, unknown> = {
      'Page.getFrameTree': { frameTree: { frame: { id: 'f', loaderId: 'l' } } },
      'Page.createIsolatedWorld': { executionContextId: 4 },
      'Runtime.callFunctionOn': { result: { type: 'object' }, exceptionDetails },
    };
    host.answer('cdp', (data) => answers[(data as { method: string }).method]);
    const { executeScript } = pageScripting(host.invoke);
    await expect(executeScript({ target: { tabId: tab.id }, func: () => 1, world: 'ISOLATED' })).rejects.toThrow(text);
  });

  it('reports what the page function threw, through the fake page too', async () => {
    const host = new FakeSocialHost();
    const tab = host.openTab('https://x.com/home');
    const { executeScript } = pageScripting(host.invoke);
    await expect(
      executeScript({ target: { tabId: tab.id }, func: readHeading, args: ['#composer', ''], world: 'ISOLATED' }),
    ).rejects.toThrow('Error: No #composer here.');
  });

  it('ends with the host refusal at the frame lookup', async () => {
    const host = new FakeSocialHost();
    const tab = host.openTab('https://x.com/home');
    host.fail('cdp', 'Native social publication currently requires the Windows WebView2 build.');
    const { executeScript, worlds } = pageScripting(host.invoke);
    await expect(executeScript({ target: { tabId: tab.id }, func: () => 1, world: 'ISOLATED' })).rejects.toThrow(
      'Native social publication currently requires the Windows WebView2 build.',
    );
    expect(methods(host)).toEqual(['Page.getFrameTree']);
    expect(worlds.size).toBe(0);
  });
});
