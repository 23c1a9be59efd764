import { request } from 'node:http';
import type { ConsoleFetch, JsonObject } from '../../extension/api';
import { isJsonObject } from '../json';

// The console's request function as the page and the native relay answer it together: only the
// device API of the planning origin, GET or POST, the stored pairing token added here and every
// header but the job claim dropped, the body handed back as bytes with its status and type.

const DEVICE_API = '/api/corvane/device/';
const MAX_PATH_BYTES = 220;

function validDevicePath(path: string): boolean {
  const bytes = Buffer.byteLength(path);
  return bytes >= 1 && bytes <= MAX_PATH_BYTES && !/[?#%\\]/.test(path) && !path.split('/').some((segment) => segment === '.' || segment === '..');
}

function claimOf(headers: HeadersInit | undefined): string | null {
  return headers === undefined ? null : new Headers(headers).get('X-Job-Token');
}

export interface RelayLog {
  /** Each request as it left for the service: method, path and the headers that were set. */
  sent: { method: string; path: string; headers: Record<string, string> }[];
}

export function relayFetch(origin: string, deviceState: () => JsonObject, log: RelayLog = { sent: [] }): ConsoleFetch {
  return async (address, init = {}) => {
    if (init.signal?.aborted === true) throw new Error('Maestrel request was cancelled.');
    const url = String(address);
    if (!url.startsWith(origin + DEVICE_API)) throw new Error('Only the paired Maestrel device API is allowed.');
    if (!validDevicePath(url.slice((origin + DEVICE_API).length))) throw new Error('Invalid device request path.');
    const method = init.method ?? 'GET';
    if (method !== 'GET' && method !== 'POST') throw new Error('Unsupported device method.');
    const pairing = deviceState()['pairing'];
    const token = isJsonObject(pairing) ? pairing['token'] : undefined;
    if (typeof token !== 'string') throw new Error('Pair this application with Maestrel first.');
    const headers: Record<string, string> = { Authorization: `Bearer ${token}` };
    const claim = claimOf(init.headers);
    if (claim !== null) headers['X-Job-Token'] = claim;
    const body = method === 'POST' ? (typeof init.body === 'string' ? init.body : '{}') : undefined;
    if (body !== undefined) headers['Content-Type'] = 'application/json';
    log.sent.push({ method, path: new URL(url).pathname, headers });
    const answer = await new Promise<{ status: number; type: string; bytes: Buffer }>((resolve, reject) => {
      const outgoing = request(url, { method, headers }, (incoming) => {
        const chunks: Buffer[] = [];
        incoming.on('data', (chunk: Buffer) => chunks.push(chunk));
        incoming.on('end', () =>
          resolve({
            status: incoming.statusCode ?? 0,
            type: incoming.headers['content-type'] ?? 'application/octet-stream',
            bytes: Buffer.concat(chunks),
          }),
        );
        incoming.on('error', reject);
      });
      outgoing.on('error', () => reject(new Error('Maestrel could not be reached. Check the connection and retry.')));
      outgoing.end(body);
    });
    // The relay carries the body as base64; the page decodes it back into bytes.
    const bytes = Uint8Array.from(Buffer.from(answer.bytes.toString('base64'), 'base64'));
    return new Response(bytes, { status: answer.status, headers: { 'Content-Type': answer.type } });
  };
}
