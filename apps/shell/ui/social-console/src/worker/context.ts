import type { ConsoleFetch, ExtensionApi, JsonObject } from '../extension/api';
import type { Platform } from './platforms';

/**
 * The publication runner as the poll drives it. The runner lives elsewhere; the page hands it in
 * so the poll can advance a publication and start one the service hands out.
 */
export interface PublicationRunner {
  /** Advances the stored publication by one step; true while it is still in progress. */
  runPublication(): Promise<boolean>;
  /** Opens the platform for a publication job and stores it as the one in progress. */
  startPublication(job: JsonObject): Promise<void>;
  /** The platforms this console may publish to (none without page automation). */
  publishingPlatforms(): Promise<Platform[]>;
}

/** Everything the worker reaches outside itself, injected so tests can stand in for each. */
export interface WorkerContext {
  readonly chrome: ExtensionApi;
  /** The page's request function, answered through the native relay. */
  readonly fetch: ConsoleFetch;
  /** The planning service's origin, e.g. "https://host" (no trailing slash). */
  readonly base: string;
  readonly runner: PublicationRunner;
  /** Whether the runner switch is on: polls claim publication jobs only then. */
  runnerEnabled(): boolean;
  /** Milliseconds since the Unix epoch; the system clock unless a test sets one. */
  now?(): number;
  /** Resolves after the given time; a test can make waiting instant. */
  sleep?(ms: number): Promise<void>;
  /** Runs the task once after the given time. */
  later?(task: () => void, ms: number): void;
}

export function clock(context: WorkerContext): number {
  return context.now ? context.now() : Date.now();
}

export function sleep(context: WorkerContext, ms: number): Promise<void> {
  if (context.sleep) return context.sleep(ms);
  return new Promise((resolve) => setTimeout(resolve, ms));
}

export function later(context: WorkerContext, task: () => void, ms: number): void {
  if (context.later) context.later(task, ms);
  else setTimeout(task, ms);
}

/** The adapter version the console reports to the service. */
export function adapterVersion(context: WorkerContext): string {
  return context.chrome.runtime.getManifest().version;
}
