import type { OrlayaBridge } from './orlaya-bridge';

/** Answers a command; throw a string to reject the way the native side does. */
export type FakeHandler = (args: object | undefined) => unknown;

export interface FakeBridge extends OrlayaBridge {
  readonly calls: Array<{ name: string; args: object | undefined }>;
  /** Delivers an event to the current listeners. */
  emit(event: string, payload: unknown): void;
}

/**
 * Installs a stand-in for the native bridge on `window` for tests. Commands
 * without a handler are refused, as the native registry refuses unknown names.
 */
export function installFakeBridge(handlers: Readonly<Record<string, FakeHandler>> = {}): FakeBridge {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const fake: FakeBridge = {
    calls: [],
    invoke(name, args) {
      fake.calls.push({ name, args });
      const handler = handlers[name];
      if (handler === undefined) return Promise.reject(`Unknown command: ${name}`);
      try {
        return Promise.resolve(handler(args));
      } catch (reason) {
        return Promise.reject(reason);
      }
    },
    listen(event, fn) {
      const set = listeners.get(event) ?? new Set();
      set.add(fn);
      listeners.set(event, set);
      return () => {
        set.delete(fn);
      };
    },
    emit(event, payload) {
      for (const fn of [...(listeners.get(event) ?? [])]) fn(payload);
    },
  };
  window.__ORLAYA__ = fake;
  return fake;
}

export function removeFakeBridge(): void {
  delete window.__ORLAYA__;
}
