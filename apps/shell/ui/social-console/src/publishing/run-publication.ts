// Advances the stored publication by one step per poll. Every doubt ends the job for a person to
// inspect; the publish click is preceded by storing the "uncertain" phase, so it never repeats.
import type { JsonObject, JsonValue, TabInfo } from '../extension/api';
import { pageViewport } from '../page-functions/page-probes';
import type { PageDiagnostic } from '../page-functions/publication-types';
import {
  type ActivePublication,
  deviceUrl,
  failure,
  inTab,
  MAX_MEDIA_BYTES,
  publicationProgress,
  type PublicationPhase,
  type PublishingContext,
  savePublication,
} from './publication';
import { finishPublication, publicationCall } from './publication-steps';
import { base64Blocks, nativeMediaUpload } from './trusted-input';

const OVERALL_LIMIT = 12 * 60 * 1000;
const PHASE_LIMIT = 4 * 60 * 1000;
const SLICE_BYTES = 262144;
const LIMITED_PHASES: PublicationPhase[] = ['opening', 'composer', 'mediaConfirm', 'prepare', 'ready', 'receipt'];
const MENU_PLATFORMS = ['youtube', 'tiktok'];

/** Makes sure the tab's window can be worked on: restored, loaded, with a viewport. */
export async function ensurePublicationWindow(
  context: PublishingContext,
  publication: ActivePublication,
  tab: TabInfo,
): Promise<'ready' | 'not ready'> {
  const window = await context.chrome.windows.get(tab.windowId);
  publication.windowState = { state: window.state, width: window.width, height: window.height };
  if (window.state === 'minimized') {
    await context.chrome.windows.update(tab.windowId, { state: 'normal' });
    await context.chrome.tabs.update(publication.tabId, { active: true });
    publication.windowRestoreCount = (publication.windowRestoreCount ?? 0) + 1;
  }
  if (tab.status !== 'complete') return 'not ready';
  const viewport = await inTab(context, publication, pageViewport, []);
  if (viewport && viewport.width > 0 && viewport.height > 0) {
    delete publication.zeroViewportSince;
    return 'ready';
  }
  publication.zeroViewportSince ??= context.now();
  if (context.now() - publication.zeroViewportSince > 15000) {
    throw new Error(
      'Chrome did not restore a usable publishing viewport. Keep this browser window open; no publication will be retried automatically.',
    );
  }
  return 'not ready';
}

async function pageDiagnostic(context: PublishingContext, publication: ActivePublication): Promise<PageDiagnostic | null> {
  try {
    return (await publicationCall(context, publication, 'diagnostics')) as unknown as PageDiagnostic;
  } catch {
    return null;
  }
}

/** A diagnostic for the progress report when none was sent in the phase for `every` ms. */
async function dueDiagnostic(
  context: PublishingContext,
  publication: ActivePublication,
  field: 'mediaDiagnosticAt' | 'prepareDiagnosticAt' | 'receiptDiagnosticAt',
  every: number,
): Promise<JsonObject> {
  const last = publication[field];
  if (last !== undefined && context.now() - last < every) return {};
  publication[field] = context.now();
  return { diagnostic: await diagnosticOf(context, publication, publication.phase) };
}

async function diagnosticOf(context: PublishingContext, publication: ActivePublication, phase: string): Promise<JsonObject> {
  const page = await pageDiagnostic(context, publication);
  return { version: context.chrome.runtime.getManifest().version, phase, page: page as unknown as JsonValue };
}

/** Checks the signed-in account; answers whether it matches, after waiting a while for a slow page. */
async function accountMatches(
  context: PublishingContext,
  publication: ActivePublication,
  waitSince: number,
  waitLimit: number,
  menuFlag: 'accountMenuOpened' | 'finalAccountMenuOpened',
  mismatch: (found: string | null) => string,
): Promise<boolean> {
  const { platform, identity } = publication.job.payload;
  const found = await context.inspect(publication.tabId, platform);
  if (found.identity === identity) {
    if (publication[menuFlag]) await context.accountMenu(publication.tabId, platform, 'close');
    return true;
  }
  const stillLoading =
    !found.identity && found.diagnostic.code !== 'LOGIN_OR_VERIFICATION_SCREEN' && context.now() - waitSince < waitLimit;
  if (!stillLoading) throw new Error(mismatch(found.identity));
  if (MENU_PLATFORMS.includes(platform) && publication[menuFlag] === undefined) {
    const answer = await context.accountMenu(publication.tabId, platform, 'open');
    publication[menuFlag] = answer['opened'] === true;
  }
  return false;
}

async function downloadMedia(context: PublishingContext, publication: ActivePublication): Promise<Uint8Array> {
  const { job } = publication;
  const asset = job.payload.media[0]!;
  const response = await context.fetch(deviceUrl(context, `publications/${job.id}/media/${asset.asset_id}`), {
    headers: { 'X-Job-Token': job.claim_token },
    credentials: 'omit',
    redirect: 'error',
    signal: AbortSignal.timeout(120000),
  });
  if (!response.ok) throw new Error('The approved media is no longer available.');
  const bytes = new Uint8Array(await response.arrayBuffer());
  if (bytes.length !== asset.size || bytes.length > MAX_MEDIA_BYTES) throw new Error('Invalid media size.');
  return bytes;
}

/** One step of the phase table; answers false when the publication ended in it. */
async function step(context: PublishingContext, publication: ActivePublication): Promise<boolean | 'unsaved'> {
  const { payload } = publication.job;
  const now = context.now();
  const report = (status: string, message: string, extra?: JsonObject) =>
    publicationProgress(context, publication, status, message, extra);
  switch (publication.phase) {
    case 'opening': {
      publication.identityWaitStarted ??= now;
      const matched = await accountMatches(context, publication, publication.identityWaitStarted, 25000, 'accountMenuOpened', (found) =>
        found
          ? `This tab is signed in as ${found}. Switch to ${payload.identity} before publishing.`
          : 'The active account could not be verified after the page loaded. Open its account menu and reconnect in Tamberlyx Social.',
      );
      if (!matched) return true;
      await publicationCall(context, publication, 'start');
      publication.phase = 'composer';
      await report('preparing', 'Opening the platform composer.');
      return true;
    }
    case 'composer': {
      const result = await publicationCall(context, publication, 'composer');
      await report('preparing', result.ready ? 'Platform composer opened.' : (result.message ?? 'Opening the platform composer.'));
      if (result.ready) publication.phase = payload.media.length > 0 ? 'media' : 'prepare';
      return true;
    }
    case 'media': {
      const begun = await publicationCall(context, publication, 'mediaBegin');
      if (!begun.ready) return 'unsaved';
      await report('uploading', 'Uploading the approved media.');
      const bytes = await downloadMedia(context, publication);
      if (typeof begun.nativeTarget === 'string') {
        publication.phase = 'nativeTransfer';
        await savePublication(context, publication);
        await publicationCall(context, publication, 'nativeBegin', { marker: begun.nativeTarget });
        await nativeMediaUpload(context, publication, bytes, begun.nativeTarget);
        await publicationCall(context, publication, 'nativeComplete');
      } else {
        for (let offset = 0; offset < bytes.length; offset += SLICE_BYTES) {
          await publicationCall(context, publication, 'mediaChunk', base64Blocks(bytes.subarray(offset, offset + SLICE_BYTES)));
        }
        await publicationCall(context, publication, 'mediaEnd');
      }
      await report('preparing', 'File handed to the platform. Checking its preview.', {
        diagnostic: await diagnosticOf(context, publication, 'media'),
      });
      publication.phase = ['instagram', 'facebook', 'tiktok'].includes(payload.platform) ? 'mediaConfirm' : 'prepare';
      return true;
    }
    case 'mediaConfirm': {
      const result = await publicationCall(context, publication, 'mediaStatus');
      const extra = await dueDiagnostic(context, publication, 'mediaDiagnosticAt', 20000);
      await report('preparing', result.accepted ? 'The platform’s media preview is ready.' : (result.message ?? 'Checking the uploaded video.'), extra);
      if (result.accepted) publication.phase = 'prepare';
      return true;
    }
    case 'prepare': {
      const result = await publicationCall(context, publication, 'prepare');
      const extra = await dueDiagnostic(context, publication, 'prepareDiagnosticAt', 20000);
      await report('preparing', result.message ?? 'Preparing the approved caption and media.', extra);
      if (result.ready) {
        await report('ready', 'Post prepared. Checking the active account before publication.');
        publication.phase = 'ready';
      }
      return true;
    }
    case 'ready': {
      const matched = await accountMatches(
        context,
        publication,
        publication.phaseStarted,
        20000,
        'finalAccountMenuOpened',
        () => 'The active account changed or could not be verified before publication.',
      );
      if (!matched) return true;
      // From here on the click may have happened: store that before asking for the permit.
      publication.phase = 'uncertain';
      await savePublication(context, publication);
      const answered = await report('publishing', 'Submitting the approved post.');
      if (answered.status === 'preview_ready') {
        await finishPublication(context, publication, 'preview_ready', String(answered['result'] ?? ''));
        return false;
      }
      if (!answered['permit']) throw new Error('This post was already submitted or its result is uncertain.');
      await publicationCall(context, publication, 'submit', { permit: true });
      publication.phase = 'receipt';
      return true;
    }
    case 'receipt': {
      const result = await publicationCall(context, publication, 'receipt');
      if (result.post_url || result.published === true) {
        const fields: JsonObject = {};
        for (const name of ['post_url', 'evidence', 'published', 'confirmation'] as const) {
          if (result[name] !== undefined) fields[name] = result[name] as JsonValue;
        }
        await finishPublication(context, publication, 'published', 'Publication confirmed.', fields);
        return false;
      }
      const extra = await dueDiagnostic(context, publication, 'receiptDiagnosticAt', 45000);
      const answered = await report('publishing', result.message ?? 'Waiting for the publication link.', extra);
      if (answered.status === 'published') {
        await finishPublication(context, publication, 'published', String(answered['result'] ?? ''));
        return false;
      }
      return true;
    }
    default:
      throw new Error('Publishing was interrupted at submission. Inspect the platform; Maestrel will not click Publish again.');
  }
}

async function failPublication(context: PublishingContext, publication: ActivePublication, error: unknown): Promise<false> {
  const { platform } = publication.job.payload;
  let text = failure(error, 'Browser publishing needs attention.').slice(0, 340);
  const page = (await pageDiagnostic(context, publication)) as (PageDiagnostic & JsonObject) | null;
  if (page) {
    try {
      page['account'] = (await context.inspect(publication.tabId, platform)).diagnostic;
    } catch {
      // Collected as far as it goes.
    }
    if (MENU_PLATFORMS.includes(platform)) {
      try {
        page['accountMenu'] = await context.accountMenu(publication.tabId, platform, 'diagnostics');
      } catch {
        // Collected as far as it goes.
      }
    }
    if (publication.phase === 'composer') text = `${text} Controls: ${page.controls.join(', ')}`.slice(0, 340);
    page['window'] = { ...(publication.windowState ?? {}), restores: publication.windowRestoreCount ?? 0 };
  }
  const version = context.chrome.runtime.getManifest().version;
  const pageValue = page as unknown as JsonValue;
  try {
    await context.chrome.storage.local.set({
      lastDiagnostic: { version, platform, phase: publication.phase, code: 'PUBLISHING_NEEDS_ATTENTION', message: text, pageDiagnostic: pageValue },
    });
    await finishPublication(context, publication, 'needs_attention', text, {
      diagnostic: { version, phase: publication.phase, page: pageValue },
    });
  } catch {
    // The publication stays stored; the next poll ends it again.
  }
  return false;
}

/** Advances the stored publication by one step: true while it is still in progress. */
export async function runPublication(context: PublishingContext): Promise<boolean> {
  const stored = await context.chrome.storage.local.get('activePublication');
  const publication = stored['activePublication'] as unknown as ActivePublication | undefined;
  if (!publication || typeof publication !== 'object') return false;
  try {
    let tab: TabInfo;
    try {
      tab = await context.chrome.tabs.get(publication.tabId);
    } catch {
      throw new Error('The publication window was closed.');
    }
    if (context.now() - publication.started > OVERALL_LIMIT) {
      throw new Error('The platform did not finish within 12 minutes. Inspect the open tab; nothing will be resent automatically.');
    }
    if ((await ensurePublicationWindow(context, publication, tab)) === 'not ready') {
      await savePublication(context, publication);
      return true;
    }
    const phase = publication.phase;
    const outcome = await step(context, publication);
    if (outcome === false) return false;
    if (outcome === 'unsaved') return true;
    if (publication.phase !== phase) publication.phaseStarted = context.now();
    if (context.now() - publication.phaseStarted > PHASE_LIMIT && LIMITED_PHASES.includes(publication.phase)) {
      throw new Error('This platform step needs attention. Inspect the open tab and the post status in Maestrel.');
    }
    await savePublication(context, publication);
    return true;
  } catch (error) {
    return failPublication(context, publication, error);
  }
}
