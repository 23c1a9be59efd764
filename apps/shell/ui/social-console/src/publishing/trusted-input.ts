// Steps the platforms only accept as real user input: choosing the media file, typing the caption and
// pressing Next, done through page automation in the publication's tab.
import type { DebuggerTarget, JsonObject, JsonValue } from '../extension/api';
import { controlPoint } from '../page-functions/control-points';
import { nextFocus } from '../page-functions/next-focus';
import { nextEvidence, settleFrames } from '../page-functions/page-probes';
import type { NativePurpose } from '../page-functions/publication-types';
import {
  type ActivePublication,
  inTab,
  MAX_MEDIA_BYTES,
  type PublishingContext,
  savePublication,
  WWW_ORIGINS,
} from './publication';

const MARKER = /^[0-9a-f-]{36}$/;
const UPLOAD_FOLDER = 'Tamberlyx Social/Temporary Uploads/';
const UPLOAD_NAME = /^Tamberlyx Social\/Temporary Uploads\/[0-9a-f-]{36}\.(?:mp4|png|jpg)$/;
const EXTENSIONS: Record<string, string> = { 'video/mp4': 'mp4', 'image/png': 'png', 'image/jpeg': 'jpg' };
const SAFE_DANGER = ['safe', 'accepted', 'deepScannedSafe'];
const BASE64_BLOCK = 24576;

type Point = { x: number; y: number };

const target = (publication: ActivePublication): DebuggerTarget => ({ tabId: publication.tabId });

async function send(context: PublishingContext, publication: ActivePublication, method: string, params: JsonObject = {}) {
  return context.chrome.debugger.sendCommand(target(publication), method, params);
}

/** Attaches page automation for the work and always detaches afterwards. */
async function attached<T>(context: PublishingContext, publication: ActivePublication, work: () => Promise<T>): Promise<T> {
  await context.chrome.debugger.attach(target(publication), '1.3');
  try {
    return await work();
  } finally {
    await context.chrome.debugger.detach(target(publication)).catch(() => undefined);
  }
}

async function queryOne(context: PublishingContext, publication: ActivePublication, selector: string): Promise<number | null> {
  const documentNode = (await send(context, publication, 'DOM.getDocument')) as { root?: { nodeId?: number } } | null;
  const rootId = documentNode?.root?.nodeId;
  if (typeof rootId !== 'number') return null;
  const found = (await send(context, publication, 'DOM.querySelectorAll', { nodeId: rootId, selector })) as { nodeIds?: number[] } | null;
  const ids = found?.nodeIds ?? [];
  return ids.length === 1 ? ids[0]! : null;
}

async function onPlatformOrigin(context: PublishingContext, publication: ActivePublication): Promise<boolean> {
  const tab = await context.chrome.tabs.get(publication.tabId);
  try {
    return new URL(tab.url).origin === WWW_ORIGINS[publication.job.payload.platform];
  } catch {
    return false;
  }
}

async function approvedAccount(context: PublishingContext, publication: ActivePublication): Promise<boolean> {
  const found = await context.inspect(publication.tabId, publication.job.payload.platform);
  return found.identity === publication.job.payload.identity;
}

async function settle(context: PublishingContext, publication: ActivePublication) {
  await inTab(context, publication, settleFrames, []);
}

export async function sha256Hex(bytes: Uint8Array): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes as BufferSource));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

/** Base64 in whole 3-byte groups per block, so the joined blocks are one valid text. */
export function base64Blocks(bytes: Uint8Array): string {
  let text = '';
  for (let offset = 0; offset < bytes.length; offset += BASE64_BLOCK) {
    text += btoa(String.fromCharCode(...bytes.subarray(offset, offset + BASE64_BLOCK)));
  }
  return text;
}

async function downloadedFile(context: PublishingContext, id: number, size: number): Promise<string> {
  const deadline = context.now() + 90000;
  while (context.now() < deadline) {
    const [item] = await context.chrome.downloads.search({ id });
    if (!item || item['byExtensionId'] !== context.chrome.runtime.id) throw new Error('The approved media download is unavailable.');
    if (item['state'] === 'interrupted') throw new Error('Chrome interrupted the approved media download.');
    if (item['state'] === 'complete') {
      if (item['fileSize'] !== size || item['exists'] !== true || !SAFE_DANGER.includes(String(item['danger']))) {
        throw new Error('Chrome has not cleared the approved media download.');
      }
      return item.filename;
    }
    await context.sleep(500);
  }
  throw new Error('The approved media download did not finish.');
}

export async function nativeMediaUpload(
  context: PublishingContext,
  publication: ActivePublication,
  bytes: Uint8Array,
  marker: string,
): Promise<void> {
  const { platform, media } = publication.job.payload;
  const asset = media[0];
  if (
    (platform !== 'instagram' && platform !== 'facebook') ||
    !MARKER.test(marker) ||
    !asset ||
    bytes.length !== asset.size ||
    bytes.length > MAX_MEDIA_BYTES
  ) {
    throw new Error('Invalid native upload.');
  }
  if ((await sha256Hex(bytes)) !== asset.sha256) throw new Error('The approved media integrity check failed.');
  if (!(await context.chrome.permissions.contains({ permissions: ['debugger', 'downloads'] }))) {
    throw new Error('Reload the updated companion and accept its native upload permissions.');
  }
  const extension = EXTENSIONS[asset.mime];
  if (!extension) throw new Error('Unsupported native upload media type.');
  const name = `${UPLOAD_FOLDER}${crypto.randomUUID().toLowerCase()}.${extension}`;
  publication.nativeDownloadName = name;
  const id = await context.chrome.downloads.download({ filename: name, url: `data:${asset.mime};base64,${base64Blocks(bytes)}` });
  publication.nativeDownloadId = id;
  await savePublication(context, publication);
  const file = await downloadedFile(context, id, asset.size);
  if (!(await onPlatformOrigin(context, publication))) throw new Error('The upload tab changed websites.');
  if (!(await approvedAccount(context, publication))) throw new Error('The upload account changed.');
  await attached(context, publication, async () => {
    if (!(await onPlatformOrigin(context, publication))) throw new Error('The upload tab changed websites.');
    const nodeId = await queryOne(
      context,
      publication,
      `[role="dialog"] input[type="file"][data-tamberlyx-native-upload="${marker}"]`,
    );
    if (nodeId === null) throw new Error('The native upload field changed.');
    if (platform === 'instagram') await instagramChooserUpload(context, publication, nodeId, marker, file);
    else await send(context, publication, 'DOM.setFileInputFiles', { files: [file], nodeId });
  });
}

export async function instagramChooserUpload(
  context: PublishingContext,
  publication: ActivePublication,
  nodeId: number,
  marker: string,
  file: string,
): Promise<void> {
  const described = (await send(context, publication, 'DOM.describeNode', { nodeId })) as { node?: { backendNodeId?: number } } | null;
  const backendNodeId = described?.node?.backendNodeId;
  let settled = false;
  let listener: ((source: DebuggerTarget, method: string, params: JsonValue) => void) | null = null;
  const opened = new Promise<{ backendNodeId?: number }>((resolve, reject) => {
    listener = (source, method, params) => {
      if (source.tabId !== publication.tabId || method !== 'Page.fileChooserOpened') return;
      settled = true;
      resolve((params ?? {}) as { backendNodeId?: number });
    };
    context.chrome.debugger.onEvent.addListener(listener);
    void context.sleep(10000).then(() => {
      if (!settled) reject(new Error('Instagram did not open its native file chooser.'));
    });
  });
  opened.catch(() => undefined);
  try {
    await send(context, publication, 'Page.enable');
    await send(context, publication, 'Page.setInterceptFileChooserDialog', { enabled: true });
    await nativeMouseClick(context, publication, await nativePointFor(context, publication, marker, 'chooser'));
    const chooser = await opened;
    if (typeof backendNodeId !== 'number' || chooser.backendNodeId !== backendNodeId) {
      throw new Error('Instagram opened a different upload field.');
    }
    await send(context, publication, 'DOM.setFileInputFiles', { files: [file], backendNodeId });
  } finally {
    settled = true;
    if (listener) context.chrome.debugger.onEvent.removeListener(listener);
    await send(context, publication, 'Page.setInterceptFileChooserDialog', { enabled: false }).catch(() => undefined);
  }
}

/** Removes the temporary upload after a confirmed publication; anything unexpected leaves it alone. */
export async function cleanupNativeUpload(context: PublishingContext, publication: ActivePublication): Promise<void> {
  const id = publication.nativeDownloadId;
  const name = publication.nativeDownloadName;
  if (!Number.isInteger(id) || typeof name !== 'string' || !UPLOAD_NAME.test(name)) return;
  try {
    const [item] = await context.chrome.downloads.search({ id: id! });
    if (
      item &&
      item['byExtensionId'] === context.chrome.runtime.id &&
      item['state'] === 'complete' &&
      item.filename.replace(/\\/g, '/').endsWith(`/${name}`)
    ) {
      await context.chrome.downloads.removeFile(id!);
    }
  } catch {
    // The upload stays; nothing depends on its removal.
  }
}

const key = (type: 'keyDown' | 'keyUp', name: string, code: string, virtual: number, extra: JsonObject = {}): JsonObject => ({
  type,
  key: name,
  code,
  windowsVirtualKeyCode: virtual,
  ...extra,
});

export async function nativeCaptionInsert(context: PublishingContext, publication: ActivePublication, marker: string): Promise<void> {
  const { platform, caption } = publication.job.payload;
  if ((platform !== 'instagram' && platform !== 'facebook') || !MARKER.test(marker) || typeof caption !== 'string' || caption.length > 5000) {
    throw new Error('Invalid native caption.');
  }
  if (!(await onPlatformOrigin(context, publication)) || !(await approvedAccount(context, publication))) {
    throw new Error('The caption destination changed.');
  }
  await attached(context, publication, async () => {
    const nodeId = await queryOne(context, publication, `[role="dialog"] [data-tamberlyx-native-caption="${marker}"]`);
    if (nodeId === null) throw new Error('The caption editor changed.');
    await send(context, publication, 'DOM.focus', { nodeId });
    await settle(context, publication);
    const modifiers = (await context.chrome.runtime.getPlatformInfo()).os === 'mac' ? 4 : 2;
    await send(context, publication, 'Input.dispatchKeyEvent', key('keyDown', 'a', 'KeyA', 65, { modifiers }));
    await send(context, publication, 'Input.dispatchKeyEvent', key('keyUp', 'a', 'KeyA', 65, { modifiers }));
    await settle(context, publication);
    const lines = caption.split('\n');
    for (const [index, line] of lines.entries()) {
      if (index > 0) {
        await send(context, publication, 'Input.dispatchKeyEvent', key('keyDown', 'Enter', 'Enter', 13, { modifiers: 8, text: '\r', unmodifiedText: '\r' }));
        await send(context, publication, 'Input.dispatchKeyEvent', key('keyUp', 'Enter', 'Enter', 13, { modifiers: 8 }));
        await settle(context, publication);
      }
      if (line) {
        await send(context, publication, 'Input.insertText', { text: line });
        await settle(context, publication);
      }
    }
  });
}

export async function nativePointFor(
  context: PublishingContext,
  publication: ActivePublication,
  marker: string,
  purpose: NativePurpose,
): Promise<Point> {
  const origin = WWW_ORIGINS[publication.job.payload.platform] ?? '';
  const found = await inTab(context, publication, controlPoint, [origin, marker, purpose]);
  if (!found || 'error' in found || !Number.isFinite(found.x) || !Number.isFinite(found.y)) {
    throw new Error((found && 'error' in found && found.error) || 'The native control is unavailable.');
  }
  return { x: found.x, y: found.y };
}

export async function nativeMouseClick(context: PublishingContext, publication: ActivePublication, point: Point): Promise<void> {
  await send(context, publication, 'Input.dispatchMouseEvent', { type: 'mouseMoved', x: point.x, y: point.y });
  for (const type of ['mousePressed', 'mouseReleased']) {
    await send(context, publication, 'Input.dispatchMouseEvent', { type, x: point.x, y: point.y, button: 'left', clickCount: 1 });
  }
}

async function focusNext(context: PublishingContext, publication: ActivePublication, origin: string, marker: string, verify: boolean) {
  const focused = await inTab(context, publication, nextFocus, [origin, marker, verify]);
  if (!focused || !('ready' in focused)) {
    throw new Error((focused && 'error' in focused && focused.error) || 'The Next focus target is unavailable.');
  }
}

export async function nativeNextClick(context: PublishingContext, publication: ActivePublication, marker: string): Promise<void> {
  if (publication.job.payload.platform !== 'facebook' || !(await approvedAccount(context, publication))) {
    throw new Error('The Facebook destination changed.');
  }
  const origin = WWW_ORIGINS.facebook!;
  await attached(context, publication, async () => {
    await nativePointFor(context, publication, marker, 'next');
    await focusNext(context, publication, origin, marker, false);
    const nodeId = await queryOne(context, publication, `[role="dialog"] [data-tamberlyx-native-keynext="${marker}"]`);
    if (nodeId === null) throw new Error('The Next focus target changed.');
    await send(context, publication, 'DOM.focus', { nodeId });
    await focusNext(context, publication, origin, marker, true);
    await send(context, publication, 'Input.dispatchKeyEvent', key('keyDown', 'Enter', 'Enter', 13, { text: '\r', unmodifiedText: '\r' }));
    await send(context, publication, 'Input.dispatchKeyEvent', key('keyUp', 'Enter', 'Enter', 13));
    const evidence = await inTab(context, publication, nextEvidence, []);
    if (!evidence?.keyDelivered || !evidence.trusted) throw new Error('The Next control did not receive its native Enter key.');
  });
}
