import { spawn, type ChildProcess } from 'node:child_process';
import { request } from 'node:http';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll } from 'vitest';
import type { JsonObject } from '../../extension/api';

// The development planning service on a free loopback port for one test file, and the ways a
// test reaches it directly, beside the console: its test controls and a browser's own pairing.

const devServices = resolve(dirname(fileURLToPath(import.meta.url)), '../../../../../../../tools/dev-services');

export interface Reply {
  status: number;
  headers: Record<string, string | string[] | undefined>;
  body: string;
}

export interface PlanningService {
  /** Its origin, once it listens. */
  base(): string;
  send(method: string, path: string, body?: unknown, headers?: Record<string, string>): Promise<Reply>;
  /** One of its test controls ("draft", "publication", "cleanup", "revoke"). */
  control(path: string, body?: JsonObject): Promise<JsonObject>;
  /** What it recorded: polls, accounts, results, progress, acknowledgements and jobs. */
  recorded(): Promise<JsonObject>;
  /** A device paired the way a signed-in browser pairs: its id and token. */
  pairedDevice(): Promise<JsonObject>;
}

export function usePlanningService(): PlanningService {
  let service: ChildProcess | undefined;
  let base = '';
  beforeAll(async () => {
    const child = spawn(process.execPath, ['--import', 'tsx', 'src/serve-for-tests.ts', 'planning'], {
      cwd: devServices,
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    service = child;
    base = await new Promise<string>((resolve, reject) => {
      let output = '';
      child.stdout!.on('data', (chunk: Buffer) => {
        output += chunk.toString();
        const port = /listening (\d+)/.exec(output)?.[1];
        if (port !== undefined) resolve(`http://127.0.0.1:${port}`);
      });
      child.once('exit', (code) => reject(new Error(`the planning service ended with ${code}`)));
    });
  });
  afterAll(async () => {
    const child = service;
    // One that never started has nothing to wait for.
    if (child === undefined || child.exitCode !== null || child.signalCode !== null) return;
    const ended = new Promise((resolve) => child.once('exit', resolve));
    child.stdin!.end();
    await ended;
  });

  const send = (method: string, path: string, body?: unknown, headers: Record<string, string> = {}): Promise<Reply> =>
    new Promise((resolve, reject) => {
      const outgoing = request(`${base}${path}`, { method, headers }, (incoming) => {
        let text = '';
        incoming.on('data', (chunk: Buffer) => (text += chunk.toString()));
        incoming.on('end', () => resolve({ status: incoming.statusCode ?? 0, headers: incoming.headers, body: text }));
      });
      outgoing.on('error', reject);
      outgoing.end(body === undefined ? undefined : JSON.stringify(body));
    });

  return {
    base: () => base,
    send,
    control: async (path, body = {}) => JSON.parse((await send('POST', `/__test__/${path}`, body)).body) as JsonObject,
    recorded: async () => JSON.parse((await send('GET', '/__test__/state')).body) as JsonObject,
    async pairedDevice() {
      const page = await send('GET', '/social-connections');
      const csrf = /name="corvane-csrf" content="([^"]+)"/.exec(page.body)![1]!;
      const cookie = String(page.headers['set-cookie']).split(';')[0]!;
      const paired = await send('POST', '/api/corvane/pair', { client: 'orlaya' }, { Cookie: cookie, 'X-CSRF-Token': csrf });
      return JSON.parse(paired.body) as JsonObject;
    },
  };
}
