// The console's `fetch`: every request goes through the native relay, which adds the pairing
// token itself, so nothing on the page ever holds it or reaches the planning service directly.
import type { ConsoleFetch } from './api';
import type { SocialHost } from './host';

interface RelayAnswer {
  status: number;
  contentType: string;
  body: string;
}

// Statuses whose responses carry no body; a Response refuses one for them.
const BODILESS = new Set([101, 103, 204, 205, 304]);

export function decodeBase64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let index = 0; index < binary.length; index += 1) bytes[index] = binary.charCodeAt(index);
  return bytes;
}

export function relayFetch(host: SocialHost): ConsoleFetch {
  return async (address, options = {}) => {
    if (options.signal?.aborted) throw new Error('Maestrel request was cancelled.');
    const answer = (await host('http', {
      url: String(address),
      method: options.method ?? 'GET',
      body: options.body ?? null,
      claim: new Headers(options.headers).get('X-Job-Token'),
    })) as RelayAnswer;
    const body = BODILESS.has(answer.status) ? null : decodeBase64(answer.body);
    return new Response(body, { status: answer.status, headers: { 'Content-Type': answer.contentType } });
  };
}
