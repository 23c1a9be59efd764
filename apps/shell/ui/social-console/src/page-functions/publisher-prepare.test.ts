import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { inPage, loadPage, makeJob, pageRecord, PLATFORM_URLS } from './page-fixture';
import type { Platform, PublicationJob, PublicationSettings, PublisherExtra, PublisherResult } from './publication-types';
import { publisher } from './publisher';

let clicks: string[] = [];
const recordClick = (event: Event) => clicks.push((event.target as Element).closest('[id]')?.id ?? '?');
// Radios and switches of the fixtures turn on when clicked, as the platforms' own do.
const toggleOnClick = (event: Event) => {
  const toggle = (event.target as Element).closest('tp-yt-paper-radio-button,[role="radio"],[role="switch"]');
  if (toggle && toggle.getAttribute('data-manual') === null) toggle.setAttribute('aria-checked', 'true');
};
// The platform's insert-text command: the focused editor takes the text.
const execCommand = (name: string, _ui: boolean, value: string) => {
  if (name === 'insertText' && document.activeElement) document.activeElement.textContent = value;
  return true;
};
beforeEach(() => {
  clicks = [];
  document.addEventListener('click', recordClick, true);
  document.addEventListener('click', toggleOnClick);
  Object.defineProperty(document, 'execCommand', { value: execCommand, configurable: true });
});
afterEach(() => {
  document.removeEventListener('click', recordClick, true);
  document.removeEventListener('click', toggleOnClick);
});

function jobFor(platform: Platform, caption = 'Hello world', settings: PublicationSettings = {}): PublicationJob {
  const job = makeJob(platform, { caption });
  job.payload.settings = { ...job.payload.settings, ...settings };
  return job;
}

function session(platform: Platform, job = jobFor(platform)) {
  const call = (operation: string, extra: PublisherExtra = null) => inPage(publisher, operation, job, extra, true);
  return {
    call,
    async open(html: string) {
      loadPage(PLATFORM_URLS[platform], html);
      expect(await call('start')).toEqual({ started: true });
      Object.assign(pageRecord()!, { uploaded: true, transferredAt: Date.now() });
    },
  };
}

const type = (id: string, value: string) => (document.getElementById(id)!.textContent = value);

describe('"prepare" with native caption entry', () => {
  it.each([
    ['instagram', 'Share'],
    ['instagram', 'Teilen'],
    ['facebook', 'Post'],
    ['facebook', 'Veröffentlichen'],
  ] as const)('%s: retained caption, then ready and a single "%s" click', async (platform, share) => {
    const page = session(platform);
    await page.open(
      `<div role="dialog"><h2>New post</h2><div contenteditable="true" role="textbox" id="caption"></div><div role="button" id="share">${share}</div></div>`,
    );
    const first = (await page.call('prepare')) as { nativeCaption: string };
    expect(first).toEqual({ waiting: true, nativeCaption: expect.stringMatching(/^[0-9a-f-]{36}$/) });
    expect(document.getElementById('caption')!.getAttribute('data-tamberlyx-native-caption')).toBe(first.nativeCaption);
    type('caption', 'Hello\u00a0world\r');
    expect(await page.call('prepare')).toEqual({ waiting: true });
    expect(document.getElementById('caption')!.hasAttribute('data-tamberlyx-native-caption')).toBe(false);
    expect(await page.call('submit', { permit: true })).toEqual({ publicationError: 'A unique publication permit is required.' });
    expect(await page.call('prepare')).toEqual({ ready: true });
    expect(await page.call('submit', null)).toEqual({ publicationError: 'A unique publication permit is required.' });
    expect(await page.call('submit', { permit: true })).toEqual({ submitted: true });
    expect(await page.call('submit', { permit: true })).toEqual({ publicationError: 'A unique publication permit is required.' });
    expect(clicks).toEqual(['share']);
  });

  it('asks once more with the same marker, then gives up on a caption the editor does not keep', async () => {
    const page = session('instagram');
    await page.open('<div role="dialog"><textarea id="caption"></textarea><div role="button">Share</div></div>');
    const { nativeCaption } = (await page.call('prepare')) as { nativeCaption: string };
    (document.getElementById('caption') as HTMLTextAreaElement).value = 'Hello wor';
    expect(await page.call('prepare')).toEqual({
      waiting: true,
      nativeCaption,
      message: 'Replacing the incomplete caption after the editor settled.',
    });
    expect(document.getElementById('caption')!.getAttribute('data-tamberlyx-native-caption')).toBe(nativeCaption);
    expect(await page.call('prepare')).toEqual({
      publicationError: 'The platform did not retain the exact approved caption after native text entry.',
    });
  });

  it('refuses to prepare before the platform accepted the media', async () => {
    const page = session('instagram');
    await page.open('<div role="dialog"><textarea></textarea></div>');
    pageRecord()!.uploaded = false;
    expect(await page.call('prepare')).toEqual({ publicationError: 'The approved media has not been uploaded.' });
  });

  it.each([
    ['with', '<div role="dialog"><canvas></canvas><div role="button" id="next">Weiter</div></div>', { waiting: true }, ['next']],
    [
      'without',
      '<div role="dialog"><canvas></canvas></div>',
      { waiting: true, message: 'Waiting for Instagram to finish processing the uploaded media.' },
      [],
    ],
  ])('Instagram before its caption screen, %s a Next control', async (_name, html, result, clicked) => {
    const page = session('instagram');
    await page.open(html);
    expect(await page.call('prepare')).toEqual(result);
    expect(clicks).toEqual(clicked);
  });

  it('refuses a caption that changed after approval and a publish control that went away', async () => {
    const page = session('instagram');
    await page.open('<div role="dialog"><textarea id="caption"></textarea><div role="button" id="share">Share</div></div>');
    await page.call('prepare');
    (document.getElementById('caption') as HTMLTextAreaElement).value = 'Hello world';
    await page.call('prepare');
    expect(await page.call('prepare')).toEqual({ ready: true });
    (document.getElementById('caption') as HTMLTextAreaElement).value = 'Hello world!';
    expect(await page.call('submit', { permit: true })).toEqual({ publicationError: 'The caption changed after approval.' });
    (document.getElementById('caption') as HTMLTextAreaElement).value = 'Hello world';
    document.getElementById('share')!.setAttribute('aria-disabled', 'true');
    expect(await page.call('submit', { permit: true })).toEqual({ publicationError: 'The final publish control is no longer available.' });
    expect(clicks).toEqual([]);
  });
});

// A draft-style editor: it takes pasted text as blocks, optionally losing some of it.
function draftEditor(id: string, keep: (text: string) => string = (text) => text, accept = true) {
  const editor = document.getElementById(id)!;
  editor.addEventListener('paste', (event) => {
    if (!accept) return;
    event.preventDefault();
    const pasted = keep((event as ClipboardEvent).clipboardData!.getData('text/plain'));
    editor.innerHTML = pasted
      .split('\n')
      .map((line) => `<div data-block="true">${line}</div>`)
      .join('');
  });
}

describe('"prepare" filling the caption itself', () => {
  const X_PAGE =
    '<div data-testid="tweetTextarea_0" class="public-DraftEditor-content" contenteditable="true" id="caption"><div data-block="true"></div></div>' +
    '<div data-testid="attachments"><div role="progressbar" id="bar" aria-valuenow="40" aria-valuemax="100"></div></div>' +
    '<button data-testid="tweetButtonInline" id="post">Post</button>';

  it('X: pastes a multi-line caption, waits for the upload, then is ready', async () => {
    const page = session('twitter', jobFor('twitter', 'Hello\nworld'));
    await page.open(X_PAGE);
    draftEditor('caption');
    expect(await page.call('prepare')).toEqual({ waiting: true });
    expect(await page.call('prepare')).toEqual({ waiting: true, message: 'Waiting for the media upload to finish.' });
    document.getElementById('bar')!.setAttribute('aria-valuenow', '100');
    expect(await page.call('prepare')).toEqual({ ready: true });
  });

  it.each([
    ['refuses the paste', (text: string) => text, false, 'The caption editor did not accept the approved text.'],
    ['cuts the text', (text: string) => text.slice(0, 5), true, 'The platform did not retain the exact approved text.'],
  ])('X: fails when its editor %s', async (_name, keep, accept, text) => {
    const page = session('twitter');
    await page.open(X_PAGE);
    draftEditor('caption', keep, accept);
    expect(await page.call('prepare')).toEqual({ publicationError: text });
  });

  it('X: fails without its text field', async () => {
    const page = session('twitter');
    await page.open('<button data-testid="tweetButton">Post</button>');
    expect(await page.call('prepare')).toEqual({ publicationError: 'The platform text field is unavailable.' });
  });

  it.each([
    ['AI-generated content', 'Turn on', 'Post'],
    ['KI-generierte Inhalte', 'Aktivieren', 'Posten'],
  ])('TikTok: caption, then the "%s" label through its confirmation ("%s"), then ready', async (heading, turnOn, post) => {
    const page = session('tiktok', jobFor('tiktok', 'Hello world', { synthetic_media: true }));
    await page.open(
      `<div id="studio"><div data-e2e="caption"><div contenteditable="true" id="caption"></div></div>` +
        `<div data-e2e="aigc_container"><div role="switch" id="aigc" aria-checked="false" data-manual></div></div>` +
        `<button id="post">${post}</button></div>`,
    );
    const aigc = document.getElementById('aigc')!;
    const studio = document.getElementById('studio')!;
    aigc.addEventListener('click', () =>
      studio.insertAdjacentHTML(
        'beforeend',
        `<div role="dialog" id="confirm"><h2>${heading}</h2><button id="turn-on">${turnOn}</button></div>`,
      ),
    );
    studio.addEventListener('click', (event) => {
      if ((event.target as Element).id !== 'turn-on') return;
      aigc.setAttribute('aria-checked', 'true');
      document.getElementById('confirm')!.remove();
    });
    expect(await page.call('prepare')).toEqual({ waiting: true });
    expect(document.getElementById('caption')!.textContent).toBe('Hello world');
    expect(await page.call('prepare')).toEqual({ waiting: true, message: 'Confirming the generated-content label.' });
    expect(await page.call('prepare')).toEqual({ waiting: true, message: 'Confirming TikTok’s AI label.' });
    expect(await page.call('prepare')).toEqual({ ready: true });
    expect(clicks).toEqual(['aigc', 'turn-on']);
  });

  it('TikTok: opens its advanced settings once to find the label', async () => {
    const page = session('tiktok', jobFor('tiktok', 'Hi', { synthetic_media: true }));
    await page.open('<div contenteditable="true" role="textbox"></div><div data-e2e="advanced_settings_container" id="adv" aria-expanded="false"></div><button>Post</button>');
    expect(await page.call('prepare')).toEqual({ waiting: true });
    expect(await page.call('prepare')).toEqual({ waiting: true });
    const missing = { waiting: true, message: 'Waiting for the generated-content label in the video details.' };
    expect(await page.call('prepare')).toEqual(missing);
    expect(clicks).toEqual(['adv']);
  });

  it('TikTok: waits for its details form', async () => {
    const page = session('tiktok');
    await page.open('<button>Post</button>');
    expect(await page.call('prepare')).toEqual({ waiting: true, message: 'Waiting for TikTok’s video details form.' });
  });
});

describe('"prepare" on YouTube', () => {
  const youtube = (altered: string, yes: string, no: string) =>
    '<div id="title-textarea"><div id="textbox" contenteditable="true"></div></div>' +
    '<div id="description-textarea"><div id="textbox" contenteditable="true"></div></div>' +
    '<tp-yt-paper-radio-button name="VIDEO_MADE_FOR_KIDS_NOT_MFK" id="not-for-kids"></tp-yt-paper-radio-button>' +
    '<tp-yt-paper-radio-button name="VIDEO_PAID_PRODUCT_PLACEMENT_NO" id="no-paid" aria-checked="true"></tp-yt-paper-radio-button>' +
    `<div><h3>${altered}</h3><div><tp-yt-paper-radio-button id="yes">${yes}</tp-yt-paper-radio-button>` +
    `<tp-yt-paper-radio-button id="no">${no}</tp-yt-paper-radio-button></div></div>` +
    '<tp-yt-paper-radio-button name="UNLISTED" id="unlisted"></tp-yt-paper-radio-button>' +
    '<ytcp-button id="done-button">Publish</ytcp-button>';

  it.each([
    ['Altered content:', 'Yes', 'No', false, 'no'],
    ['Veränderte Inhalte', 'Ja', 'Nein', true, 'yes'],
    ['AI use*', 'Yes', 'No', true, 'yes'],
  ])('walks the details screen (%s) to the chosen visibility', async (altered, yes, no, synthetic, choice) => {
    const job = jobFor('youtube', 'Hello world', { title: 'My title', visibility: 'unlisted', synthetic_media: synthetic });
    const page = session('youtube', job);
    await page.open(youtube(altered, yes, no));
    const steps: PublisherResult[] = [];
    for (let i = 0; i < 6; i += 1) steps.push(await page.call('prepare'));
    expect(steps).toEqual([
      { waiting: true },
      { waiting: true, message: 'Confirming the audience setting.' },
      { waiting: true, message: 'Confirming the generated-content setting.' },
      { waiting: true },
      { ready: true },
      { ready: true },
    ]);
    expect(clicks).toEqual(['not-for-kids', choice, 'unlisted']);
    expect(document.querySelector('#title-textarea #textbox')!.textContent).toBe('My title');
  });

  it('moves to the next screen while the visibility choice is not shown', async () => {
    const page = session('youtube', jobFor('youtube', 'Hi', { title: 'T', visibility: 'public' }));
    await page.open(
      '<div id="title-textarea"><div id="textbox" contenteditable="true"></div></div>' +
        '<div id="description-textarea"><div id="textbox" contenteditable="true"></div></div>' +
        '<ytcp-button id="next-button">Next</ytcp-button>',
    );
    expect(await page.call('prepare')).toEqual({ waiting: true });
    expect(await page.call('prepare')).toEqual({ waiting: true, message: 'Waiting for the AI use / Verwendung von KI setting.' });
    expect(await page.call('prepare')).toEqual({ waiting: true, message: 'Waiting for the AI use / Verwendung von KI setting.' });
    expect(clicks).toEqual([]);
    pageRecord()!.disclosureSet = true;
    expect(await page.call('prepare')).toEqual({ waiting: true });
    expect(clicks).toEqual(['next-button']);
  });
});

describe('"prepare" through Facebook’s screens', () => {
  const FIRST = '<h2>Create post</h2><div contenteditable="true" role="textbox" id="caption"></div><div role="button" id="next">Next</div>';
  const SECOND = '<h2>Post settings</h2><div role="button" id="next">Weiter</div>';
  const FINAL = '<h2>Post settings</h2><div role="button" id="share">Jetzt teilen</div>';
  const screen = (html: string) => (document.getElementById('composer')!.innerHTML = html);
  const later = (ms: number) => {
    const record = pageRecord()!;
    if (record.facebookUploadSettledAt) record.facebookUploadSettledAt -= ms;
    for (const stage of record.facebookNextStages ?? []) stage.at -= ms;
  };

  async function captioned() {
    const page = session('facebook');
    await page.open(`<div role="dialog" id="composer">${FIRST}</div>`);
    await page.call('prepare');
    type('caption', 'Hello world');
    expect(await page.call('prepare')).toEqual({ waiting: true });
    expect(await page.call('prepare')).toEqual({ waiting: true, message: 'Waiting for Facebook’s upload controls to settle.' });
    later(1000);
    return page;
  }

  it('settles, marks Next for a trusted press per screen, and is ready at the final screen', async () => {
    const page = await captioned();
    const first = (await page.call('prepare')) as { nativeNext: string };
    expect(first).toEqual({ waiting: true, nativeNext: expect.stringMatching(/^[0-9a-f-]{36}$/), message: 'Reviewing Facebook’s final publication settings.' });
    expect(document.getElementById('next')!.getAttribute('data-tamberlyx-native-next')).toBe(first.nativeNext);
    screen(SECOND);
    expect(await page.call('prepare')).toMatchObject({ nativeNext: expect.any(String) });
    screen(FINAL);
    expect(await page.call('prepare')).toEqual({ ready: true });
    expect(await page.call('submit', { permit: true })).toEqual({ submitted: true });
    expect(clicks).toEqual(['share']);
  });

  it('waits for upload processing before Next', async () => {
    const page = await captioned();
    document.getElementById('composer')!.insertAdjacentHTML('beforeend', '<progress max="100" value="30"></progress>');
    expect(await page.call('prepare')).toEqual({ waiting: true, message: 'Waiting for Facebook’s upload processing before Next.' });
  });

  it('presses Next at most twice on a screen that does not change', async () => {
    const page = await captioned();
    expect(await page.call('prepare')).toMatchObject({ nativeNext: expect.any(String) });
    expect(await page.call('prepare')).toEqual({ waiting: true, message: 'Waiting for Facebook’s next screen.' });
    later(10000);
    expect(await page.call('prepare')).toMatchObject({ nativeNext: expect.any(String) });
    later(10000);
    expect(await page.call('prepare')).toEqual({
      publicationError: 'Facebook did not advance after two Next attempts. Nothing was published.',
    });
  });

  it('stops when Facebook goes back to an earlier screen', async () => {
    const page = await captioned();
    await page.call('prepare');
    screen(SECOND);
    await page.call('prepare');
    screen(FIRST);
    type('caption', 'Hello world');
    expect(await page.call('prepare')).toEqual({ publicationError: 'Facebook returned to an earlier publication screen.' });
  });

  it('stops at a fifth distinct screen', async () => {
    const page = await captioned();
    for (const heading of ['Second', 'Third', 'Fourth', 'Fifth']) {
      expect(await page.call('prepare')).toMatchObject({ nativeNext: expect.any(String) });
      screen(`<h2>${heading}</h2><div role="button" id="next">Next</div>`);
    }
    expect(await page.call('prepare')).toEqual({
      publicationError: 'Facebook showed too many publication steps. Inspect its current screen before continuing.',
    });
  });

  it.each([
    ['AI label off', 'AI label on', 'Add AI label'],
    ['KI-Label aus', 'KI-Label ein', 'KI-Label hinzufügen'],
  ])('sets the AI label through its settings screen (%s) and leaves it once', async (off, on, add) => {
    const page = session('facebook', jobFor('facebook', 'Hello world', { synthetic_media: true }));
    await page.open(`<div role="dialog" id="composer">${FIRST}<div role="button" id="off">${off}</div></div>`);
    await page.call('prepare');
    type('caption', 'Hello world');
    await page.call('prepare');
    expect(await page.call('prepare')).toEqual({ waiting: true, message: 'Opening Facebook’s AI-label setting.' });
    screen(
      `<h2>AI label</h2><label><input type="checkbox" id="toggle">${add}</label><div role="button" id="back">Back</div>`,
    );
    expect(await page.call('prepare')).toEqual({ waiting: true, message: 'Confirming the generated-content label.' });
    expect(await page.call('prepare')).toEqual({ waiting: true, message: 'Returning from Facebook’s AI-label settings.' });
    screen(`${FIRST}<div role="button">${on}</div>`);
    type('caption', 'Hello world');
    expect(await page.call('prepare')).toEqual({ waiting: true, message: 'Waiting for Facebook’s upload controls to settle.' });
    later(1000);
    expect(await page.call('prepare')).toMatchObject({ nativeNext: expect.any(String) });
    screen(`${FIRST}<div role="button">${off}</div>`);
    type('caption', 'Hello world');
    expect(await page.call('prepare')).toEqual({ publicationError: 'Facebook’s AI label changed before publication.' });
    expect(clicks).toEqual(['off', 'toggle', 'back']);
  });
});

describe('"receipt"', () => {
  async function submitted(platform: Platform, before = '') {
    const page = session(platform);
    await page.open(before);
    Object.assign(pageRecord()!, { ready: true, clicked: true });
    return page;
  }
  const notYet = { waiting: true, message: 'The platform has not returned a confirmed post link yet.' };

  it.each([
    ['twitter', '<div role="alert">Your post was sent. <a href="https://x.com/ana/status/123?s=20">View</a></div>', 'https://x.com/ana/status/123'],
    ['tiktok', '<div data-e2e="upload-success">Dein Video wurde veröffentlicht <a href="https://www.tiktok.com/@ana/video/7312">Ansehen</a></div>', 'https://www.tiktok.com/@ana/video/7312'],
    ['facebook', '<div role="dialog">Your post has been shared. <a href="https://www.facebook.com/ana/posts/pfbid0abc?ref=x">View</a></div>', 'https://www.facebook.com/ana/posts/pfbid0abc'],
    ['instagram', '<div role="dialog">Dein Reel wurde geteilt. <a href="https://www.instagram.com/reel/C1x-y_z/">Ansehen</a></div>', 'https://www.instagram.com/reel/C1x-y_z/'],
    ['youtube', '<ytcp-video-share-dialog>Video published <a href="https://youtu.be/abcdefghijk">link</a></ytcp-video-share-dialog>', 'https://youtu.be/abcdefghijk'],
  ] as const)('%s: finds the new post link', async (platform, html, address) => {
    const page = await submitted(platform);
    expect(await page.call('receipt')).toEqual(notYet);
    document.body.insertAdjacentHTML('beforeend', html);
    expect(await page.call('receipt')).toEqual({ post_url: address, evidence: 'composer_confirmation' });
    expect(pageRecord()!.completed).toBe(true);
  });

  it('does not take a link that was on the page before the job started, except on YouTube', async () => {
    const old = '<a href="https://x.com/ana/status/99">old</a>';
    const page = await submitted('twitter', old);
    document.body.innerHTML = `<div role="alert">Your post was sent. ${old}</div>`;
    expect(await page.call('receipt')).toEqual(notYet);
    const tube = await submitted('youtube', '<a href="https://www.youtube.com/watch?v=abcdefghijk">old</a>');
    document.body.innerHTML = '<div role="dialog">Video published <a href="https://www.youtube.com/watch?v=abcdefghijk">old</a></div>';
    expect(await tube.call('receipt')).toEqual({ post_url: 'https://www.youtube.com/watch?v=abcdefghijk', evidence: 'composer_confirmation' });
  });

  it.each([
    ['a link of another shape', '<div role="alert">Your post was sent. <a href="https://x.com/ana">profile</a></div>'],
    ['a box that still holds an editor', '<div role="alert">Your post was sent. <textarea></textarea><a href="https://x.com/ana/status/5">x</a></div>'],
    ['text that is no confirmation', '<div role="alert">Your post could not be sent. <a href="https://x.com/ana/status/5">x</a></div>'],
  ])('ignores %s', async (_name, html) => {
    const page = await submitted('twitter');
    document.body.insertAdjacentHTML('beforeend', html);
    expect(await page.call('receipt')).toEqual(notYet);
  });

  it.each([
    ['instagram', 'Your reel has been shared.'],
    ['facebook', 'Dein Beitrag wurde geteilt'],
  ] as const)('%s: accepts the shared confirmation text "%s"', async (platform, said) => {
    const page = await submitted(platform);
    document.body.insertAdjacentHTML('beforeend', `<div aria-modal="true"><h2>Shared</h2><span>${said}</span></div>`);
    expect(await page.call('receipt')).toEqual({ published: true, confirmation: said, evidence: 'composer_confirmation_text' });
  });

  it('needs the publish click of this page record', async () => {
    const page = session('twitter');
    await page.open('<div role="alert">Your post was sent. <a href="https://x.com/ana/status/1">x</a></div>');
    expect(await page.call('receipt')).toEqual({ publicationError: 'Publication was not submitted from this job.' });
  });
});
