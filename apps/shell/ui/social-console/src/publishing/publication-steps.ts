// Running one publisher operation in the publication's tab, and finishing a publication.
import type { JsonObject, JsonValue } from '../extension/api';
import type { PublisherExtra, PublisherOperation, PublisherStep } from '../page-functions/publication-types';
import { publisher } from '../page-functions/publisher';
import {
  type ActivePublication,
  HISTORY_LIMIT,
  inTab,
  publicationProgress,
  type PublishingContext,
  type ServiceJob,
} from './publication';
import { cleanupNativeUpload, nativeCaptionInsert, nativeNextClick } from './trusted-input';

export type PublisherAnswer = PublisherStep & JsonObject;

export async function publicationCall(
  context: PublishingContext,
  publication: ActivePublication,
  operation: PublisherOperation,
  extra: PublisherExtra = null,
): Promise<PublisherAnswer> {
  const result = (await inTab(context, publication, publisher, [operation, publication.job, extra, true])) as unknown;
  if (result && typeof result === 'object' && 'publicationError' in result) {
    throw new Error(String((result as { publicationError: unknown }).publicationError));
  }
  if (!result || typeof result !== 'object') throw new Error('The platform did not return a result. Inspect its tab before retrying.');
  const answer = result as PublisherAnswer;
  if (operation === 'prepare') {
    if (typeof answer.nativeCaption === 'string') await nativeCaptionInsert(context, publication, answer.nativeCaption);
    if (typeof answer.nativeNext === 'string') await nativeNextClick(context, publication, answer.nativeNext);
  }
  return answer;
}

/** The final report: the answered job goes to the front of the history, and the publication ends. */
export async function finishPublication(
  context: PublishingContext,
  publication: ActivePublication,
  status: string,
  message: string,
  extra: JsonObject = {},
): Promise<ServiceJob> {
  const answered = await publicationProgress(context, publication, status, message, extra);
  const stored = await context.chrome.storage.local.get('publicationHistory');
  const history = Array.isArray(stored['publicationHistory']) ? (stored['publicationHistory'] as JsonValue[]) : [];
  const id = answered.id ?? publication.job.id;
  const others = history.filter((entry) => !(entry && typeof entry === 'object' && !Array.isArray(entry) && entry['id'] === id));
  const entry: JsonObject = { ...answered, tabId: publication.tabId };
  await context.chrome.storage.local.set({ publicationHistory: [entry, ...others].slice(0, HISTORY_LIMIT) });
  if (answered.status === 'published' || answered.status === 'preview_ready') await cleanupNativeUpload(context, publication);
  await context.chrome.storage.local.remove('activePublication');
  return answered;
}
