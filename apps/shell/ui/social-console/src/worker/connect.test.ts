import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { JsonObject } from '../extension/api';
import { ACCOUNT_NOT_CONFIRMED, OPEN_PLATFORM_FIRST } from './connect';
import { PAIRING_EXPIRED } from './device-api';
import { HELP_TEXTS, LOGIN_SCREEN_TEXT } from './help-texts';
import type { Platform } from './platforms';
import { youtubeMenuOnlyPage } from './testing/account-pages';
import { FakeExtension, NO_PAGE_AUTOMATION, WINDOW_CLOSED, type FixturePage } from './testing/fake-extension';
import { FakeService, json, testContext } from './testing/fake-service';
import { layOutFromAttributes } from './testing/page-layout';
import { createPlanningWorker } from './worker';

let restoreLayout: () => void;
beforeEach(() => {
  restoreLayout = layOutFromAttributes();
});
afterEach(() => restoreLayout());

const pairing = { device_id: 'd1', token: 't1' };

// The service names one account record per platform identity, as the real one does.
function setUp(state: JsonObject = { pairing, bindings: {} }) {
  const fake = new FakeExtension(state);
  const accounts = new Map<string, string>();
  const service = new FakeService()
    .answer('poll', () => json(200, {}))
    .answer('account', (body) => {
      const key = JSON.stringify([(body as JsonObject)['platform'], (body as JsonObject)['identity']]);
      if (!accounts.has(key)) accounts.set(key, `acct-${accounts.size + 1}`);
      return json(200, { account_id: accounts.get(key) });
    });
  const context = testContext(fake, service.fetch);
  return { fake, service, context, worker: createPlanningWorker(context) };
}

const xHome = (handle: string): FixturePage => ({
  url: 'https://x.com/home',
  html: `<nav><a href="/${handle}" data-testid="AppTabBar_Profile_Link">Profile</a></nav>`,
});

describe('connecting an account', () => {
  it('binds the account under the service’s id, polls, and says so', async () => {
    const { fake, service, worker } = setUp();
    const tab = fake.openTab(xHome('kai_dev'));
    const answer = await worker.connectAccount(tab);
    expect(answer.message).toBe('Account connected: kai_dev. Create and schedule posts in Maestrel. Keep this browser online.');
    expect(fake.state['bindings']).toEqual({
      'acct-1': { platform: 'twitter', tabId: tab.id, account_id: 'acct-1', identity: 'kai_dev', display_name: '' },
    });
    expect(service.paths()).toEqual(['account', 'poll']);
    expect(service.requests[0]?.body).toMatchObject({
      platform: 'twitter',
      identity: 'kai_dev',
      source: 'account_navigation_or_composer',
      diagnostic: { code: 'ACCOUNT_DETECTED', host: 'x.com' },
    });
    expect(fake.state['lastDiagnostic']).toEqual({
      version: '0.2.25',
      platform: 'twitter',
      host: 'x.com',
      language: 'en',
      code: 'ACCOUNT_DETECTED',
      navigation_candidates: 1,
      viewer_record: false,
    });
  });

  it('replaces the binding when the same account is connected from a second tab', async () => {
    const { fake, worker } = setUp({
      pairing,
      bindings: {
        twitter: { platform: 'twitter', tabId: 1, account_id: 'twitter', identity: 'kai_dev', display_name: '' },
        'acct-9': { platform: 'instagram', tabId: 3, account_id: 'acct-9', identity: 'kai_dev', display_name: '' },
      },
    });
    const first = fake.openTab(xHome('kai_dev'));
    await worker.connectAccount(first);
    const second = fake.openTab(xHome('kai_dev'));
    await worker.connectAccount(second);
    expect(fake.state['bindings']).toEqual({
      'acct-9': { platform: 'instagram', tabId: 3, account_id: 'acct-9', identity: 'kai_dev', display_name: '' },
      'acct-1': { platform: 'twitter', tabId: second.id, account_id: 'acct-1', identity: 'kai_dev', display_name: '' },
    });
  });

  it('shows the Facebook display name before the identity', async () => {
    const { fake, worker } = setUp();
    const tab = fake.openTab({
      url: 'https://www.facebook.com/',
      html: `<script type="application/json" data-sjs>["CurrentUserInitialData",[],{"USER_ID":"100012345","NAME":"Erik Muster"}]</script>`,
    });
    const answer = await worker.connectAccount(tab);
    expect(answer.message).toBe(
      'Account connected: Erik Muster · profile:100012345. Create and schedule posts in Maestrel. Keep this browser online.',
    );
    expect(Object.values(fake.state['bindings'] as JsonObject)).toEqual([
      { platform: 'facebook', tabId: tab.id, account_id: 'acct-1', identity: 'profile:100012345', display_name: 'Erik Muster' },
    ]);
  });

  it('ends after the first look at a login page with the login text and its code', async () => {
    const { fake, service, context, worker } = setUp();
    const tab = fake.openTab({ url: 'https://www.youtube.com/signin?next=%2F', html: '<input type="email">' });
    await expect(worker.connectAccount(tab)).rejects.toThrow(LOGIN_SCREEN_TEXT);
    expect(fake.scriptCalls.map((call) => call.name)).toEqual(['inspectAccount', 'accountMenuControl']);
    expect(fake.scriptCalls[1]?.args).toEqual(['youtube', 'diagnostics']);
    expect(context.slept).toEqual([]);
    expect(service.requests).toEqual([]);
    expect(fake.state['lastDiagnostic']).toMatchObject({
      platform: 'youtube',
      code: 'LOGIN_OR_VERIFICATION_SCREEN',
      account_menu: { menu_visible: false, avatar_controls: 0 },
    });
  });

  it.each<[Platform, string, string]>([
    ['instagram', 'https://www.instagram.com/', 'INSTAGRAM_NAVIGATION_NOT_FOUND'],
    ['facebook', 'https://www.facebook.com/', 'FACEBOOK_ACCOUNT_MENU_NOT_FOUND'],
    ['twitter', 'https://x.com/home', 'ACCOUNT_CONTROL_NOT_FOUND'],
    ['youtube', 'https://studio.youtube.com/', 'ACCOUNT_CONTROL_NOT_FOUND'],
    ['tiktok', 'https://www.tiktok.com/tiktokstudio', 'ACCOUNT_CONTROL_NOT_FOUND'],
  ])('on %s without an account, looks twelve times, then shows the help text and code', async (platform, url, code) => {
    const { fake, service, context, worker } = setUp();
    const tab = fake.openTab({ url, html: '<main><p>Loading…</p></main>' });
    await expect(worker.connectAccount(tab)).rejects.toThrow(`${HELP_TEXTS[platform]} [${code}]`);
    expect(fake.scriptCalls.filter((call) => call.name === 'inspectAccount')).toHaveLength(12);
    expect(context.slept).toEqual(Array.from({ length: 11 }, () => 750));
    expect(service.requests).toEqual([]);
    expect(fake.state['bindings']).toEqual({});
    expect(fake.state['lastDiagnostic']).toMatchObject({ version: '0.2.25', platform, code });
  });

  it('records "NO_RESULT" when the page answers nothing', async () => {
    const { fake, worker } = setUp();
    const tab = fake.openTab(xHome('kai_dev'));
    fake.api.scripting.executeScript = async () => [];
    await expect(worker.connectAccount(tab)).rejects.toThrow(`${HELP_TEXTS.twitter} [NO_RESULT]`);
    expect(fake.state['lastDiagnostic']).toEqual({ version: '0.2.25', platform: 'twitter', code: 'NO_RESULT' });
  });

  it('opens a YouTube account menu once, reads the account in it and closes it again', async () => {
    const { fake, worker } = setUp();
    const tab = fake.openTab(youtubeMenuOnlyPage('https://www.youtube.com/', 'Account menu', '@menuonly'));
    const answer = await worker.connectAccount(tab);
    expect(answer.message).toContain('Account connected: @menuonly.');
    expect(fake.scriptCalls.map((call) => [call.name, call.args[1]])).toEqual([
      ['inspectAccount', true],
      ['accountMenuControl', 'open'],
      ['inspectAccount', true],
      ['accountMenuControl', 'diagnostics'],
      ['accountMenuControl', 'close'],
    ]);
    expect(fake.state['lastDiagnostic']).toMatchObject({ code: 'ACCOUNT_DETECTED', account_menu: { menu_visible: true, avatar_controls: 1 } });
    expect(document.querySelector('ytd-active-account-header-renderer')).toBeNull();
  });

  it.each([
    ['a page outside the five platforms', 'https://planning.test/social-connections'],
    ['an address that does not parse', 'not an address'],
    ['a platform look-alike host', 'https://x.com.example.org/home'],
  ])('refuses %s before touching the page', async (_name, url) => {
    const { fake, worker } = setUp();
    const tab = fake.openTab({ url, html: '' });
    await expect(worker.connectAccount(tab)).rejects.toThrow(OPEN_PLATFORM_FIRST);
    expect(fake.scriptCalls).toEqual([]);
  });

  it.each([
    ['a closed social tab', (fake: FakeExtension, id: number) => fake.closeTab(id), WINDOW_CLOSED],
    ['no page scripting on this platform', (fake: FakeExtension) => (fake.refusePageScripting = true), NO_PAGE_AUTOMATION],
  ])('fails with the tab’s own text on %s and binds nothing', async (_name, spoil, failure) => {
    const { fake, service, worker } = setUp();
    const tab = fake.openTab(xHome('kai_dev'));
    spoil(fake, tab.id);
    await expect(worker.connectAccount(tab)).rejects.toThrow(failure);
    expect(fake.state['bindings']).toEqual({});
    expect(service.requests).toEqual([]);
  });

  it('binds nothing when the service names no account', async () => {
    const { fake, service, worker } = setUp();
    service.answer('account', () => json(200, { ok: true }));
    await expect(worker.connectAccount(fake.openTab(xHome('kai_dev')))).rejects.toThrow(ACCOUNT_NOT_CONFIRMED);
    expect(fake.state['bindings']).toEqual({});
  });

  it('forgets the pairing when the service answers the binding with a 401', async () => {
    const { fake, service, worker } = setUp({ pairing, bindings: { a: {} }, inbox: [] });
    service.answer('account', () => json(401, {}));
    await expect(worker.connectAccount(fake.openTab(xHome('kai_dev')))).rejects.toThrow(PAIRING_EXPIRED);
    expect(fake.state['pairing']).toBeUndefined();
    expect(fake.state['bindings']).toBeUndefined();
    expect(fake.state['inbox']).toBeUndefined();
  });
});
