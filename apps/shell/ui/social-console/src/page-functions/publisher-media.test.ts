import { beforeEach, describe, expect, it } from 'vitest';
import { inPage, loadPage, makeJob, pageRecord, PLATFORM_URLS, sha256Hex } from './page-fixture';
import type { Platform, PublicationJob, PublisherExtra } from './publication-types';
import { publisher } from './publisher';

const BYTES = new TextEncoder().encode('abcdef');
const base64 = (bytes: Uint8Array) => btoa(String.fromCharCode(...bytes));
let job: Record<Platform, PublicationJob>;

beforeEach(async () => {
  const sha256 = await sha256Hex(BYTES);
  const withMedia = (platform: Platform) => {
    const made = makeJob(platform);
    made.payload.media[0]!.sha256 = sha256;
    return made;
  };
  job = {
    instagram: withMedia('instagram'),
    facebook: withMedia('facebook'),
    twitter: withMedia('twitter'),
    tiktok: withMedia('tiktok'),
    youtube: withMedia('youtube'),
  };
});

function call(platform: Platform, operation: string, extra: PublisherExtra = null) {
  return inPage(publisher, operation, job[platform], extra, true);
}

async function started(platform: Platform, html: string) {
  loadPage(PLATFORM_URLS[platform], html);
  expect(await call(platform, 'start')).toEqual({ started: true });
}

const UPLOAD_LABELS = ['Select from computer', 'Vom Computer auswählen', 'Vom Computer aus auswählen', 'Dateien auswählen'];
const instagramDialog = (label: string, accept = 'image/jpeg,image/png,video/mp4,video/quicktime') =>
  `<div role="dialog"><h2>Create new post</h2><button id="select">${label}</button><input type="file" id="field" accept="${accept}"></div>`;

describe('"mediaBegin" for native transfer', () => {
  it.each(UPLOAD_LABELS)('marks the Instagram field and its "%s" control with one fresh marker', async (label) => {
    await started('instagram', instagramDialog(label));
    const result = await call('instagram', 'mediaBegin');
    expect(result).toEqual({ ready: true, nativeTarget: expect.stringMatching(/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/) });
    const marker = (result as { nativeTarget: string }).nativeTarget;
    expect(document.getElementById('field')!.getAttribute('data-tamberlyx-native-upload')).toBe(marker);
    expect(document.getElementById('select')!.getAttribute('data-tamberlyx-native-select')).toBe(marker);
    expect(pageRecord()).toMatchObject({ transferMode: 'native_file', nativeMarker: marker });
  });

  it.each([
    ['two qualifying dialogs mean no panel', instagramDialog('Next') + instagramDialog('Weiter'), 'The active upload window is unavailable. No file was transferred.'],
    ['a field for images only does not take a video', instagramDialog('Select from computer', 'image/jpeg,image/png'), 'A unique media upload field was not found inside the active composer.'],
    [
      'two qualifying fields are ambiguous',
      '<div role="dialog"><button>Select from computer</button><input type="file" accept=".mp4"><input type="file" accept="video/*"></div>',
      'A unique media upload field was not found inside the active composer.',
    ],
    ['no chooser control', '<div role="dialog"><textarea></textarea><input type="file"></div>', 'Instagram’s Select from computer control is unavailable.'],
  ])('Instagram: %s', async (_name, html, text) => {
    await started('instagram', html);
    expect(await call('instagram', 'mediaBegin')).toEqual({ publicationError: text });
    expect(document.querySelector('[data-tamberlyx-native-upload],[data-tamberlyx-native-select]')).toBeNull();
  });

  it('runs the native handover once: begin with the marker, complete, and never begin again', async () => {
    await started('facebook', '<div role="dialog"><div role="button">Next</div><input type="file" id="field" accept="video/*"></div>');
    const { nativeTarget } = (await call('facebook', 'mediaBegin')) as { nativeTarget: string };
    expect(document.querySelector('[data-tamberlyx-native-select]')).toBeNull();
    expect(await call('facebook', 'nativeComplete')).toEqual({ publicationError: 'Native media selection was not started.' });
    const changed = { publicationError: 'The native upload field changed.' };
    expect(await call('facebook', 'nativeBegin', { marker: 'NOT-A-MARKER' })).toEqual(changed);
    expect(await call('facebook', 'nativeBegin', { marker: crypto.randomUUID() })).toEqual(changed);
    expect(await call('facebook', 'nativeBegin', { marker: nativeTarget })).toEqual({ ready: true });
    expect(await call('facebook', 'nativeBegin', { marker: nativeTarget })).toEqual(changed);
    expect(await call('facebook', 'mediaBegin')).toEqual({
      publicationError: 'Native media selection was already started. Inspect the composer before retrying.',
    });
    expect(await call('facebook', 'nativeComplete')).toEqual({ transferred: true });
    expect(document.getElementById('field')!.hasAttribute('data-tamberlyx-native-upload')).toBe(false);
    expect(pageRecord()).toMatchObject({ uploaded: false, transferredAt: expect.any(Number) });
  });

  it('refuses a field whose marker was replaced by the page', async () => {
    await started('facebook', '<div role="dialog"><div role="button">Next</div><input type="file" id="field"></div>');
    const { nativeTarget } = (await call('facebook', 'mediaBegin')) as { nativeTarget: string };
    document.getElementById('field')!.replaceWith(Object.assign(document.createElement('input'), { type: 'file' }));
    expect(await call('facebook', 'nativeBegin', { marker: nativeTarget })).toEqual({ publicationError: 'The native upload field changed.' });
  });
});

describe('media transfer in chunks', () => {
  it.each([
    ['twitter', true],
    ['youtube', true],
  ] as const)('%s: sets the field’s files and reports acceptance %s', async (platform, accepted) => {
    await started(platform, '<input type="file" id="field" accept="video/mp4,image/*"><input type="file" disabled>');
    const events: string[] = [];
    const field = document.getElementById('field') as HTMLInputElement;
    field.addEventListener('input', () => events.push('input'));
    field.addEventListener('change', () => events.push('change'));
    expect(await call(platform, 'mediaBegin')).toEqual({ ready: true });
    expect(await call(platform, 'mediaChunk', base64(BYTES.slice(0, 4)))).toEqual({ bytes: 4 });
    expect(await call(platform, 'mediaChunk', base64(BYTES.slice(4)))).toEqual({ bytes: 6 });
    expect(await call(platform, 'mediaEnd')).toEqual({ transferred: true, accepted });
    expect(events).toEqual(['input', 'change']);
    const file = field.files![0]!;
    expect([file.name, file.type, file.size]).toEqual(['clip.mp4', 'video/mp4', 6]);
    expect(await file.text()).toBe('abcdef');
    expect(await call(platform, 'mediaChunk', base64(BYTES))).toEqual({ publicationError: 'Invalid media transfer.' });
    expect(await call(platform, 'mediaEnd')).toEqual({ publicationError: 'Media upload interrupted.' });
    expect(events).toEqual(['input', 'change']);
  });

  it.each([
    ['Select video', 'select'],
    ['Video auswählen', 'select'],
    ['', 'container'],
  ])('TikTok drops the file on its "%s" control (%s), not yet accepted', async (label, target) => {
    await started(
      'tiktok',
      `<div data-e2e="select_video_container" id="container"><input type="file" hidden>${label ? `<button id="select">${label}</button>` : ''}</div>`,
    );
    const drops: { type: string; target: string; name: string | undefined; x: number }[] = [];
    for (const type of ['dragenter', 'dragover', 'drop']) {
      document.addEventListener(type, (event) => {
        const drag = event as DragEvent;
        drops.push({ type, target: (event.target as Element).id, name: drag.dataTransfer?.files[0]?.name, x: drag.clientX });
      });
    }
    expect(await call('tiktok', 'mediaBegin')).toEqual({ ready: true });
    await call('tiktok', 'mediaChunk', base64(BYTES));
    expect(await call('tiktok', 'mediaEnd')).toEqual({ transferred: true, accepted: false });
    expect(drops).toEqual(['dragenter', 'dragover', 'drop'].map((type) => ({ type, target, name: 'clip.mp4', x: 110 })));
  });

  it('refuses a chunk one byte past the approved size, chunks that are not text, and text over the limit', async () => {
    await started('twitter', '<input type="file">');
    expect(await call('twitter', 'mediaChunk', base64(BYTES))).toEqual({ publicationError: 'Invalid media transfer.' });
    await call('twitter', 'mediaBegin');
    expect(await call('twitter', 'mediaChunk', { marker: 'x' })).toEqual({ publicationError: 'Invalid media transfer.' });
    expect(await call('twitter', 'mediaChunk', 'A'.repeat(750004))).toEqual({ publicationError: 'Invalid media transfer.' });
    expect(await call('twitter', 'mediaChunk', '%%%')).toEqual({ publicationError: 'Invalid media transfer.' });
    expect(await call('twitter', 'mediaChunk', base64(BYTES.slice(0, 5)))).toEqual({ bytes: 5 });
    expect(await call('twitter', 'mediaChunk', base64(new Uint8Array([1, 2])))).toEqual({
      publicationError: 'The media exceeds its approved size.',
    });
  });

  it.each([
    ['a short transfer', (bytes: Uint8Array) => bytes.slice(0, 5), () => {}, 'Media upload interrupted.'],
    ['a field that left the page', (bytes: Uint8Array) => bytes, () => document.getElementById('field')!.remove(), 'Media upload interrupted.'],
    ['other bytes of the same size', () => new TextEncoder().encode('abcdeX'), () => {}, 'The media integrity check failed.'],
  ])('"mediaEnd" refuses %s and hands nothing over', async (_name, bytes, change, text) => {
    await started('youtube', '<input type="file" id="field">');
    await call('youtube', 'mediaBegin');
    await call('youtube', 'mediaChunk', base64(bytes(BYTES)));
    change();
    expect(await call('youtube', 'mediaEnd')).toEqual({ publicationError: text });
    expect((document.getElementById('field') as HTMLInputElement | null)?.files?.length ?? 0).toBe(0);
  });

  it('asks for a unique field outside Instagram and Facebook', async () => {
    await started('youtube', '<input type="file"><input type="file" accept="video/*">');
    expect(await call('youtube', 'mediaBegin')).toEqual({
      publicationError: 'A unique media upload field was not found. Leave the tab open for review.',
    });
  });
});

describe('"mediaStatus"', () => {
  async function handedOver(platform: Platform, html: string, secondsAgo = 0) {
    await started(platform, html);
    Object.assign(pageRecord()!, { transferredAt: Date.now() - secondsAgo * 1000, uploaded: false });
  }

  it('needs a handover first', async () => {
    await started('tiktok', '');
    expect(await call('tiktok', 'mediaStatus')).toEqual({ publicationError: 'No media handoff was made.' });
  });

  it.each([
    ['TikTok with its details form', 'tiktok', '<div contenteditable="true" role="textbox"></div>', 0, { accepted: true }],
    [
      'TikTok still asking for a video',
      'tiktok',
      '<div data-e2e="select_video_container"><button>Select video</button></div>',
      10,
      { waiting: true, message: 'Waiting for TikTok’s video preview and details.' },
    ],
    [
      'TikTok asking for a video after 30 s',
      'tiktok',
      '<div data-e2e="select_video_container"><button>Video auswählen</button></div>',
      31,
      { publicationError: 'TikTok still shows Select video. The video has not been accepted.' },
    ],
    ['Facebook with a removal control', 'facebook', '<div role="dialog"><div role="button">Next</div><div role="button" aria-label="Video entfernen"></div></div>', 0, { accepted: true }],
    ['Facebook with a blob preview', 'facebook', '<div role="dialog"><div role="button">Weiter</div><img src="blob:https://www.facebook.com/1"></div>', 0, { accepted: true }],
    ['Facebook without a preview', 'facebook', '<div role="dialog"><div role="button">Next</div></div>', 0, { waiting: true, message: 'Waiting for Facebook’s media preview.' }],
    ['Instagram at its crop screen', 'instagram', '<div role="dialog"><canvas></canvas><div role="button">Weiter</div></div>', 0, { accepted: true }],
    [
      'Instagram still showing its chooser',
      'instagram',
      '<div role="dialog"><span>Drag photos and videos here</span><button>Select from computer</button><input type="file"></div>',
      60,
      { waiting: true, message: 'Waiting for Instagram to accept the video.' },
    ],
    [
      'Instagram still showing its chooser after 120 s',
      'instagram',
      '<div role="dialog"><span>Ziehe Fotos und Videos hierher</span><button>Vom Computer auswählen</button><input type="file"></div>',
      121,
      { publicationError: 'Instagram still shows Select from computer. The video has not been accepted.' },
    ],
    [
      'Instagram uploading slowly after 120 s',
      'instagram',
      '<div role="dialog"><span>Drag photos and videos here</span><button>Select from computer</button><div role="progressbar" aria-valuenow="40"></div></div>',
      121,
      { waiting: true, message: 'Waiting for Instagram to accept the video.' },
    ],
    ['Instagram between screens', 'instagram', '<div role="dialog"><h2>Crop</h2><input type="file"></div>', 0, { waiting: true, message: 'Waiting for Instagram’s video preview.' }],
  ] as const)('%s', async (_name, platform, html, secondsAgo, result) => {
    await handedOver(platform, html, secondsAgo);
    expect(await call(platform, 'mediaStatus')).toEqual(result);
    expect(pageRecord()!.uploaded).toBe('accepted' in result);
  });

  it('continues Instagram’s Reels notice', async () => {
    await handedOver(
      'instagram',
      '<div role="dialog"><span>Drag photos and videos here</span><button>Select from computer</button></div>' +
        '<div role="dialog" aria-label="notice"><p>Video posts are now shared as reels</p><button id="ok">OK</button></div>',
    );
    let clicked = false;
    document.getElementById('ok')!.addEventListener('click', () => (clicked = true));
    expect(await call('instagram', 'mediaStatus')).toEqual({ waiting: true, message: 'Continuing Instagram’s Reels setup.' });
    expect(clicked).toBe(true);
  });
});
