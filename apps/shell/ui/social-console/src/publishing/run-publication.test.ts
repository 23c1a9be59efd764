import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { JsonObject } from '../extension/api';
import { inPage, loadPage, makeJob, pageRecord, sha256Hex } from '../page-functions/page-fixture';
import type { PublicationJob } from '../page-functions/publication-types';
import { publisher } from '../page-functions/publisher';
import { type ActivePublication, publishingPlatforms, startPublication } from './publication';
import { finishPublication } from './publication-steps';
import { fakePublishing, type FakePublishing } from './publishing-fixture';
import { runPublication } from './run-publication';

const MEDIA = new TextEncoder().encode('approved video bytes');
let fake: FakePublishing;
let job: PublicationJob;
let tweets: number;

// A small X page: the side navigation opens a composer whose Post button shows a receipt.
function xPage() {
  loadPage('https://x.com/home', '<a data-testid="SideNav_NewTweet_Button" id="new">Post</a><a href="https://x.com/ana/status/1">old</a>');
  document.getElementById('new')!.addEventListener('click', () => {
    document.body.insertAdjacentHTML(
      'beforeend',
      '<div role="dialog"><div data-testid="tweetTextarea_0" class="public-DraftEditor-content" contenteditable="true" id="caption">' +
        '<div data-block="true"></div></div><input type="file" accept="video/mp4"><div data-testid="attachments"></div>' +
        '<button data-testid="tweetButton" id="tweet">Post</button></div>',
    );
    const caption = document.getElementById('caption')!;
    caption.addEventListener('paste', (event) => {
      event.preventDefault();
      const text = (event as ClipboardEvent).clipboardData!.getData('text/plain');
      caption.innerHTML = text.split('\n').map((line) => `<div data-block="true">${line}</div>`).join('');
    });
    document.getElementById('tweet')!.addEventListener('click', () => {
      tweets += 1;
      document.body.insertAdjacentHTML(
        'beforeend',
        '<div role="alert">Your post was sent. <a href="https://x.com/ana/status/42?s=20">View</a></div>',
      );
    });
  });
}

beforeEach(async () => {
  tweets = 0;
  fake = fakePublishing(MEDIA);
  job = makeJob('twitter');
  Object.assign(job.payload.media[0]!, { size: MEDIA.length, sha256: await sha256Hex(MEDIA) });
  xPage();
});

async function runToEnd(limit = 20): Promise<number> {
  for (let steps = 1; steps <= limit; steps += 1) {
    if (!(await runPublication(fake.context))) return steps;
    fake.clock.now += 3500;
  }
  throw new Error('the publication did not end');
}

const stored = () => fake.storage.get('activePublication') as unknown as ActivePublication | undefined;
const history = () => (fake.storage.get('publicationHistory') ?? []) as JsonObject[];
const reports = () => fake.progress.map(({ status, message }) => [status, message]);

// A publication stored at a phase, with the page record its earlier phases would have left.
async function storedAt(phase: ActivePublication['phase'], changes: Partial<ActivePublication> = {}) {
  await startPublication(fake.context, job);
  await inPage(publisher, 'start', job, null, true);
  pageRecord()!.clicked = phase === 'receipt';
  await fake.context.chrome.storage.local.set({ activePublication: { ...stored()!, phase, ...changes } as unknown as JsonObject });
}

describe('a full publication on a fixture page', () => {
  it('goes from opening to published with its progress reports in order, clicking Post once', async () => {
    await startPublication(fake.context, job);
    expect(stored()).toMatchObject({ phase: 'opening', tabId: 7, identityAttempts: 0 });
    await runToEnd();
    expect(reports()).toEqual([
      ['preparing', 'Opening the platform composer.'],
      ['preparing', 'Opening the platform composer.'],
      ['preparing', 'Platform composer opened.'],
      ['uploading', 'Uploading the approved media.'],
      ['preparing', 'File handed to the platform. Checking its preview.'],
      ['preparing', 'Preparing the approved caption and media.'],
      ['preparing', 'Preparing the approved caption and media.'],
      ['ready', 'Post prepared. Checking the active account before publication.'],
      ['publishing', 'Submitting the approved post.'],
      ['published', 'Publication confirmed.'],
    ]);
    expect(fake.progress[8]!.storedPhase).toBe('uncertain');
    expect(fake.progress[9]!.body).toMatchObject({ post_url: 'https://x.com/ana/status/42', evidence: 'composer_confirmation' });
    expect(fake.progress[0]!.body).toMatchObject({ claim_token: 'claim-1', payload_sha256: 'sha-job-1', identity: 'account-1' });
    expect(tweets).toBe(1);
    expect(stored()).toBeUndefined();
    expect(history()[0]).toMatchObject({ id: 'job-1', status: 'published', tabId: 7 });
    const file = (document.querySelector('input[type="file"]') as HTMLInputElement).files![0]!;
    expect(await file.text()).toBe('approved video bytes');
  });

  it('finishes a preview-only job at the permit step without clicking', async () => {
    fake.answer = (status) => (status === 'publishing' ? { status: 'preview_ready', result: 'Preview saved.' } : { status });
    await startPublication(fake.context, job);
    await runToEnd();
    expect(reports().slice(-2)).toEqual([
      ['publishing', 'Submitting the approved post.'],
      ['preview_ready', 'Preview saved.'],
    ]);
    expect(tweets).toBe(0);
    expect(history()[0]).toMatchObject({ status: 'preview_ready' });
  });
});

describe('ending a publication that needs attention', () => {
  const lastReport = () => fake.progress[fake.progress.length - 1]!;

  it('never clicks again after a restart found the phase "uncertain"', async () => {
    await storedAt('uncertain');
    expect(await runPublication(fake.context)).toBe(false);
    expect(lastReport()).toMatchObject({
      status: 'needs_attention',
      message: 'Publishing was interrupted at submission. Inspect the platform; Maestrel will not click Publish again.',
    });
    expect(tweets).toBe(0);
    expect(stored()).toBeUndefined();
    expect(fake.storage.get('lastDiagnostic')).toMatchObject({ code: 'PUBLISHING_NEEDS_ATTENTION', phase: 'uncertain', platform: 'twitter' });
  });

  it('ends a job whose permit answer carries no permit, with "uncertain" stored before asking', async () => {
    fake.answer = (status) => ({ status });
    await startPublication(fake.context, job);
    await runToEnd();
    expect(fake.progress.find((report) => report.status === 'publishing')!.storedPhase).toBe('uncertain');
    expect(lastReport()).toMatchObject({ status: 'needs_attention', message: 'This post was already submitted or its result is uncertain.' });
    expect(tweets).toBe(0);
  });

  it.each([
    ['the 12-minute limit', () => storedAt('receipt', { started: fake.clock.now - 12 * 60 * 1000 - 1 }), 'The platform did not finish within 12 minutes. Inspect the open tab; nothing will be resent automatically.'],
    ['the 4-minute phase limit', () => storedAt('receipt', { phaseStarted: fake.clock.now - 4 * 60 * 1000 - 1 }), 'This platform step needs attention. Inspect the open tab and the post status in Maestrel.'],
    ['a closed tab', async () => { await storedAt('receipt'); fake.tab.closed = true; }, 'The publication window was closed.'],
    ['a page on another site', async () => { await storedAt('receipt'); loadPage('https://example.org/', ''); }, 'The publishing tab changed websites.'],
    ['a reloaded page', async () => { await storedAt('receipt'); xPage(); }, 'The page was reloaded during production. Inspect the platform before retrying.'],
  ])('%s', async (_name, arrange, message) => {
    await arrange();
    expect(await runPublication(fake.context)).toBe(false);
    expect(lastReport()).toMatchObject({ status: 'needs_attention', message });
  });

  it('names both accounts when the tab is signed in as another, cut to 340 characters', async () => {
    fake.identity = { identity: `@${'x'.repeat(400)}`, diagnostic: { code: 'ACCOUNT_DETECTED' } };
    await startPublication(fake.context, job);
    expect(await runPublication(fake.context)).toBe(false);
    const { message } = lastReport();
    expect(message).toHaveLength(340);
    expect(message.startsWith('This tab is signed in as @xxx')).toBe(true);
  });

  it('waits for a slow account display, then gives up after 25 seconds', async () => {
    fake.identity = { identity: null, diagnostic: { code: 'ACCOUNT_CONTROL_NOT_FOUND' } };
    await startPublication(fake.context, job);
    expect(await runPublication(fake.context)).toBe(true);
    fake.clock.now += 25001;
    expect(await runPublication(fake.context)).toBe(false);
    expect(lastReport().message).toBe(
      'The active account could not be verified after the page loaded. Open its account menu and reconnect in Tamberlyx Social.',
    );
  });

  it('opens a TikTok account menu once while the account is not shown, and closes it once it matched', async () => {
    const menu: string[] = [];
    fake.context.accountMenu = async (_tab, _platform, action) => {
      menu.push(action);
      return { opened: true };
    };
    fake.identity = { identity: null, diagnostic: { code: 'ACCOUNT_CONTROL_NOT_FOUND' } };
    loadPage('https://www.tiktok.com/tiktokstudio/upload', '<input type="file">');
    await startPublication(fake.context, makeJob('tiktok'));
    expect(await runPublication(fake.context)).toBe(true);
    expect(await runPublication(fake.context)).toBe(true);
    fake.identity = { identity: 'account-1', diagnostic: { code: 'ACCOUNT_DETECTED' } };
    expect(await runPublication(fake.context)).toBe(true);
    expect(menu).toEqual(['open', 'close']);
    expect(stored()).toMatchObject({ phase: 'composer', accountMenuOpened: true });
  });

  it('does not wait for an account behind a sign-in screen', async () => {
    fake.identity = { identity: null, diagnostic: { code: 'LOGIN_OR_VERIFICATION_SCREEN' } };
    await startPublication(fake.context, job);
    expect(await runPublication(fake.context)).toBe(false);
    expect(lastReport().status).toBe('needs_attention');
  });

  it('adds the composer controls to a composer failure and attaches the page diagnostic', async () => {
    loadPage('https://x.com/home', '<button>Create list</button><button>Next</button>');
    await storedAt('composer');
    expect(await runPublication(fake.context)).toBe(true);
    expect(fake.progress[0]).toMatchObject({ status: 'preparing', message: 'Waiting for the platform composer.' });
    fake.clock.now += 5 * 60 * 1000;
    expect(await runPublication(fake.context)).toBe(false);
    expect(lastReport().message).toBe(
      'This platform step needs attention. Inspect the open tab and the post status in Maestrel. Controls: Create list, Next',
    );
    expect(lastReport().body['diagnostic']).toMatchObject({
      version: '0.2.25',
      phase: 'composer',
      page: { controls: ['Create list', 'Next'], account: { code: 'ACCOUNT_DETECTED' }, window: { state: 'normal', restores: 0 } },
    });
  });
});

describe('the window of the publication', () => {
  it('restores a minimised window and waits for a usable viewport, for at most 15 seconds', async () => {
    await storedAt('composer');
    fake.window.state = 'minimized';
    fake.tab.status = 'loading';
    expect(await runPublication(fake.context)).toBe(true);
    expect(fake.window.state).toBe('normal');
    expect(stored()).toMatchObject({ windowRestoreCount: 1, windowState: { state: 'minimized', width: 1200, height: 900 } });
    expect(fake.progress).toEqual([]);
  });

  it('ends the job when the viewport stays empty for more than 15 seconds', async () => {
    await storedAt('receipt');
    vi.stubGlobal('innerWidth', 0);
    try {
      expect(await runPublication(fake.context)).toBe(true);
      fake.clock.now += 15000;
      expect(await runPublication(fake.context)).toBe(true);
      fake.clock.now += 1;
      expect(await runPublication(fake.context)).toBe(false);
    } finally {
      vi.unstubAllGlobals();
    }
    expect(fake.progress.map((report) => report.message)).toEqual([
      'Chrome did not restore a usable publishing viewport. Keep this browser window open; no publication will be retried automatically.',
    ]);
  });
});

describe('finishing', () => {
  it('keeps 50 history entries and moves a re-reported job to the front', async () => {
    const older = Array.from({ length: 50 }, (_, i) => ({ id: i === 10 ? 'job-1' : `old-${i}`, status: 'published' }));
    fake.storage.set('publicationHistory', older);
    const publication = await startPublication(fake.context, job);
    await finishPublication(fake.context, publication, 'needs_attention', 'Stopped.');
    const ids = history().map((entry) => entry['id']);
    expect(ids).toHaveLength(50);
    expect(ids[0]).toBe('job-1');
    expect(ids.filter((id) => id === 'job-1')).toHaveLength(1);
    expect(ids[49]).toBe('old-49');
  });

  it.each([
    ['published', 1],
    ['needs_attention', 0],
  ])('after "%s" removes the temporary upload %i time(s)', async (status, removals) => {
    const name = 'Tamberlyx Social/Temporary Uploads/0f8fad5b-d9cb-469f-a165-70867728950e.mp4';
    fake.downloads.set(3, { id: 3, filename: `C:\\Users\\me\\Downloads\\${name.replace(/\//g, '\\')}`, byExtensionId: 'tamberlyx-native-social', state: 'complete' });
    const publication = await startPublication(fake.context, job);
    Object.assign(publication, { nativeDownloadId: 3, nativeDownloadName: name });
    await finishPublication(fake.context, publication, status, 'Done.');
    expect(fake.removed).toHaveLength(removals);
  });

  it('publishes to no platform without the publishing permissions', async () => {
    expect(await publishingPlatforms(fake.context)).toEqual([]);
    fake.permissions = true;
    expect(await publishingPlatforms(fake.context)).toEqual(['instagram', 'facebook', 'twitter', 'tiktok', 'youtube']);
  });
});
