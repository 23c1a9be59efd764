// The one way the console reaches the native side: the `social_host` command with an action name
// and its data. Everything else in the console is built over a `SocialHost`, so tests can hand in
// a fake one.

/** Runs one `social_host` action; rejects with an Error carrying the action's own error text. */
export type SocialHost = (action: string, data?: unknown) => Promise<unknown>;

interface OrlayaBridge {
  invoke(name: string, args?: object): Promise<unknown>;
}

declare global {
  interface Window {
    __ORLAYA__?: OrlayaBridge;
  }
}

/** The failure's own text, whether the bridge rejected with a string or with an Error. */
export function failureText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

export function bridgeHost(bridge: OrlayaBridge | undefined): SocialHost {
  return async (action, data) => {
    if (bridge === undefined) throw new Error('The social console runs only inside the application.');
    try {
      return await bridge.invoke('social_host', data === undefined ? { action } : { action, data });
    } catch (reason) {
      // The bridge rejects with bare strings; callers expect Errors with the same text.
      throw new Error(failureText(reason));
    }
  };
}
