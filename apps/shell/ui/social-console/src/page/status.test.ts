import { beforeEach, describe, expect, it, vi } from 'vitest';
import { buttonRunner } from './status';

describe('the button runner', () => {
  let status: HTMLElement;
  beforeEach(() => {
    document.body.innerHTML = '<p id="status" role="status"></p>';
    status = document.getElementById('status')!;
  });

  const outcomes: [string, () => Promise<{ message?: string } | void>, string, string][] = [
    ['the work message', async () => ({ message: 'Paired.' }), 'Paired.', 'status'],
    ['Done. without a message', async () => undefined, 'Done.', 'status'],
    ['Done. for an empty message', async () => ({ message: '' }), 'Done.', 'status'],
    ['an Error as an alert', () => Promise.reject(new Error('Open Maestrel here first.')), 'Open Maestrel here first.', 'alert'],
    ['a bare text as an alert', () => Promise.reject('poisoned lock'), 'poisoned lock', 'alert'],
  ];
  it.each(outcomes)('shows Working… and then %s, and refreshes after', async (_name, outcome, text, role) => {
    const refresh = vi.fn(async () => {
      expect(status.textContent).toBe(text);
    });
    let seenWhileWorking = '';
    await buttonRunner(status, refresh)(async () => {
      seenWhileWorking = `${status.textContent} ${status.getAttribute('role')}`;
      return outcome();
    });
    expect(seenWhileWorking).toBe('Working… status');
    expect([status.textContent, status.getAttribute('role')]).toEqual([text, role]);
    expect(refresh).toHaveBeenCalledTimes(1);
  });

  it('keeps the outcome when the refresh after it fails, and drops an old alert on success', async () => {
    const run = buttonRunner(status, async () => {
      throw new Error('refresh failed');
    });
    await run(() => Promise.reject(new Error('first')));
    expect(status.getAttribute('role')).toBe('alert');
    await run(async () => ({ message: 'second' }));
    expect([status.textContent, status.getAttribute('role')]).toEqual(['second', 'status']);
  });
});
