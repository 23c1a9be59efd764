import { AgentServiceError } from '../services/agent-client';
import { pageAnswerBody } from '../services/omni-page-answer';
import { WalletInsufficientCreditsError } from '../services/wallet-error';
import type { Tab } from '../state/tab';
import { type CloudChoice, outgoingRequest } from './cloud-cost';
import type { ConfirmationRequest } from './cloud-confirmation';

export const UNAVAILABLE_TEXT = '[Live page text unavailable — open an HTTPS tab in the browser.]';
export const CANCELLED_TEXT = 'Cloud request cancelled.';
export const SWITCHED_TEXT = 'Switched to local Tamberlyx AI — use the AI panel for offline answers.';
/** Page text this short is a placeholder or an error page, not something to ask about. */
const MIN_PAGE_TEXT = 20;
const PREVIEW_LIMIT = 400;

type PageTab = Pick<Tab, 'id' | 'title' | 'address' | 'url'>;

/** The page's address as the panel shows it: the web address of a web tab, else the tab's own. */
export function pageAddress(tab: PageTab): string {
  return tab.url || tab.address;
}

/** The context sent along with a question: which page, and its text when the tab gave any. */
export function pageContext(tab: PageTab, text: string | null): string {
  const address = pageAddress(tab);
  const header = `Page: ${tab.title || address}\nURL: ${address}`;
  const trimmed = text?.trim() ?? '';
  return trimmed.length > MIN_PAGE_TEXT ? `${header}\n\n${trimmed}` : `${header}\n\n${UNAVAILABLE_TEXT}`;
}

/** Reads the live page text through the shell; a failure or no shell gives the unavailable context. */
export async function readPageContext(tab: PageTab, extract: ((tabId: string) => Promise<string>) | null): Promise<string> {
  if (extract === null) return pageContext(tab, null);
  try {
    return pageContext(tab, await extract(tab.id));
  } catch (reason) {
    console.warn('[page-assistant] page text unavailable:', reason);
    return pageContext(tab, null);
  }
}

export function summaryMessage(context: string): string {
  return `Summarize this page in clear bullet points:\n\n${context}`;
}

export function questionMessage(question: string, context: string): string {
  return `${question.trim()}\n\nUse the page context below to answer.\n\n${context}`;
}

function isNetworkFailure(reason: unknown): boolean {
  if (reason instanceof AgentServiceError && reason.status === null) return true;
  const message = reason instanceof Error ? reason.message.toLowerCase() : '';
  return message.includes('failed to fetch') || message.includes('networkerror');
}

/** What the panel shows when asking failed. */
export function pageAssistantErrorText(reason: unknown, context: string, fallback: 'Could not summarize page' | 'Could not answer'): string {
  if (reason instanceof WalletInsufficientCreditsError) return `${reason.message}\nTop up: ${reason.topupUrl}`;
  if (isNetworkFailure(reason)) {
    const preview = [...context];
    const cut = preview.length > PREVIEW_LIMIT ? `${preview.slice(0, PREVIEW_LIMIT).join('')}…` : context;
    return `Omni API unreachable. Check your network connection. Local context preview:\n${cut}`;
  }
  return reason instanceof Error && reason.message !== '' ? reason.message : fallback;
}

export interface PageQuestionDeps {
  confirm(request: ConfirmationRequest): Promise<CloudChoice>;
  openLocalAi(): void;
  /** Sends the page-assistant omni request with consent; answers the reply text. */
  send(message: string, pageContext: string): Promise<string>;
}

/** One message about the page: confirmed, then answered by the cloud, or not sent at all. */
export async function askAboutPage(message: string, context: string, deps: PageQuestionDeps): Promise<string> {
  const outgoing = outgoingRequest(message, context, pageAnswerBody(message, context, true));
  const choice = await deps.confirm({ featureLabel: 'Page Assistant', outgoing, withoutEstimate: 'local' });
  if (choice === 'cancel') return CANCELLED_TEXT;
  if (choice === 'local') {
    deps.openLocalAi();
    return SWITCHED_TEXT;
  }
  return deps.send(message, context);
}
