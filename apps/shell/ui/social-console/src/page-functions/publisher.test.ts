import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { inPage, loadPage, makeJob, pageRecord, PLATFORM_URLS } from './page-fixture';
import type { PageDiagnostic, Platform, PublisherExtra, PublisherResult } from './publication-types';
import { publisher } from './publisher';

const clicks: string[] = [];
const recordClick = (event: Event) => {
  const target = (event.target as Element).closest('[id]');
  clicks.push(target?.id ?? (event.target as Element).tagName);
};
beforeEach(() => {
  clicks.length = 0;
  document.addEventListener('click', recordClick, true);
});
afterEach(() => document.removeEventListener('click', recordClick, true));

function call(platform: Platform, operation: string, extra: PublisherExtra = null, job = makeJob(platform)) {
  return inPage(publisher, operation, job, extra, true);
}

async function started(platform: Platform, html: string, address = PLATFORM_URLS[platform]) {
  loadPage(address, html);
  expect(await call(platform, 'start')).toEqual({ started: true });
}

describe('entry checks', () => {
  const LOGIN = 'Complete the platform login or verification in this tab, then review the job in Maestrel.';
  it.each([
    ['instagram', 'https://evil.example/', '', 'The publishing tab changed websites.'],
    ['instagram', 'http://www.instagram.com/', '', 'The publishing tab changed websites.'],
    ['facebook', 'https://m.facebook.com/', '', 'The publishing tab changed websites.'],
    ['youtube', 'https://www.youtube.com/', '', 'The publishing tab changed websites.'],
    ['instagram', 'https://www.instagram.com/accounts/login/', '', LOGIN],
    ['facebook', 'https://www.facebook.com/checkpoint/1501/', '', LOGIN],
    ['twitter', 'https://x.com/i/flow/signin', '', LOGIN],
    ['twitter', 'https://x.com/home', '<input type="password" id="pw">', LOGIN],
    ['tiktok', 'https://tiktok.com/upload', '<input autocomplete="one-time-code">', LOGIN],
  ] as const)('%s at %s %s fails with %s', async (platform, address, html, text) => {
    loadPage(address, html);
    for (const operation of ['start', 'diagnostics']) {
      expect(await call(platform, operation)).toEqual({ publicationError: text });
    }
  });

  it('ignores a password field that is not shown', async () => {
    loadPage(PLATFORM_URLS.twitter, '<div hidden><input type="password"></div>');
    expect(await call('twitter', 'start')).toEqual({ started: true });
  });

  it.each([
    ['Try again', 'Something went wrong'],
    ['Erneut versuchen', 'Es ist etwas schiefgelaufen.'],
    ['Retry', 'Something went wrong!'],
  ])('stops on TikTok’s editor failure (%s / %s) but still diagnoses it', async (retry, heading) => {
    loadPage(PLATFORM_URLS.tiktok, `<h2>${heading}</h2><button>${retry}</button>`);
    expect(await call('tiktok', 'start')).toEqual({
      publicationError: 'TikTok could not load the video editor. Its page shows “Try again”. This job has stopped; nothing was published.',
    });
    const diagnostic = (await call('tiktok', 'diagnostics')) as PageDiagnostic;
    expect(diagnostic.editorError).toBe(true);
  });

  it('does not take an editor with a caption field for a failed one', async () => {
    loadPage(PLATFORM_URLS.tiktok, '<h2>Something went wrong</h2><button>Try again</button><div contenteditable="true" role="textbox"></div>');
    expect(await call('tiktok', 'start')).toEqual({ started: true });
  });
});

describe('a page that changes under a running job', () => {
  it.each([
    ['another website', 'https://www.instagram.example/', 'The publishing tab changed websites.'],
    ['a verification screen', 'https://www.instagram.com/challenge/', 'Complete the platform login or verification in this tab, then review the job in Maestrel.'],
  ])('stops at %s', async (_name, address, text) => {
    await started('instagram', '<div role="button">Create</div>');
    (window as unknown as { happyDOM: { setURL(url: string): void } }).happyDOM.setURL(address);
    expect(await call('instagram', 'composer')).toEqual({ publicationError: text });
    expect(clicks).toEqual([]);
  });

  it('stops when a sign-in form replaces the composer', async () => {
    await started('twitter', '<div data-testid="tweetTextarea_0" contenteditable="true"></div>');
    document.body.innerHTML = '<form><input name="password" type="password"></form>';
    expect(await call('twitter', 'prepare')).toEqual({
      publicationError: 'Complete the platform login or verification in this tab, then review the job in Maestrel.',
    });
  });
});

describe('running as page scripting does', () => {
  it('fails a function that leans on its module', async () => {
    const outside = 'module value';
    const leaning = () => outside.length;
    await expect(inPage(leaning)).rejects.toThrow(ReferenceError);
  });
});

describe('the page record', () => {
  it('is created once per job and kept across repeated starts', async () => {
    await started('instagram', '<a href="https://www.instagram.com/p/old1/">old</a>');
    const first = pageRecord()!;
    expect(first).toMatchObject({ id: 'job-1', sha: 'sha-job-1', initialLinks: ['https://www.instagram.com/p/old1/'] });
    first.composerOpened = true;
    expect(await call('instagram', 'start')).toEqual({ started: true });
    expect(pageRecord()).toBe(first);
    expect(pageRecord()!.composerOpened).toBe(true);
  });

  it('refuses a second job while the first is unfinished, and takes it once the first completed', async () => {
    await started('facebook', '');
    const other = makeJob('facebook', {}, 'job-2');
    expect(await call('facebook', 'start', null, other)).toEqual({ publicationError: 'Another post is already being prepared in this tab.' });
    pageRecord()!.completed = true;
    expect(await call('facebook', 'start', null, other)).toEqual({ started: true });
    expect(pageRecord()!.id).toBe('job-2');
  });

  it.each(['composer', 'mediaBegin', 'mediaChunk', 'mediaEnd', 'mediaStatus', 'prepare', 'submit', 'receipt', 'nativeComplete'])(
    '"%s" after a reload (no record, or one for another digest) fails with the reload text',
    async (operation) => {
      const RELOADED = { publicationError: 'The page was reloaded during production. Inspect the platform before retrying.' };
      loadPage(PLATFORM_URLS.twitter, '');
      expect(await call('twitter', operation)).toEqual(RELOADED);
      await call('twitter', 'start');
      const changed = makeJob('twitter');
      changed.payload_sha256 = 'sha-other';
      expect(await call('twitter', operation, null, changed)).toEqual(RELOADED);
    },
  );

  it('rejects an unknown operation, and throws instead of answering without the transport flag', async () => {
    await started('twitter', '');
    expect(await call('twitter', 'publishNow')).toEqual({ publicationError: 'Unsupported publication operation.' });
    await expect(publisher('publishNow', makeJob('twitter'), null, false)).rejects.toThrow('Unsupported publication operation.');
  });
});

// Label variants per platform and language, so both locales run through the same cases.
const COMPOSER_LABELS = {
  en: {
    igCreate: 'Create',
    igNewPost: 'New post',
    igPost: 'Post',
    igDrag: 'Drag photos and videos here',
    fbPrompt: 'What\u2019s on your mind, Ana?',
    fbCreate: 'Create post',
    ytUpload: 'Upload videos',
    ytCreate: 'Create',
    ttDraft: 'You have an unsaved video. Continue editing?',
    ttDiscard: 'Discard',
  },
  de: {
    igCreate: 'Erstellen',
    igNewPost: 'Neuer Beitrag',
    igPost: 'Beitrag',
    igDrag: 'Ziehe Fotos und Videos hierher',
    fbPrompt: 'Was machst du gerade, Ana?',
    fbCreate: 'Beitrag erstellen',
    ytUpload: 'Videos hochladen',
    ytCreate: 'Erstellen',
    ttDraft: 'Ein Video, das du bearbeitet hast, wurde nicht gespeichert',
    ttDiscard: 'Verwerfen',
  },
};
type Labels = (typeof COMPOSER_LABELS)['en'];

interface ComposerCase {
  name: string;
  platform: Platform;
  html: (l: Labels) => string;
  before?: () => void;
  result: PublisherResult;
  clicked: string[];
}

const COMPOSER_CASES: ComposerCase[] = [
  {
    name: 'Instagram clicks its create control',
    platform: 'instagram',
    html: (l) => `<div role="button" id="create">${l.igCreate}</div>`,
    result: { waiting: true },
    clicked: ['create'],
  },
  {
    name: 'Instagram falls back to a plain link',
    platform: 'instagram',
    html: (l) => `<a href="/create" id="link"><span>${l.igNewPost}</span></a>`,
    result: { waiting: true },
    clicked: ['link'],
  },
  {
    name: 'Instagram falls back to the control around the icon',
    platform: 'instagram',
    html: (l) => `<div id="icon-button" tabindex="0"><a id="wrap"><svg aria-label="${l.igNewPost}"></svg></a></div>`,
    result: { waiting: true },
    clicked: ['wrap'],
  },
  {
    name: 'Instagram picks Post from its menu',
    platform: 'instagram',
    html: (l) => `<div role="menuitem" id="menu-post">${l.igPost}</div><div role="button" id="create">${l.igCreate}</div>`,
    result: { waiting: true },
    clicked: ['menu-post'],
  },
  {
    name: 'Instagram waits once the composer was opened',
    platform: 'instagram',
    before: () => (pageRecord()!.composerOpened = true),
    html: (l) => `<div role="button" id="create">${l.igCreate}</div>`,
    result: { waiting: true, message: 'Waiting for Instagram’s Post option or upload window.' },
    clicked: [],
  },
  {
    name: 'Instagram is ready at the upload dialog',
    platform: 'instagram',
    html: (l) => `<div role="dialog"><span>${l.igDrag}</span><input type="file"></div>`,
    result: { ready: true },
    clicked: [],
  },
  {
    name: 'Instagram ignores an upload dialog scrolled out of view',
    platform: 'instagram',
    html: (l) => `<div role="dialog" data-rect="10,900,200,30"><span>${l.igDrag}</span><input type="file"></div>`,
    result: { waiting: true, message: 'Waiting for the platform composer.' },
    clicked: [],
  },
  {
    name: 'Facebook opens the composer from its prompt',
    platform: 'facebook',
    html: (l) => `<div role="button" id="prompt">${l.fbPrompt}</div>`,
    result: { waiting: true },
    clicked: ['prompt'],
  },
  {
    name: 'Facebook falls back to Create post',
    platform: 'facebook',
    html: (l) => `<button id="create">${l.fbCreate}</button>`,
    result: { waiting: true },
    clicked: ['create'],
  },
  {
    name: 'Facebook is ready with an editor in a dialog',
    platform: 'facebook',
    html: () => '<div role="dialog"><div contenteditable="true" role="textbox"></div></div>',
    result: { ready: true },
    clicked: [],
  },
  {
    name: 'YouTube clicks the upload icon',
    platform: 'youtube',
    html: () => '<ytcp-icon-button id="upload-icon"></ytcp-icon-button>',
    result: { waiting: true },
    clicked: ['upload-icon'],
  },
  {
    name: 'YouTube clicks its upload control',
    platform: 'youtube',
    html: (l) => `<ytcp-button id="upload">${l.ytUpload}</ytcp-button>`,
    result: { waiting: true },
    clicked: ['upload'],
  },
  {
    name: 'YouTube clicks Create only once',
    platform: 'youtube',
    before: () => (pageRecord()!.composerOpened = true),
    html: (l) => `<ytcp-button id="create">${l.ytCreate}</ytcp-button>`,
    result: { waiting: true, message: 'Waiting for the platform composer.' },
    clicked: [],
  },
  {
    name: 'YouTube is ready with a file field',
    platform: 'youtube',
    html: () => '<input type="file" hidden>',
    result: { ready: true },
    clicked: [],
  },
  {
    name: 'TikTok is ready with a file field',
    platform: 'tiktok',
    html: () => '<input type="file" accept="video/*">',
    result: { ready: true },
    clicked: [],
  },
  {
    name: 'TikTok stops at an unfinished edit',
    platform: 'tiktok',
    html: (l) =>
      `<div data-e2e="local_draft_container"><p>${l.ttDraft}</p><button>${l.ttDiscard}</button></div><input type="file">`,
    result: {
      publicationError:
        'TikTok has an unfinished edit. Save it or choose Discard / Verwerfen in that tab, then retry this post in Maestrel. No new video was uploaded.',
    },
    clicked: [],
  },
  {
    name: 'X is ready with its text area',
    platform: 'twitter',
    html: () => '<div data-testid="tweetTextarea_0" contenteditable="true"></div>',
    result: { ready: true },
    clicked: [],
  },
  {
    name: 'X opens its composer',
    platform: 'twitter',
    html: () => '<a data-testid="SideNav_NewTweet_Button" id="new"></a>',
    result: { waiting: true },
    clicked: ['new'],
  },
];

describe('"composer"', () => {
  const cases = COMPOSER_CASES.flatMap((entry) =>
    (['en', 'de'] as const).map((lang) => ({ ...entry, lang, label: `${entry.name} (${lang})` })),
  );
  it.each(cases)('$label', async ({ platform, html, lang, before, result, clicked }) => {
    await started(platform, html(COMPOSER_LABELS[lang]));
    before?.();
    expect(await call(platform, 'composer')).toEqual(result);
    expect(clicks).toEqual(clicked);
  });

  it('X opens its composer only once', async () => {
    await started('twitter', '<a data-testid="SideNav_NewTweet_Button" id="new"></a>');
    await call('twitter', 'composer');
    expect(await call('twitter', 'composer')).toEqual({ waiting: true, message: 'Waiting for the platform composer.' });
    expect(clicks).toEqual(['new']);
  });

  it('does not click a create control that is ambiguous', async () => {
    await started('instagram', '<button id="a">Create</button><button id="b">Create</button>');
    await call('instagram', 'composer');
    expect(clicks).toEqual([]);
  });
});

describe('TikTok prompts', () => {
  it.each([
    ['Enable automatic content checks?', 'Cancel', 'Got it'],
    ['Automatische Inhaltsprüfungen aktivieren?', 'Abbrechen', 'Verstanden'],
  ])('answers "%s" once, then waits while it closes', async (title, answer) => {
    await started(
      'tiktok',
      `<div role="dialog"><h3>${title}</h3><p>We check your video.</p><button id="answer">${answer}</button><button>Turn on</button></div>`,
    );
    const closing = { waiting: true, message: 'Closing TikTok’s introductory setup.' };
    expect(await call('tiktok', 'composer')).toEqual(closing);
    expect(await call('tiktok', 'prepare')).toEqual(closing);
    expect(clicks).toEqual(['answer']);
    expect(pageRecord()!.dismissedPrompts).toEqual({ contentChecks: true });
  });

  it('answers the editing tour and leaves a prompt around an editor alone', async () => {
    await started(
      'tiktok',
      '<section><h3>New editing features added</h3><button id="got">Got it</button></section>' +
        '<input type="file"><div role="dialog"><h3>Enable automatic content checks?</h3><textarea></textarea><button>Cancel</button></div>',
    );
    expect(await call('tiktok', 'composer')).toEqual({ waiting: true, message: 'Closing TikTok’s introductory setup.' });
    expect(clicks).toEqual(['got']);
    document.querySelector('section')!.remove();
    expect(await call('tiktok', 'composer')).toEqual({ ready: true });
  });
});

describe('"diagnostics"', () => {
  it('works without a page record and describes the page', async () => {
    loadPage(
      PLATFORM_URLS.facebook,
      `<div role="dialog"><h2>Create post</h2><div contenteditable="true" role="textbox" data-lexical-editor="true"><p>Hi</p></div>
       <div role="button">Next</div><div role="button" data-rect="10,2000,80,30">Weiter</div><input type="file" accept="video/*,image/*" multiple></div>
       <div role="alert">Upload failed</div>`,
    );
    const diagnostic = (await call('facebook', 'diagnostics')) as PageDiagnostic;
    expect(diagnostic).toMatchObject({
      headings: ['Create post'],
      path: '/',
      viewport: { width: 1024, height: 768 },
      offscreenControls: [{ label: 'Weiter', rect: { x: 10, y: 2000, width: 80, height: 30 } }],
      controls: ['Next'],
      nextControls: [{ label: 'Next', enabled: true }],
      alerts: ['Upload failed'],
      fileInputs: [{ accept: 'video/*,image/*', multiple: true, disabled: false, selected: 0, inPanel: true }],
      captionReadback: { text: 'Hi', length: 2, tag: 'div', lexical: true, children: ['p'] },
      preparation: { captionPresent: true, captionSet: false, captionMatches: false, publishEnabled: false },
      nextNavigation: { stages: 0, attempts: 0, evidence: null },
    });
  });

  it('stays within 4,200 characters, counting non-ASCII as six, dropping file fields first and only as many as needed', async () => {
    const inputs = Array.from({ length: 8 }, (_, i) => `<input type="file" accept="${'ä'.repeat(100)}${i}">`).join('');
    const alerts = Array.from({ length: 3 }, (_, i) => `<div role="alert">${'ü'.repeat(150)}${i}</div>`).join('');
    loadPage(PLATFORM_URLS.twitter, inputs + alerts);
    const diagnostic = (await call('twitter', 'diagnostics')) as PageDiagnostic;
    const size = JSON.stringify(diagnostic).replace(/[^\x00-\x7f]/g, '......').length;
    expect(size).toBeLessThanOrEqual(4200);
    // Eight file fields of ~620 counted characters each and three alerts of ~920: only the file
    // fields need to go, and only as many as it takes.
    expect(diagnostic.fileInputs).toHaveLength(1);
    expect(diagnostic.alerts).toHaveLength(3);
  });
});
