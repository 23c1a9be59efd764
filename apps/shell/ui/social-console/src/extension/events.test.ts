import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeSocialHost } from '../testing/fake-host';
import type { DebuggerTarget, JsonValue } from './api';
import { startEventCheck } from './events';
import { listenerSet } from './listeners';

describe('the page-debugging event check', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('asks for events only while a listener exists, and hands each on as (target, method, params)', async () => {
    vi.useFakeTimers();
    const host = new FakeSocialHost();
    const debugEvent = listenerSet<[DebuggerTarget, string, JsonValue]>();
    const stop = startEventCheck(host.invoke, debugEvent);
    host.pushEvent(7, 'Page.fileChooserOpened', { mode: 'selectSingle' });

    await vi.advanceTimersByTimeAsync(1000);
    expect(host.actions('events')).toEqual([]);

    const seen: unknown[] = [];
    const listener = (...event: [DebuggerTarget, string, JsonValue]): void => void seen.push(event);
    debugEvent.addListener(listener);
    await vi.advanceTimersByTimeAsync(200);
    expect(seen).toEqual([[{ tabId: 7 }, 'Page.fileChooserOpened', { mode: 'selectSingle' }]]);
    expect(host.actions('events')).toHaveLength(1);

    host.fail('events', 'poisoned lock: another task failed inside');
    await vi.advanceTimersByTimeAsync(400);
    expect(host.actions('events')).toHaveLength(3);

    debugEvent.removeListener(listener);
    await vi.advanceTimersByTimeAsync(1000);
    expect(host.actions('events')).toHaveLength(3);
    stop();
  });
});
