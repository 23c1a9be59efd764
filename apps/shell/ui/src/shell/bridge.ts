import type { OrlayaBridge } from './orlaya-bridge';

export type CommandArgs = Readonly<Record<string, unknown>>;

/** A command that failed: `message` is the native error text, unchanged. */
export class ShellError extends Error {
  override readonly name = 'ShellError';
  readonly command: string;

  constructor(command: string, message: string) {
    super(message);
    this.command = command;
  }
}

function bridge(): OrlayaBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__ORLAYA__;
}

export function isShell(): boolean {
  return bridge() !== undefined;
}

function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

/**
 * Runs a native command. Every failure, including calling outside the shell,
 * arrives as a rejected ShellError, so callers handle one shape of error.
 */
export async function invoke<T>(name: string, args?: CommandArgs): Promise<T> {
  const shell = bridge();
  if (shell === undefined) {
    throw new ShellError(name, `Cannot run "${name}": not running inside Orlaya Browser`);
  }
  try {
    // The bridge answers with whatever JSON the command produced; each typed wrapper owns its T.
    return (await (args === undefined ? shell.invoke(name) : shell.invoke(name, args))) as T;
  } catch (reason) {
    throw new ShellError(name, errorText(reason));
  }
}

/** Subscribes to a native event; outside the shell nothing is ever delivered. */
export function listen(event: string, fn: (payload: unknown) => void): () => void {
  const shell = bridge();
  if (shell === undefined) return () => {};
  return shell.listen(event, fn);
}
