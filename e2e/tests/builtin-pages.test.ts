import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { enterAddress } from '../src/address-field.ts';
import { type Browser, saveScreenshot, useBrowser, useDriver } from '../src/harness.ts';
import { waitFor } from '../src/wait.ts';

const driver = useDriver();

interface ShownPane {
  pane: string | null;
  headings: string[];
  buttons: string[];
  badges: string[];
  text: string;
  /** What the address field holds and whether it and the window have the focus: for a timeout's report. */
  address: string;
  focus: string;
}

/** What the visible pane shows; hidden panes of other tabs do not count. */
function shownPane(browser: Browser): Promise<ShownPane> {
  return browser.session.execute<ShownPane>(`
    const pane = document.querySelector('.tab-pane:not([hidden])');
    const texts = (css) => [...(pane?.querySelectorAll(css) ?? [])].map((e) => e.textContent.trim());
    return {
      pane: pane?.dataset.pane ?? null,
      headings: texts('h1, h2'),
      buttons: texts('button, a'),
      badges: texts('.badge'),
      text: pane?.textContent ?? '',
      address: document.querySelector('#address-input')?.value ?? '',
      focus: (document.activeElement?.id ?? '') + (document.hasFocus() ? ' in a focused window' : ' in a window without focus'),
    };`);
}

/** A screenshot right after a change can still show the previous frame; two frames later it cannot. */
async function screenshotAfterPaint(browser: Browser, name: string): Promise<void> {
  await browser.session.executeAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));');
  await saveScreenshot(browser.session, name);
}

async function open(browser: Browser, address: string, pane: string): Promise<ShownPane> {
  await waitFor(
    'the chrome to finish start-up',
    () => browser.session.execute<boolean>('return document.documentElement.dataset.hydrated === "true"'),
    (hydrated) => hydrated,
  );
  await enterAddress(browser, address);
  return waitFor(`the ${pane} pane for ${address}`, () => shownPane(browser), (shown) => shown.pane === pane);
}

describe('built-in pages opened from the address field', { timeout: 180_000 }, () => {
  const browser = useBrowser(driver);

  it('shows the new-tab page with its workspaces and quick-open links', async () => {
    const shown = await open(browser(), 'tamberlyx://newtab', 'newtab');
    assert.deepEqual(shown.headings, [
      'Orlaya Browser',
      'CLI + Fablon → Publish Live',
      'Maestrel + Browser Sessions',
      'One Login · All Products',
      'Quick open',
    ]);
    assert.ok(shown.text.includes('Build. Publish. Automate. — One workspace for the Tamberlyx ecosystem'));
    for (const label of ['Open Fablon', 'Maestrel Kestrum', 'Community', 'Creative Studio V2', 'Maestrel', 'Fablon', 'Market']) {
      assert.ok(shown.buttons.includes(label), `"${label}" is on the page`);
    }
    await screenshotAfterPaint(browser(), 'builtin-pages-new-tab');
  });

  it('shows the help center with a guest’s access', async () => {
    const shown = await open(browser(), 'tbx://help', 'help');
    assert.deepEqual(shown.headings.slice(0, 3), ['What would you like to do?', 'Four useful first journeys', 'Your access: Guest']);
    assert.deepEqual(shown.badges, ['Available', 'Available', 'Plan required', 'Plan required', 'Plan required', 'Plan required', 'Plan required']);
    assert.ok(shown.buttons.includes('Deutsches Handbuch PDF'));
    await screenshotAfterPaint(browser(), 'builtin-pages-help');
  });

  it('shows a guest the public address of an ecosystem site', async () => {
    const shown = await open(browser(), 'tbx://market', 'ecosystem');
    const ready = await waitFor('the site address to be chosen', () => shownPane(browser()), (s) => s.badges.length > 0 && !s.badges.includes('Connecting…'));
    assert.deepEqual(ready.badges, ['Public', 'Native webview']);
    assert.equal(ready.pane, 'ecosystem');
    assert.ok(shown.text.includes('🛒 Market'));
    assert.ok(ready.text.includes('http://127.0.0.1:4610/sites/market'));
  });
});
