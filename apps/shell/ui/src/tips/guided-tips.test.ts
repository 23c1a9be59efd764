import { afterEach, describe, expect, it } from 'vitest';
import { TIPS, TIPS_STORAGE_KEY, type TipsState, initialTips, readTipsRecord, tipsStep, writeTipsRecord } from './guided-tips';

afterEach(() => localStorage.clear());

/** Runs inputs from a stored record, writing records to storage as the banner does. */
function run(inputs: ReadonlyArray<'next' | 'dismiss' | 'restart'>): TipsState {
  let state = initialTips(readTipsRecord(localStorage));
  for (const input of inputs) {
    const step = tipsStep(state, input);
    state = step.state;
    if (step.record !== undefined) writeTipsRecord(localStorage, step.record);
  }
  return state;
}

describe('guided tips', () => {
  it.each([
    [null, { visible: true, index: 0 }],
    ['completed', { visible: false }],
    ['dismissed', { visible: false }],
    ['something else', { visible: true, index: 0 }],
  ])('start with %s stored', (stored, expected) => {
    expect(initialTips(stored)).toEqual(expected);
  });

  it('dismissed on tip 3 stays hidden after a restart until the start signal, which shows tip 1', () => {
    expect(run(['next', 'next'])).toEqual({ visible: true, index: 2 });
    expect(TIPS[2]?.title).toBe('Build with Fablon, Lorvik, and CLI');
    expect(run(['dismiss'])).toEqual({ visible: false });
    expect(localStorage.getItem(TIPS_STORAGE_KEY)).toBe('dismissed');
    // A new start of the chrome reads the record again.
    expect(run([])).toEqual({ visible: false });
    expect(run(['next'])).toEqual({ visible: false });
    expect(run(['restart'])).toEqual({ visible: true, index: 0 });
    expect(localStorage.getItem(TIPS_STORAGE_KEY)).toBeNull();
  });

  it('Next on the last tip completes the guide', () => {
    expect(run(['next', 'next', 'next', 'next'])).toEqual({ visible: true, index: 4 });
    expect(localStorage.getItem(TIPS_STORAGE_KEY)).toBeNull();
    expect(run(['next', 'next', 'next', 'next', 'next'])).toEqual({ visible: false });
    expect(localStorage.getItem(TIPS_STORAGE_KEY)).toBe('completed');
  });
});
