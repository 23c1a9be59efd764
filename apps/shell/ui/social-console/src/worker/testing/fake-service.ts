import type { ConsoleFetch, JsonObject, JsonValue } from '../../extension/api';
import type { PublicationRunner, WorkerContext } from '../context';
import { DEVICE_API_PATH } from '../device-api';
import type { Platform } from '../platforms';
import type { FakeExtension } from './fake-extension';

// A scripted planning service behind the console's request function, and a worker context over it
// with a runner, a clock and timers the test controls.

export const BASE = 'https://planning.test';

export type Answer = (body: JsonValue) => Response | Promise<Response>;

export const json = (status: number, body: unknown): Response =>
  new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
export const text = (status: number, body: string): Response => new Response(body, { status, headers: { 'Content-Type': 'text/html' } });

export class FakeService {
  readonly requests: { path: string; body: JsonValue; init: RequestInit }[] = [];
  /** Answers by device path; unknown paths answer 404 like the service. */
  readonly answers = new Map<string, Answer>();

  answer(path: string, answer: Answer): this {
    this.answers.set(path, answer);
    return this;
  }

  /** The device paths requested, in order. */
  paths(): string[] {
    return this.requests.map((request) => request.path);
  }

  readonly fetch: ConsoleFetch = async (address, init = {}) => {
    const url = String(address);
    if (!url.startsWith(BASE + DEVICE_API_PATH)) throw new Error('Only the paired Maestrel device API is allowed.');
    const path = url.slice((BASE + DEVICE_API_PATH).length);
    const body = JSON.parse(typeof init.body === 'string' ? init.body : '{}') as JsonValue;
    this.requests.push({ path, body, init });
    const answer = this.answers.get(path);
    return answer ? answer(body) : json(404, { error: 'Unknown device path.' });
  };
}

export class TestRunner implements PublicationRunner {
  inProgress = false;
  platforms: Platform[] = [];
  readonly started: JsonObject[] = [];
  runs = 0;
  /** Set to hold the next run until the test lets it go. */
  hold: Promise<void> | null = null;

  async runPublication(): Promise<boolean> {
    this.runs += 1;
    if (this.hold) await this.hold;
    return this.inProgress;
  }
  async startPublication(job: JsonObject): Promise<void> {
    this.started.push(job);
  }
  async publishingPlatforms(): Promise<Platform[]> {
    return this.platforms;
  }
}

export interface TestContext extends WorkerContext {
  readonly runner: TestRunner;
  enabled: boolean;
  readonly scheduled: { ms: number; task: () => void }[];
  readonly slept: number[];
  time: number;
}

export function testContext(fake: FakeExtension, fetch: ConsoleFetch, base = BASE): TestContext {
  const context: TestContext = {
    chrome: fake.api,
    fetch,
    base,
    runner: new TestRunner(),
    enabled: false,
    scheduled: [],
    slept: [],
    time: Date.UTC(2026, 11, 13, 12),
    runnerEnabled: () => context.enabled,
    now: () => context.time,
    sleep: async (ms) => {
      context.slept.push(ms);
    },
    later: (task, ms) => {
      context.scheduled.push({ task, ms });
    },
  };
  return context;
}
