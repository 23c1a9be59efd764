// The object the native shell injects into the chrome view (and only there).
export interface OrlayaBridge {
  /** Runs a native command; rejects with the command's error text. */
  invoke(name: string, args?: object): Promise<unknown>;
  /** Subscribes to a native event; the returned function unsubscribes. */
  listen(event: string, fn: (payload: unknown) => void): () => void;
}

declare global {
  interface Window {
    __ORLAYA__?: OrlayaBridge;
  }
}
