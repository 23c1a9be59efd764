import type { Pause } from './local-fallback';
import { pause as realPause } from './local-fallback';

// The Local AI panel's answers: made on this machine from the text at hand, without any request.

export const LOCAL_AI_DELAY_MS = 400;
const ENDPOINT_KEY = 'TBX_AI_ENDPOINT';
const SHORT_TEXT_WORDS = 20;
const SUMMARY_WORDS = 45;
const TRANSLATION_CHARACTERS = 200;

interface PanelTab {
  title: string;
  address: string;
}

/** The text typed into the panel, else a stand-in naming the active tab. */
export function workingText(typed: string, tab: PanelTab | undefined): string {
  if (typed !== '') return typed;
  return `Page: ${tab?.title || 'Current tab'}\nURL: ${tab?.address ?? ''}\n\nSelect text or use sample from active tab.`;
}

export function localSummary(text: string): string {
  const words = text.split(/\s+/).filter((word) => word !== '');
  if (words.length < SHORT_TEXT_WORDS) return text;
  return `${words.slice(0, SUMMARY_WORDS).join(' ')}… [Connect ${ENDPOINT_KEY} for production]`;
}

export function localTranslation(text: string): string {
  // Cut by characters, not UTF-16 units, so no character is split in half.
  return `${[...text].slice(0, TRANSLATION_CHARACTERS).join('')}… [Set ${ENDPOINT_KEY} for live translation]`;
}

export async function summarizeLocally(text: string, wait: Pause = realPause): Promise<string> {
  await wait(LOCAL_AI_DELAY_MS);
  return localSummary(text);
}

export async function translateLocally(text: string, wait: Pause = realPause): Promise<string> {
  await wait(LOCAL_AI_DELAY_MS);
  return localTranslation(text);
}
