import { type Browser, focusElement } from './harness.ts';
import { pressKeys, typeText } from './x11.ts';

/** Replaces the address field's text by typing, as a user would, and presses Return. */
export async function enterAddress(browser: Browser, text: string): Promise<void> {
  // The window must hold the keyboard focus for the real key presses to reach the page.
  await focusElement(browser, '#address-input');
  await pressKeys('ctrl+a');
  typeText(text);
  await pressKeys('Return');
}
