import type { AlarmEvent, ListenerSet } from './api';

export const ALARM_PERIOD_MS = 30_000;

/** One repeating alarm at a time; a new one replaces the old, whatever period was asked for. */
export function alarmClock(alarm: ListenerSet<[AlarmEvent]>): { create(name: string): void; stop(): void } {
  let timer: ReturnType<typeof setInterval> | undefined;
  const stop = (): void => {
    if (timer !== undefined) clearInterval(timer);
    timer = undefined;
  };
  return {
    create(name) {
      stop();
      timer = setInterval(() => alarm.emit({ name }), ALARM_PERIOD_MS);
    },
    stop,
  };
}
