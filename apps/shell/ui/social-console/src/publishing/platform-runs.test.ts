// Whole publications, one small platform page each, driven by the runner from "opening" to a receipt.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadPage, makeJob, PLATFORM_URLS, sha256Hex } from '../page-functions/page-fixture';
import type { Platform } from '../page-functions/publication-types';
import type { JsonObject } from '../extension/api';
import type { PublicationJob } from '../page-functions/publication-types';
import type { WorkerContext } from '../worker/context';
import { requestDevice } from '../worker/device-api';
import { usePlanningService } from '../worker/testing/planning-service';
import { relayFetch } from '../worker/testing/relay-fetch';
import { startPublication } from './publication';
import { fakePublishing, type FakePublishing } from './publishing-fixture';
import { runPublication } from './run-publication';

const MEDIA = new TextEncoder().encode('approved media');
let fake: FakePublishing;
let publishClicks: number;

/** Loads a page inside an app root whose clicks go to per-id handlers; radios turn on when clicked. */
function platformPage(platform: Platform, html: string, handlers: Record<string, (app: HTMLElement) => void>) {
  loadPage(PLATFORM_URLS[platform], `<div id="app">${html}</div>`);
  const app = document.getElementById('app')!;
  app.addEventListener('click', (event) => {
    const target = event.target as Element;
    const radio = target.closest('tp-yt-paper-radio-button');
    if (radio) radio.setAttribute('aria-checked', 'true');
    const id = target.closest('[id]')?.id ?? '';
    handlers[id]?.(app);
  });
  return app;
}
const show = (app: HTMLElement, id: string, html: string) => (app.querySelector(`#${id}`)!.innerHTML = html);
const published = (app: HTMLElement, html: string) => {
  publishClicks += 1;
  app.insertAdjacentHTML('beforeend', html);
};

// Facebook's Next answers the keyboard: Enter leads to the final settings screen.
function facebookNextByEnter(app: HTMLElement) {
  app.addEventListener('keydown', (event) => {
    if ((event as KeyboardEvent).key !== 'Enter' || (event.target as Element).id !== 'next') return;
    show(app, 'dialog', '<h2>Post settings</h2><div role="button" id="post">Post</div>');
  });
}

const PAGES: Record<Platform, () => void> = {
  instagram: () =>
    platformPage('instagram', '<div role="button" id="create">Create</div><div id="composer"></div>', {
      create: (app) =>
        show(
          app,
          'composer',
          '<div role="dialog" id="dialog"><h2>Create new post</h2><span>Drag photos and videos here</span>' +
            '<button id="select" data-rect="100,200,200,40">Select from computer</button><input type="file" id="field" accept="image/png,video/mp4"></div>',
        ),
      crop: (app) => show(app, 'dialog', '<h2>Edit</h2><canvas></canvas><div role="button" id="edit">Next</div>'),
      edit: (app) =>
        show(app, 'dialog', '<h2>Create new post</h2><div contenteditable="true" role="textbox" id="caption"></div><div role="button" id="share">Share</div>'),
      share: (app) => {
        publishClicks += 1;
        show(app, 'dialog', '<h2>Reel shared</h2><span>Your reel has been shared.</span>');
      },
    }),
  facebook: () =>
    facebookNextByEnter(platformPage('facebook', '<div role="button" id="prompt">What’s on your mind, Ana?</div><div id="composer"></div>', {
      prompt: (app) =>
        show(
          app,
          'composer',
          '<div role="dialog" id="dialog"><h2>Create post</h2><div contenteditable="true" role="textbox" id="caption"></div>' +
            '<input type="file" id="field" accept="image/*,video/*"><div role="button" tabindex="0" id="next" data-rect="600,500,100,40">Next</div></div>',
        ),
      post: (app) => {
        show(app, 'composer', '');
        published(app, '<div role="alert">Your post has been shared. <a href="https://www.facebook.com/ana/posts/pfbid02x?ref=share">View</a></div>');
      },
    })),
  twitter: () =>
    platformPage('twitter', '<a data-testid="SideNav_NewTweet_Button" id="new">Post</a><div id="composer"></div>', {
      new: (app) =>
        show(
          app,
          'composer',
          '<div data-testid="tweetTextarea_0" contenteditable="true" id="caption"></div><input type="file" accept="video/*,image/*">' +
            '<div data-testid="attachments"></div><button data-testid="tweetButton" id="tweet">Post</button>',
        ),
      tweet: (app) => published(app, '<div role="alert">Your post was sent. <a href="https://x.com/ana/status/42">View</a></div>'),
    }),
  tiktok: () =>
    platformPage(
      'tiktok',
      '<div id="studio"><div data-e2e="select_video_container" id="container"><input type="file" accept="video/*"><button id="select">Select video</button></div></div>',
      {
        post: (app) => published(app, '<div data-e2e="upload-success">Your video has been published. <a href="https://www.tiktok.com/@ana/video/7312">View</a></div>'),
      },
    ),
  youtube: () =>
    platformPage('youtube', '<ytcp-icon-button id="upload-icon"></ytcp-icon-button><div id="studio"></div>', {
      'upload-icon': (app) => show(app, 'studio', '<input type="file" id="field">'),
      'done-button': (app) =>
        published(app, '<ytcp-video-share-dialog>Video published <a href="https://youtu.be/abcdefghijk">link</a></ytcp-video-share-dialog>'),
    }),
};

// What each page does when the media arrives: through page automation, a drop, or its file field.
function onMediaArrival(platform: Platform) {
  const app = document.getElementById('app')!;
  if (platform === 'instagram') {
    fake.onFiles = () => show(app, 'dialog', '<h2>Crop</h2><canvas></canvas><div role="button" id="crop">Next</div>');
  }
  if (platform === 'facebook') {
    fake.onFiles = () => app.querySelector('#dialog')!.insertAdjacentHTML('beforeend', '<div role="button" aria-label="Remove video"></div>');
  }
  if (platform === 'tiktok') {
    app.addEventListener('drop', () =>
      show(app, 'studio', '<div data-e2e="caption"><div contenteditable="true" id="caption"></div></div><button id="post">Post</button>'),
    );
  }
  if (platform === 'youtube') {
    app.addEventListener('change', () =>
      show(
        app,
        'studio',
        '<div id="title-textarea"><div id="textbox" contenteditable="true"></div></div>' +
          '<div id="description-textarea"><div id="textbox" contenteditable="true"></div></div>' +
          '<tp-yt-paper-radio-button name="VIDEO_MADE_FOR_KIDS_NOT_MFK"></tp-yt-paper-radio-button>' +
          '<div><h3>Altered content</h3><tp-yt-paper-radio-button>Yes</tp-yt-paper-radio-button><tp-yt-paper-radio-button>No</tp-yt-paper-radio-button></div>' +
          '<tp-yt-paper-radio-button name="PUBLIC"></tp-yt-paper-radio-button><ytcp-button id="done-button">Publish</ytcp-button>',
      ),
    );
  }
}

// The page reads the same clock as the runner.
afterEach(() => vi.useRealTimers());
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  fake = fakePublishing(MEDIA);
  fake.permissions = true;
  publishClicks = 0;
  Object.defineProperty(document, 'execCommand', {
    configurable: true,
    value: (name: string, _ui: boolean, value: string) => {
      if (name === 'insertText' && document.activeElement) document.activeElement.textContent = value;
      return true;
    },
  });
});

async function runToEnd(): Promise<void> {
  for (let steps = 0; steps < 40; steps += 1) {
    vi.setSystemTime(fake.clock.now);
    if (!(await runPublication(fake.context))) return;
    fake.clock.now += 3500;
  }
  throw new Error(`no end: ${JSON.stringify(fake.progress.slice(-3).map((p) => p.message))}`);
}

const OPENING = ['preparing', 'Opening the platform composer.'];
const OPENED = ['preparing', 'Platform composer opened.'];
const HANDED = [
  ['uploading', 'Uploading the approved media.'],
  ['preparing', 'File handed to the platform. Checking its preview.'],
];
const PREVIEW = ['preparing', 'The platform’s media preview is ready.'];
const PREPARING = ['preparing', 'Preparing the approved caption and media.'];
const FINAL = [
  ['ready', 'Post prepared. Checking the active account before publication.'],
  ['publishing', 'Submitting the approved post.'],
  ['published', 'Publication confirmed.'],
];
const REPORTS: Record<Platform, string[][]> = {
  // Two Next screens, the typed caption, its read-back, then ready.
  instagram: [OPENING, OPENING, OPENED, ...HANDED, PREVIEW, PREPARING, PREPARING, PREPARING, PREPARING, PREPARING, ...FINAL],
  facebook: [
    OPENING,
    OPENING,
    OPENED,
    ...HANDED,
    PREVIEW,
    PREPARING,
    PREPARING,
    ['preparing', 'Waiting for Facebook’s upload controls to settle.'],
    ['preparing', 'Reviewing Facebook’s final publication settings.'],
    PREPARING,
    ...FINAL,
  ],
  twitter: [OPENING, OPENING, OPENED, ...HANDED, PREPARING, PREPARING, ...FINAL],
  tiktok: [OPENING, OPENED, ...HANDED, PREVIEW, PREPARING, PREPARING, ...FINAL],
  youtube: [
    OPENING,
    OPENING,
    OPENED,
    ...HANDED,
    PREPARING,
    ['preparing', 'Confirming the audience setting.'],
    ['preparing', 'Confirming the generated-content setting.'],
    PREPARING,
    PREPARING,
    ...FINAL,
  ],
};

describe('a publication per platform', () => {
  it.each([
    ['instagram', { published: true, evidence: 'composer_confirmation_text', confirmation: 'Your reel has been shared.' }],
    ['facebook', { post_url: 'https://www.facebook.com/ana/posts/pfbid02x', evidence: 'composer_confirmation' }],
    ['twitter', { post_url: 'https://x.com/ana/status/42', evidence: 'composer_confirmation' }],
    ['tiktok', { post_url: 'https://www.tiktok.com/@ana/video/7312', evidence: 'composer_confirmation' }],
    ['youtube', { post_url: 'https://youtu.be/abcdefghijk', evidence: 'composer_confirmation' }],
  ] as const)('%s: from opening to published, publishing once', async (platform, receipt) => {
    const job = makeJob(platform);
    Object.assign(job.payload.media[0]!, { size: MEDIA.length, sha256: await sha256Hex(MEDIA) });
    PAGES[platform]();
    onMediaArrival(platform);
    await startPublication(fake.context, job);
    await runToEnd();
    expect(fake.progress.map((report) => [report.status, report.message])).toEqual(REPORTS[platform]);
    expect(fake.progress[fake.progress.length - 1]!.body).toMatchObject(receipt);
    expect(publishClicks).toBe(1);
    // The temporary upload of a native transfer is gone once the publication is confirmed.
    expect(fake.removed).toEqual(platform === 'instagram' || platform === 'facebook' ? [1] : []);
    expect(fake.progress.find((report) => report.status === 'publishing')!.storedPhase).toBe('uncertain');
  });
});

// The same publications with the job, its media and every report going through the development
// planning service, by way of the relay's request function.
describe('a publication per platform, against the development planning service', () => {
  const planning = usePlanningService();

  it.each(['instagram', 'facebook', 'twitter', 'tiktok', 'youtube'] as const)('%s: the service’s queued job ends published', async (platform) => {
    const { device_id, token } = await planning.pairedDevice();
    await fake.context.chrome.storage.local.set({ pairing: { device_id: device_id!, token: token! } });
    const relay = relayFetch(planning.base(), () => ({ pairing: { token: token! } }));
    const worker: WorkerContext = {
      chrome: fake.context.chrome,
      fetch: relay,
      base: planning.base(),
      runner: { runPublication: async () => false, startPublication: async () => undefined, publishingPlatforms: async () => [] },
      runnerEnabled: () => true,
    };
    Object.assign(fake.context, {
      fetch: relay,
      base: planning.base(),
      api: async (path: string, body?: JsonObject) => (await requestDevice(worker, path, body ?? {})) as JsonObject,
    });
    fake.identity = { identity: 'ana', diagnostic: { code: 'ACCOUNT_DETECTED' } };
    const queued = await planning.control('publication', { platform, identity: 'ana', caption: 'Approved caption', media_size: 2048, mime: 'video/mp4' });
    const answer = (await requestDevice(worker, 'poll', { claim_jobs: true, protocol: 2, cleanup_protocol: 1, version: '0.2.25', platforms: [platform] })) as JsonObject;
    expect((answer['publication'] as JsonObject)['id']).toBe(queued['id']);

    PAGES[platform]();
    onMediaArrival(platform);
    await startPublication(fake.context, answer['publication'] as unknown as PublicationJob);
    await runToEnd();
    const { progress, publications } = (await planning.recorded()) as { progress: Array<{ job: string; body: JsonObject }>; publications: JsonObject[] };
    const reports = progress.filter((entry) => entry.job === queued['id']).map((entry) => [entry.body['status'], entry.body['message']]);
    expect(reports).toEqual(REPORTS[platform]);
    expect(publications.find((job) => job['id'] === queued['id'])).toMatchObject({ status: 'published' });
    expect(publishClicks).toBe(1);
    expect(fake.removed).toEqual(platform === 'instagram' || platform === 'facebook' ? [1] : []);
  });
});

