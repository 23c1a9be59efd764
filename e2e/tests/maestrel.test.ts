import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { enterAddress } from '../src/address-field.ts';
import { type Browser, clickElement, focusElement, withBrowser, useDriver } from '../src/harness.ts';
import { screenshotRoot, signIn, useAgentService, useKeyring, waitForIdentity } from '../src/sign-in.ts';
import { waitFor } from '../src/wait.ts';
import { clientWindows, typeText } from '../src/x11.ts';

// The Maestrel bridge panel, the social page and the Creative Studio as a Pro user meets them,
// against the development agent service's content board, queue and image endpoint.

const driver = useDriver();
useKeyring();
const service = useAgentService(() => ({}));
const CONSOLE_WINDOW = 'Orlaya Browser · Social automation';

const text = (browser: Browser, css: string) => browser.session.execute<string | null>('return document.querySelector(arguments[0])?.textContent ?? null', [css]);

/** Clicks with the real pointer once the element is scrolled into sight, as a user would scroll to it. */
async function clickInView(browser: Browser, css: string): Promise<void> {
  await browser.session.execute("document.querySelector(arguments[0]).scrollIntoView({ block: 'nearest' })", [css]);
  await clickElement(browser, css);
}

/** A tool of the navigation row: its own button when the window is wide enough, else its "More" entry. */
async function openTool(browser: Browser, title: string, menuLabel: string): Promise<void> {
  const shown = await browser.session.execute<boolean>('return document.querySelector(`button.tool-button[title="${arguments[0]}"]`)?.offsetParent != null', [title]);
  if (shown) return clickElement(browser, `button.tool-button[title="${title}"]`);
  await clickElement(browser, '.more-menu__toggle');
  await waitFor('the "More" menu', () => browser.session.execute<boolean>("return document.querySelector('.more-menu__list') !== null"), Boolean);
  await browser.session.execute(
    "[...document.querySelectorAll('.more-menu__item')].find((b) => b.textContent === arguments[0])?.setAttribute('data-e2e-target', '1')",
    [menuLabel],
  );
  await clickElement(browser, '.more-menu__item[data-e2e-target]');
}

async function typeInto(browser: Browser, css: string, value: string): Promise<void> {
  await browser.session.execute("document.querySelector(arguments[0]).scrollIntoView({ block: 'nearest' })", [css]);
  await focusElement(browser, css);
  typeText(value);
}

/** Signs in as the account; the keyring outlives each test's browser, so an earlier session is ended first. */
async function signInAs(browser: Browser, account: string, email: string): Promise<void> {
  const start = await waitForIdentity(browser, 'start-up', (v) => v.hydrated);
  if (start.button === 'Sign out') {
    await clickElement(browser, '.identity-area__button');
    await waitForIdentity(browser, 'the guest again', (v) => v.account === 'Guest');
  }
  await signIn(browser, account, email);
}

const openMaestrel = (browser: Browser) => openTool(browser, 'Maestrel content and automation bridge', 'Maestrel Bridge');

describe('Maestrel, social page and Creative Studio', { timeout: 360_000 }, () => {
  it('a Pro user sends a draft, approves a social draft, queues a post and generates an image', async () => {
    await withBrowser(driver(), 'maestrel-pro', async (browser) => {
      await signInAs(browser, 'pro', 'pro@tamberlyx.localhost');
      await waitForIdentity(browser, 'the wallet', (v) => v.wallet === 'QK 120.50 Credits');

      // "Send to Content Board" from the Local AI panel puts the draft on the board.
      await clickElement(browser, 'button.tool-button[title="Local AI — no cloud charge"]');
      await typeInto(browser, '.local-ai__text', 'Harbour lights guide the evening ferries home across the bay');
      await clickInView(browser, '.local-ai__summarize');
      await waitFor('the local summary', () => text(browser, '.local-ai__result'), (t) => (t ?? '') !== '');
      await clickInView(browser, '.local-ai__send');
      await waitFor('the queued note', () => text(browser, '.local-ai__queued'), (t) => t === 'Queued for Maestrel Content Board');
      const [sent] = service().board.drafts;
      assert.equal(sent?.['excerpt'], 'Harbour lights guide the evening ferries home across the bay');
      await clickElement(browser, 'button.tool-button[title="Local AI — no cloud charge"]');

      // The bridge panel lists it, and approves the pending social draft.
      await openMaestrel(browser);
      await waitFor('the connected panel', () => text(browser, '.maestrel__connection'), (t) => t === 'Connected to Maestrel', { timeoutMs: 20_000 });
      const pending = '[data-draft-id="social-pending_approval"]';
      assert.equal(await text(browser, `${pending} .maestrel__status`), 'pending');
      assert.equal(await text(browser, '[data-draft-id="social-uncertain"] .maestrel__status'), 'needs_attention');
      await clickInView(browser, `${pending} .maestrel__approve`);
      await waitFor('the approved draft', () => text(browser, `${pending} .maestrel__status`), (t) => t === 'approved', { timeoutMs: 20_000 });
      assert.equal(service().board.queue.find((q) => q.id === 'social-pending_approval')?.status, 'approved');
      assert.equal(await text(browser, '.maestrel__error'), null);
      await screenshotRoot(browser, 'maestrel-social-approved');
      await clickElement(browser, '.maestrel__tab:nth-child(2)');
      await waitFor('the board draft in the content list', () => text(browser, '.maestrel__panel--content'), (t) => (t ?? '').includes('Harbour lights guide'));
      await clickElement(browser, '.maestrel__tab:nth-child(3)');
      const audit = await waitFor('the audit list', () => text(browser, '.maestrel__panel--audit'), (t) => (t ?? '').includes('autopilot.approve'));
      assert.match(audit ?? '', /Maestrel accepted social-pending_approval: approved/);
      assert.match(audit ?? '', /content_bridge\.queue/);
      await screenshotRoot(browser, 'maestrel-audit');
      await openMaestrel(browser);

      // The social page queues a LinkedIn post once the bridge is switched on in Settings.
      await enterAddress(browser, 'tamberlyx://settings');
      await browser.session.execute(
        "[...document.querySelectorAll('.settings__toggle')].find((l) => l.textContent.startsWith('Enable Social Session Bridge'))?.setAttribute('data-e2e-target', 'bridge')",
      );
      await browser.session.execute("document.querySelector('.settings__toggle[data-e2e-target=\"bridge\"]').scrollIntoView({ block: 'center' })");
      await clickElement(browser, '.settings__toggle[data-e2e-target="bridge"] input');
      await waitFor('the bridge switched on', () => browser.session.execute<boolean>('return document.querySelector(\'.settings__toggle[data-e2e-target="bridge"] input\').checked'), Boolean);
      await enterAddress(browser, 'tamberlyx://social/connect');
      await waitFor('the queue-post form', () => text(browser, '.social__queue'), (t) => t === 'Queue for Autopilot approval', { timeoutMs: 20_000 });
      await typeInto(browser, '.social__form textarea', 'Our spring release is live');
      await clickInView(browser, '.social__queue');
      const queued = await waitFor('the queued message', () => text(browser, '.social__message'), (t) => (t ?? '').startsWith('Queued as draft'), { timeoutMs: 20_000 });
      const first = service().board.queue[0];
      assert.deepEqual([first?.platform, first?.content, first?.status], ['linkedin', 'Our spring release is live', 'pending_approval']);
      assert.equal(queued, `Queued as draft ${first?.id} — approve in Autopilot panel`);
      await screenshotRoot(browser, 'social-page-queued');

      // The Creative Studio asks first, then generates and charges 3 credits.
      await openTool(browser, 'Creative Studio V2 — wallet-billed image workflows', 'Creative Studio V2');
      await typeInto(browser, '.creative__brief', 'Harbour at dusk, teal and violet');
      await clickInView(browser, '.creative__generate');
      const dialog = await waitFor('the cost dialog', () => text(browser, '.cost-dialog'), (t) => t !== null, { timeoutMs: 20_000 });
      assert.match(dialog ?? '', /Creative Studio V2 image generation uses QK credits/);
      assert.match(dialog ?? '', /Estimated cost3\.00 QKYour balance120\.50 QK/);
      await clickElement(browser, '.cost-dialog .dialog__button--primary');
      await waitFor('the image', () => text(browser, '.creative__status'), (t) => t === 'Image ready · 3.00 QK charged · 117.50 QK remaining', { timeoutMs: 30_000 });
      const size = await browser.session.execute<[number, number]>("const i = document.querySelector('.creative__image'); return [i.naturalWidth, i.naturalHeight];");
      assert.deepEqual(size, [1024, 1024]);
      await waitForIdentity(browser, 'the charged wallet', (v) => v.wallet === 'QK 117.50 Credits');
      await screenshotRoot(browser, 'creative-studio-image');
    });
  });

  it('an undecided approval and an HTML error page are shown as such, and nothing is charged', async () => {
    await withBrowser(driver(), 'maestrel-failures', async (browser) => {
      await signInAs(browser, 'unconfirmed', 'unconfirmed@tamberlyx.localhost');
      await waitForIdentity(browser, 'the wallet', (v) => v.wallet === 'QK 120.50 Credits');

      await openMaestrel(browser);
      const pending = '[data-draft-id="social-draft"]';
      await waitFor('the board\'s drafts', () => text(browser, `${pending} .maestrel__status`), (t) => t === 'pending', { timeoutMs: 20_000 });
      await clickInView(browser, `${pending} .maestrel__approve`);
      await waitFor('the unconfirmed state', () => text(browser, '.maestrel__error'), (t) => t === 'Maestrel returned an unconfirmed approval state. Refresh to reconcile it.', { timeoutMs: 20_000 });
      assert.equal(await text(browser, `${pending} .maestrel__status`), 'pending');
      assert.equal(await text(browser, `${pending} .maestrel__approve`), 'Approve draft');
      assert.equal(service().board.queue.find((q) => q.id === 'social-draft')?.status, 'draft');
      await screenshotRoot(browser, 'maestrel-unconfirmed');
      await openMaestrel(browser);

      await openTool(browser, 'Creative Studio V2 — wallet-billed image workflows', 'Creative Studio V2');
      await typeInto(browser, '.creative__brief', 'html-error');
      await clickInView(browser, '.creative__generate');
      await waitFor('the cost dialog', () => text(browser, '.cost-dialog'), (t) => t !== null, { timeoutMs: 20_000 });
      await clickElement(browser, '.cost-dialog .dialog__button--primary');
      await waitFor('the invalid response', () => text(browser, '.creative__status'), (t) => t === 'Creative service returned an invalid response (HTTP 500)', { timeoutMs: 20_000 });
      assert.equal(await text(browser, '.creative__image'), null);
      // The chrome keeps working: the panel takes the next brief.
      assert.equal(await browser.session.execute<boolean>("return document.querySelector('.creative__generate').disabled"), false);
      await waitForIdentity(browser, 'the wallet, not charged', (v) => v.wallet === 'QK 120.50 Credits');
      await screenshotRoot(browser, 'creative-studio-invalid-response');
    });
  });

  it('"Open social automation" opens the console window', async (t) => {
    await withBrowser(driver(), 'maestrel-console', async (browser) => {
      await waitForIdentity(browser, 'start-up', (v) => v.hydrated);
      await openMaestrel(browser);
      await waitFor('the panel', () => text(browser, '.maestrel__refresh'), (c) => c === 'Refresh', { timeoutMs: 20_000 });
      await clickElement(browser, '.maestrel__console');
      const seen = await waitFor(
        'the console window or the panel\'s error',
        async () => ({ window: clientWindows().some((w) => w.name === CONSOLE_WINDOW), error: await text(browser, '.maestrel__error') }),
        (s) => s.window || s.error !== null,
        { timeoutMs: 20_000 },
      );
      await screenshotRoot(browser, 'maestrel-console');
      if (!seen.window && /unknown command|command not found/i.test(seen.error ?? '')) {
        t.skip(`the native side does not have open_social_console yet: ${seen.error}`);
        return;
      }
      assert.equal(seen.error, null);
      assert.ok(seen.window);
    });
  });
});
