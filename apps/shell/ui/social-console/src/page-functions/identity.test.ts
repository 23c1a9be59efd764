import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { youtubeMenuOnlyPage } from '../worker/testing/account-pages';
import { FakeExtension, type FixturePage } from '../worker/testing/fake-extension';
import { layOutFromAttributes, showPage } from '../worker/testing/page-layout';
import { accountMenu, accountMenuControl, inspect, type AccountInspection } from './identity';

let restoreLayout: () => void;
beforeEach(() => {
  restoreLayout = layOutFromAttributes();
});
afterEach(() => restoreLayout());

const viewerScript = (record: string): string =>
  `<script type="application/json" data-sjs>{"require":[["CurrentUserInitialData",[],${record},null]]}</script>`;

// Instagram's side navigation: home, search, explore, reels, messages, then the account's own link.
const instagramNavigation = (profile: string, label = 'Profile'): string => `
  <a href="/" data-box="12 100 48 48"><svg aria-label="Home"></svg></a>
  <a href="/explore/" data-box="12 160 48 48"><svg aria-label="Explore"></svg></a>
  <a href="/reels/" data-box="12 220 48 48"><svg aria-label="Reels"></svg></a>
  <a href="/direct/inbox/" data-box="12 280 48 48"><svg aria-label="Messages"></svg></a>
  <a href="${profile}" data-box="12 340 48 48"><img alt=""><span>${label}</span></a>`;

// A feed of other people's posts, each with its author's avatar link: never the account itself,
// even where an avatar happens to line up with a navigation entry.
const instagramFeed = `
  <main data-box="300 0 700 1000">
    <article><a href="/bob.photos/" data-box="24 600 32 32"><img alt=""></a><a href="/p/xyz/">post</a></article>
    <article><a href="https://www.instagram.com/carla/" data-box="320 228 32 32"><img alt=""></a></article>
  </main>`;

interface Case {
  name: string;
  platform: string;
  page: FixturePage;
  identity: string | null;
  code: string;
  source?: string | null;
  extra?: Partial<AccountInspection>;
}

const cases: Case[] = [
  {
    name: 'Instagram home: the profile link in its navigation, not the feed authors',
    platform: 'instagram',
    page: { url: 'https://www.instagram.com/', html: `<div><nav data-box="0 0 1000 1000">${instagramNavigation('/alice.k/')}</nav>${instagramFeed}</div>` },
    identity: 'alice.k',
    code: 'ACCOUNT_DETECTED',
    source: 'account_navigation',
  },
  {
    name: 'Instagram in German: a narrow side bar without a nav element, the label "Profil"',
    platform: 'instagram',
    page: {
      url: 'https://www.instagram.com/',
      lang: 'de-DE',
      html: `<div data-box="0 0 1400 1000"><div data-box="0 0 244 1000">${instagramNavigation('/dora_de/', 'Profil')}</div>${instagramFeed}</div>`,
    },
    identity: 'dora_de',
    code: 'ACCOUNT_DETECTED',
    source: 'account_navigation',
  },
  {
    name: 'Instagram: an avatar link laid out through "display: contents" counts by its image',
    platform: 'instagram',
    page: {
      url: 'https://instagram.com/',
      html: `<div data-box="0 0 1400 1000"><div data-box="0 0 80 1000">${instagramNavigation('/x/').replace(
        '<a href="/x/" data-box="12 340 48 48"><img alt=""><span>Profile</span></a>',
        '<a href="/erin/" style="display: contents"><img alt="" data-box="12 340 48 48"></a>',
      )}</div></div>`,
    },
    identity: 'erin',
    code: 'ACCOUNT_DETECTED',
    source: 'account_navigation',
  },
  {
    name: 'Instagram: two profile links in the navigation',
    platform: 'instagram',
    page: {
      url: 'https://www.instagram.com/',
      html: `<nav>${instagramNavigation('/alice.k/')}<a href="/someone.else/" data-box="12 400 48 48"><img alt=""></a></nav>`,
    },
    identity: null,
    code: 'AMBIGUOUS_ACCOUNT_CONTROL',
  },
  {
    name: 'Instagram: a profile-looking link to a reserved path is never the account',
    platform: 'instagram',
    page: { url: 'https://www.instagram.com/', html: `<nav>${instagramNavigation('/explore/')}</nav>${instagramFeed}` },
    identity: null,
    code: 'INSTAGRAM_NAVIGATION_NOT_FOUND',
  },
  {
    name: 'Instagram: the own Edit profile page without navigation',
    platform: 'instagram',
    page: { url: 'https://www.instagram.com/accounts/edit/', html: `<main><input name="username" value="fenja.m"></main>` },
    identity: 'fenja.m',
    code: 'ACCOUNT_DETECTED',
    source: 'own_account_settings',
  },
  {
    name: 'Instagram: the login page',
    platform: 'instagram',
    page: { url: 'https://www.instagram.com/accounts/login/', html: `<form><input name="username"><input type="password"></form>` },
    identity: null,
    code: 'LOGIN_OR_VERIFICATION_SCREEN',
  },
  {
    name: 'Instagram: a visible one-time-code field on the home address',
    platform: 'instagram',
    page: { url: 'https://www.instagram.com/', html: `<input autocomplete="one-time-code">` },
    identity: null,
    code: 'LOGIN_OR_VERIFICATION_SCREEN',
  },
  {
    name: 'Instagram: a hidden password field does not count as a login screen',
    platform: 'instagram',
    page: { url: 'https://www.instagram.com/', html: `<input type="password" style="display:none"><nav>${instagramNavigation('/alice.k/')}</nav>` },
    identity: 'alice.k',
    code: 'ACCOUNT_DETECTED',
    source: 'account_navigation',
  },
  {
    name: 'Facebook: the current viewer record, with a name holding braces and escapes',
    platform: 'facebook',
    page: {
      url: 'https://www.facebook.com/',
      html: viewerScript('{"ACCOUNT_ID":"100012345","USER_ID":"100012345","NAME":" Erik \\"}{\\" Muster ","SHORT_NAME":"Erik"}'),
    },
    identity: 'profile:100012345',
    code: 'ACCOUNT_DETECTED',
    source: 'current_viewer_record',
    extra: { display_name: 'Erik "}{" Muster', identity_kind: 'profile' },
  },
  {
    name: 'Facebook: a switched profile without a name outweighs a valid viewer',
    platform: 'facebook',
    page: {
      url: 'https://web.facebook.com/',
      html:
        viewerScript('{"ACCOUNT_ID":"100012345","USER_ID":"100012345","NAME":"Erik"}') +
        viewerScript('{"ACCOUNT_ID":"61550000000001","USER_ID":"100012345","NAME":""}'),
    },
    identity: null,
    code: 'FACEBOOK_SWITCH_UNVERIFIED',
  },
  {
    name: 'Facebook: two different viewers',
    platform: 'facebook',
    page: {
      url: 'https://www.facebook.com/',
      html:
        viewerScript('{"USER_ID":"100012345","NAME":"Erik"}') + viewerScript('{"USER_ID":"100099999","NAME":"Other"}'),
    },
    identity: null,
    code: 'AMBIGUOUS_ACCOUNT_CONTROL',
  },
  {
    name: 'Facebook: a viewer record of a guest gives no identity',
    platform: 'facebook',
    page: {
      url: 'https://www.facebook.com/',
      html: viewerScript('{"USER_ID":"100012345","IS_MESSENGER_CALL_GUEST_USER":true}'),
    },
    identity: null,
    code: 'FACEBOOK_VIEWER_UNVERIFIED',
  },
  {
    name: 'Facebook in German: the "Dein Profil" link to a numeric profile',
    platform: 'facebook',
    page: {
      url: 'https://www.facebook.com/',
      lang: 'de',
      html: `<div role="navigation"><a href="/profile.php?id=100077" aria-label="Dein Profil"><svg></svg></a></div>`,
    },
    identity: 'profile:100077',
    code: 'ACCOUNT_DETECTED',
    source: 'account_navigation',
  },
  {
    name: 'Facebook in German: the open account menu ("Konto") names the profile',
    platform: 'facebook',
    page: {
      url: 'https://m.facebook.com/',
      lang: 'de',
      html: `<div role="button" aria-expanded="true" aria-label="Konto"></div>
        <div role="dialog"><a href="https://www.facebook.com/frieda.m">Frieda M.</a><a href="/settings">Einstellungen</a></div>
        <div role="menu" style="display:none"><a href="/someone.else">hidden</a></div>`,
    },
    identity: 'frieda.m',
    code: 'ACCOUNT_DETECTED',
    source: 'own_account_menu',
  },
  {
    name: 'Facebook: nothing that names the account',
    platform: 'facebook',
    page: { url: 'https://www.facebook.com/', html: `<a href="/frieda.m">Frieda M.</a>` },
    identity: null,
    code: 'FACEBOOK_ACCOUNT_MENU_NOT_FOUND',
  },
  {
    name: 'Facebook: the login page',
    platform: 'facebook',
    page: { url: 'https://www.facebook.com/login.php?next=x', html: `<input type="email">` },
    identity: null,
    code: 'LOGIN_OR_VERIFICATION_SCREEN',
  },
  {
    name: 'YouTube: the open account menu shows the channel handle',
    platform: 'youtube',
    page: {
      url: 'https://www.youtube.com/',
      html: `<ytd-active-account-header-renderer><span id="account-name">Greta</span><a id="channel-handle" href="/@gretaplays">@gretaplays</a></ytd-active-account-header-renderer>`,
    },
    identity: '@gretaplays',
    code: 'ACCOUNT_DETECTED',
    source: 'active_account_menu',
  },
  {
    name: 'YouTube Studio in German: a menu with "Dein Kanal" and "Abmelden"',
    platform: 'youtube',
    page: {
      url: 'https://studio.youtube.com/channel/UC1/videos',
      lang: 'de-DE',
      html: `<tp-yt-iron-dropdown><div><yt-formatted-string>Hans Kanal</yt-formatted-string><span>@hanskanal</span></div>
        <div>Dein Kanal</div><div>Abmelden</div></tp-yt-iron-dropdown>
        <div role="menu"><span>@notthisone</span><div>Hilfe</div></div>`,
    },
    identity: '@hanskanal',
    code: 'ACCOUNT_DETECTED',
    source: 'active_account_menu',
  },
  {
    name: 'YouTube: a hidden password field alone is a login screen',
    platform: 'youtube',
    page: { url: 'https://www.youtube.com/', html: `<input type="password" style="display:none">` },
    identity: null,
    code: 'LOGIN_OR_VERIFICATION_SCREEN',
  },
  {
    name: 'TikTok Studio: the account menu entry',
    platform: 'tiktok',
    page: {
      url: 'https://www.tiktok.com/tiktokstudio/upload',
      html: `<div data-tt="Header_NewHeader_TUXMenu"><a href="https://www.tiktok.com/@ida.k" data-tt="Header_NewHeader_TUXMenuItem">Ida</a><a href="https://www.tiktok.com/setting">Settings</a></div>`,
    },
    identity: '@ida.k',
    code: 'ACCOUNT_DETECTED',
    source: 'studio_account_menu',
  },
  {
    name: 'TikTok in German: the profile entry of the side navigation',
    platform: 'tiktok',
    page: {
      url: 'https://www.tiktok.com/foryou',
      lang: 'de',
      html: `<a href="/@hidden" data-e2e="nav-profile" style="visibility:hidden">Profil</a><div data-e2e="nav-profile"><a href="/@jan_k"><span>Profil</span></a></div>`,
    },
    identity: '@jan_k',
    code: 'ACCOUNT_DETECTED',
    source: 'account_navigation',
  },
  {
    name: 'TikTok: a hidden password field alone is a login screen',
    platform: 'tiktok',
    page: { url: 'https://www.tiktok.com/foryou', html: `<div data-e2e="nav-profile"><a href="/@jan_k">Profil</a></div><input type="password" style="visibility:hidden">` },
    identity: null,
    code: 'LOGIN_OR_VERIFICATION_SCREEN',
  },
  {
    name: 'TikTok: the login page',
    platform: 'tiktok',
    page: { url: 'https://www.tiktok.com/login/phone-or-email', html: `<input name="username">` },
    identity: null,
    code: 'LOGIN_OR_VERIFICATION_SCREEN',
  },
  {
    name: 'X: the profile link of the app bar',
    platform: 'twitter',
    page: { url: 'https://x.com/home', html: `<nav><a href="/kai_dev" data-testid="AppTabBar_Profile_Link">Profile</a></nav>` },
    identity: 'kai_dev',
    code: 'ACCOUNT_DETECTED',
    source: 'account_navigation_or_composer',
  },
  {
    name: 'X in German: the composer’s own avatar, not the avatars of posts',
    platform: 'twitter',
    page: {
      url: 'https://x.com/home',
      lang: 'de',
      html: `<div><div><div data-testid="UserAvatar-Container-lena_x"><a href="/lena_x"><img></a></div>
        <div><div data-testid="tweetTextarea_0" contenteditable="true"></div></div></div></div>
        <section><article><div data-testid="UserAvatar-Container-other"><a href="/other"><img></a></div></article></section>`,
    },
    identity: 'lena_x',
    code: 'ACCOUNT_DETECTED',
    source: 'account_navigation_or_composer',
  },
  {
    name: 'X: a profile link on another platform’s host is a wrong site',
    platform: 'twitter',
    page: { url: 'https://www.instagram.com/', html: `<a href="/kai_dev" data-testid="AppTabBar_Profile_Link">Profile</a>` },
    identity: null,
    code: 'WRONG_SITE',
  },
  {
    name: 'X: an identity of 151 characters is not accepted',
    platform: 'twitter',
    page: { url: 'https://x.com/home', html: `<a href="/${'a'.repeat(151)}" data-testid="AppTabBar_Profile_Link">Profile</a>` },
    identity: null,
    code: 'ACCOUNT_CONTROL_NOT_FOUND',
  },
  {
    name: 'X: an identity of 150 characters is accepted',
    platform: 'twitter',
    page: { url: 'https://x.com/home', html: `<a href="/${'a'.repeat(150)}" data-testid="AppTabBar_Profile_Link">Profile</a>` },
    identity: 'a'.repeat(150),
    code: 'ACCOUNT_DETECTED',
    source: 'account_navigation_or_composer',
  },
];

describe('account identity detection, run in the tab from its source text', () => {
  it.each(cases)('$name', async ({ platform, page, identity, code, source, extra }) => {
    const fake = new FakeExtension();
    const tab = fake.openTab(page);
    const found = await inspect(fake.api, tab.id, platform);
    expect(found).toMatchObject({ platform, identity, diagnostic: { code, host: new URL(page.url).hostname, language: page.lang ?? 'en' } });
    if (source !== undefined) expect(found?.source).toBe(source);
    if (extra !== undefined) expect(found).toMatchObject(extra);
    expect(fake.scriptCalls).toEqual([{ tabId: tab.id, name: 'inspectAccount', args: [platform, true] }]);
  });

  it('reports the Instagram navigation layout it counted', async () => {
    const fake = new FakeExtension();
    const tab = fake.openTab({ url: 'https://www.instagram.com/', html: `<nav>${instagramNavigation('/alice.k/')}</nav>${instagramFeed}` });
    const found = await inspect(fake.api, tab.id, 'instagram');
    expect(found?.diagnostic).toMatchObject({
      navigation_candidates: 1,
      navigation_layout: { homeLinks: 1, secondaryLinks: 3, profileLabels: 1, avatarLinks: 3, boxedLinks: 3 },
    });
  });

  it('fails with the refusal when the tab cannot run page scripts', async () => {
    const fake = new FakeExtension();
    fake.refusePageScripting = true;
    const tab = fake.openTab({ url: 'https://x.com/home', html: '' });
    await expect(inspect(fake.api, tab.id, 'twitter')).rejects.toThrow('Native social publication currently requires the Windows WebView2 build.');
  });
});

const youtubeMasthead = youtubeMenuOnlyPage('https://www.youtube.com/feed/subscriptions', 'Kontomenü', '@menuonly');

describe('the account menu', () => {
  it('shows the identity only once the menu is opened, and closes what it opened', async () => {
    const fake = new FakeExtension();
    const tab = fake.openTab(youtubeMasthead);
    expect((await inspect(fake.api, tab.id, 'youtube'))?.identity).toBeNull();
    expect(await accountMenu(fake.api, tab.id, 'youtube', 'diagnostics')).toEqual({ menu_visible: false, avatar_controls: 1 });
    expect(await accountMenu(fake.api, tab.id, 'youtube')).toEqual({ opened: true });
    expect(await inspect(fake.api, tab.id, 'youtube')).toMatchObject({ identity: '@menuonly', source: 'active_account_menu' });
    expect(await accountMenu(fake.api, tab.id, 'youtube', 'open')).toEqual({ opened: false, visible: true });
    expect(await accountMenu(fake.api, tab.id, 'youtube', 'close')).toEqual({ closed: true });
    expect((await inspect(fake.api, tab.id, 'youtube'))?.identity).toBeNull();
  });

  it('dispatches no Escape key on "close" without a prior "open"', () => {
    showPage(youtubeMasthead.url, youtubeMasthead.html);
    const keys: string[] = [];
    document.addEventListener('keydown', (event) => keys.push(event.key));
    expect(accountMenuControl('youtube', 'close')).toEqual({ closed: true });
    expect(keys).toEqual([]);
    expect(accountMenuControl('youtube', 'open')).toEqual({ opened: true });
    expect(accountMenuControl('youtube', 'close')).toEqual({ closed: true });
    expect(accountMenuControl('youtube', 'close')).toEqual({ closed: true });
    expect(keys).toEqual(['Escape']);
  });

  it.each([
    ['two avatar controls', 'youtube', 'https://www.youtube.com/', '<button aria-label="Account menu"></button><div id="avatar-btn"></div>', { opened: false }],
    ['the innermost of nested avatar controls is clicked', 'tiktok', 'https://www.tiktok.com/', '<div data-tt="Header_NewHeader_Clickable"><span data-e2e="profile-icon"></span></div>', { opened: true }],
    ['a hidden avatar control', 'tiktok', 'https://www.tiktok.com/', '<div data-e2e="profile-icon" style="display:none"></div>', { opened: false }],
    ['a menu entry already shown', 'tiktok', 'https://www.tiktok.com/', '<div data-e2e="profile-icon"></div><a data-tt="Header_NewHeader_TUXMenuItem" href="/@a">a</a>', { opened: false, visible: true }],
    ['a platform without an account menu', 'instagram', 'https://www.instagram.com/', '<div id="avatar-btn"></div>', { opened: false }],
    ['a page without https', 'youtube', 'http://www.youtube.com/', '<div id="avatar-btn"></div>', { opened: false }],
  ])('"open" with %s', (_name, platform, url, html, answer) => {
    showPage(url, html);
    const clicked: string[] = [];
    document.addEventListener('click', (event) => clicked.push((event.target as Element).outerHTML));
    expect(accountMenuControl(platform, 'open')).toEqual(answer);
    expect(clicked.length).toBe(answer.opened ? 1 : 0);
    if (answer.opened) expect(clicked[0]).toContain('profile-icon');
  });
});
