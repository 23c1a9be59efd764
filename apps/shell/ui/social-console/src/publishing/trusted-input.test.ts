import { beforeEach, describe, expect, it } from 'vitest';
import { inPage, loadPage, makeJob, sha256Hex } from '../page-functions/page-fixture';
import type { Platform } from '../page-functions/publication-types';
import { publisher } from '../page-functions/publisher';
import { type ActivePublication, startPublication } from './publication';
import { fakePublishing, type FakePublishing } from './publishing-fixture';
import { base64Blocks, nativeCaptionInsert, nativeMediaUpload, nativeNextClick } from './trusted-input';

const MEDIA = new TextEncoder().encode('approved photo bytes');
const MARKER = '0f8fad5b-d9cb-469f-a165-70867728950e';
let fake: FakePublishing;

async function publicationOn(platform: Platform, html: string, changes: Record<string, unknown> = {}): Promise<ActivePublication> {
  loadPage(`https://www.${platform}.com/`, html);
  const job = makeJob(platform, changes);
  Object.assign(job.payload.media[0]!, { mime: 'image/png', name: 'photo.png', size: MEDIA.length, sha256: await sha256Hex(MEDIA) });
  await inPage(publisher, 'start', job, null, true);
  return startPublication(fake.context, job);
}

beforeEach(() => {
  fake = fakePublishing(MEDIA);
  fake.permissions = true;
});

describe('base64 in blocks', () => {
  it('joins blocks into one valid text', () => {
    const bytes = Uint8Array.from({ length: 24576 * 2 + 5 }, (_, i) => i % 251);
    const text = base64Blocks(bytes);
    expect(text).toBe(btoa(String.fromCharCode(...bytes)));
  });
});

describe('native media upload', () => {
  const facebookDialog = `<div role="dialog"><div role="button">Next</div><input type="file" id="field" data-tamberlyx-native-upload="${MARKER}"></div>`;
  const instagramDialog =
    `<div role="dialog" data-rect="0,0,800,600"><button id="select" data-rect="100,200,200,40" data-tamberlyx-native-select="${MARKER}">Select from computer</button>` +
    `<input type="file" id="field" data-tamberlyx-native-upload="${MARKER}"></div>`;

  it('writes a temporary upload and hands the local file to the marked Facebook field', async () => {
    const publication = await publicationOn('facebook', facebookDialog);
    await nativeMediaUpload(fake.context, publication, MEDIA, MARKER);
    expect(publication.nativeDownloadName).toMatch(/^Tamberlyx Social\/Temporary Uploads\/[0-9a-f-]{36}\.png$/);
    const upload = fake.downloads.get(publication.nativeDownloadId!)!;
    expect(upload['url']).toBe(`data:image/png;base64,${btoa('approved photo bytes')}`);
    expect(fake.fileSet).toEqual({ files: [upload.filename], node: document.getElementById('field') });
    expect(fake.storage.get('activePublication')).toMatchObject({ nativeDownloadId: publication.nativeDownloadId });
  });

  it('clicks Instagram’s chooser with trusted input and fills the chooser it opened', async () => {
    const publication = await publicationOn('instagram', instagramDialog);
    await nativeMediaUpload(fake.context, publication, MEDIA, MARKER);
    expect(fake.mouseHits).toEqual([document.getElementById('select')]);
    expect(fake.fileSet?.node).toBe(document.getElementById('field'));
    expect(fake.commands.filter((c) => c.method === 'Page.setInterceptFileChooserDialog').map((c) => c.params)).toEqual([
      { enabled: true },
      { enabled: false },
    ]);
  });

  it.each([
    ['opens another field', () => (fake.chooserOpens = 'other'), 'Instagram opened a different upload field.'],
    ['opens nothing', () => {
      fake.chooserOpens = false;
      fake.expireLongWaits = true;
    }, 'Instagram did not open its native file chooser.'],
  ])('refuses an Instagram chooser that %s', async (_name, arrange, text) => {
    const publication = await publicationOn('instagram', instagramDialog);
    arrange();
    await expect(nativeMediaUpload(fake.context, publication, MEDIA, MARKER)).rejects.toThrow(text);
    expect(fake.fileSet).toBeNull();
    expect(fake.context.chrome.debugger.onEvent.size).toBe(0);
  });

  it.each([
    ['bytes one short', (p: ActivePublication) => [MEDIA.slice(1), MARKER, p], 'Invalid native upload.'],
    ['a marker of the wrong shape', (p: ActivePublication) => [MEDIA, MARKER.toUpperCase(), p], 'Invalid native upload.'],
    ['other bytes of the same size', (p: ActivePublication) => [new TextEncoder().encode('approved photo bytez'), MARKER, p], 'The approved media integrity check failed.'],
    ['a media type it cannot name', (p: ActivePublication) => {
      p.job.payload.media[0]!.mime = 'video/quicktime';
      return [MEDIA, MARKER, p];
    }, 'Unsupported native upload media type.'],
    ['no permissions', (p: ActivePublication) => {
      fake.permissions = false;
      return [MEDIA, MARKER, p];
    }, 'Reload the updated companion and accept its native upload permissions.'],
    ['an interrupted download', (p: ActivePublication) => {
      fake.downloadState = { state: 'interrupted' };
      return [MEDIA, MARKER, p];
    }, 'Chrome interrupted the approved media download.'],
    ['a download flagged as dangerous', (p: ActivePublication) => {
      fake.downloadState = { danger: 'file' };
      return [MEDIA, MARKER, p];
    }, 'Chrome has not cleared the approved media download.'],
    ['a download that never finishes', (p: ActivePublication) => {
      fake.downloadState = { state: 'in_progress' };
      return [MEDIA, MARKER, p];
    }, 'The approved media download did not finish.'],
    ['a field that lost its marker', (p: ActivePublication) => {
      document.getElementById('field')!.removeAttribute('data-tamberlyx-native-upload');
      return [MEDIA, MARKER, p];
    }, 'The native upload field changed.'],
    ['another signed-in account', (p: ActivePublication) => {
      fake.identity = { identity: 'someone-else', diagnostic: { code: 'ACCOUNT_DETECTED' } };
      return [MEDIA, MARKER, p];
    }, 'The upload account changed.'],
  ] as const)('refuses %s', async (_name, arrange, text) => {
    const publication = await publicationOn('facebook', facebookDialog);
    const [bytes, marker] = arrange(publication);
    await expect(nativeMediaUpload(fake.context, publication, bytes as Uint8Array, marker as string)).rejects.toThrow(text);
    expect(fake.fileSet).toBeNull();
  });

  it('refuses a platform without native upload', async () => {
    const publication = await publicationOn('tiktok', '');
    await expect(nativeMediaUpload(fake.context, publication, MEDIA, MARKER)).rejects.toThrow('Invalid native upload.');
  });
});

describe('native caption entry', () => {
  const editor = `<div role="dialog"><div contenteditable="true" role="textbox" id="caption" data-tamberlyx-native-caption="${MARKER}">old</div></div>`;

  it('selects all and types each line, with Shift+Enter between lines', async () => {
    const publication = await publicationOn('instagram', editor, { caption: 'First line\n\nThird line' });
    await nativeCaptionInsert(fake.context, publication, MARKER);
    expect(document.getElementById('caption')!.textContent).toBe('First line\n\nThird line');
    const keys = fake.commands
      .filter((c) => c.method.startsWith('Input.'))
      .map((c) => (c.method === 'Input.insertText' ? `text:${String(c.params!['text'])}` : `${String(c.params!['type'])}:${String(c.params!['key'])}:${String(c.params!['modifiers'])}`));
    expect(keys).toEqual([
      'keyDown:a:2',
      'keyUp:a:2',
      'text:First line',
      'keyDown:Enter:8',
      'keyUp:Enter:8',
      'keyDown:Enter:8',
      'keyUp:Enter:8',
      'text:Third line',
    ]);
  });

  it.each([
    ['a caption over 5,000 characters', { caption: 'x'.repeat(5001) }, () => {}, 'Invalid native caption.'],
    ['another website', {}, () => loadPage('https://www.instagram.example/', editor), 'The caption destination changed.'],
    ['an editor without the marker', {}, () => document.getElementById('caption')!.removeAttribute('data-tamberlyx-native-caption'), 'The caption editor changed.'],
  ])('refuses %s', async (_name, changes, arrange, text) => {
    const publication = await publicationOn('instagram', editor, changes);
    arrange();
    await expect(nativeCaptionInsert(fake.context, publication, MARKER)).rejects.toThrow(text);
    expect(fake.commands.some((c) => c.method === 'Input.insertText')).toBe(false);
  });
});

describe('native Next press', () => {
  const next = `<div role="dialog"><div role="button" tabindex="0" id="next" data-rect="100,500,120,40" data-tamberlyx-native-next="${MARKER}">Next</div></div>`;

  it('focuses the control, presses Enter and finds the trusted key delivered', async () => {
    const publication = await publicationOn('facebook', next);
    await nativeNextClick(fake.context, publication, MARKER);
    expect(document.getElementById('next')!.getAttribute('data-tamberlyx-native-keynext')).toBe(MARKER);
    expect(document.activeElement).toBe(document.getElementById('next'));
  });

  it('fails when the Enter key never reaches the control as trusted input', async () => {
    fake.trustedKeys = false;
    const publication = await publicationOn('facebook', next);
    await expect(nativeNextClick(fake.context, publication, MARKER)).rejects.toThrow('The Next control did not receive its native Enter key.');
  });

  it('refuses another account before touching the page', async () => {
    fake.identity = { identity: 'someone-else', diagnostic: { code: 'ACCOUNT_DETECTED' } };
    const publication = await publicationOn('facebook', next);
    await expect(nativeNextClick(fake.context, publication, MARKER)).rejects.toThrow('The Facebook destination changed.');
    expect(fake.commands).toEqual([]);
  });
});
