// A stand-in for the agent service's fetch answers in tests: routes by address, records every
// request, and streams event-stream bodies part by part under the test's control.

export interface RecordedRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: unknown;
}

export type FakeAnswer = (request: RecordedRequest) => Response | Promise<Response>;

/** A body the test writes into piece by piece; nothing arrives before it is pushed. */
export interface ControlledStream {
  response: Response;
  push(part: string | Uint8Array): void;
  end(): void;
  fail(reason: unknown): void;
}

export function controlledStream(contentType = 'text/event-stream; charset=utf-8'): ControlledStream {
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  const body = new ReadableStream<Uint8Array>({ start: (c) => (controller = c) });
  return {
    response: new Response(body, { status: 200, headers: { 'Content-Type': contentType } }),
    push: (part) => controller.enqueue(typeof part === 'string' ? new TextEncoder().encode(part) : part),
    end: () => controller.close(),
    fail: (reason) => controller.error(reason),
  };
}

/** An event stream whose body arrives in exactly these reads. */
export function eventStreamResponse(parts: ReadonlyArray<string | Uint8Array>): Response {
  const stream = controlledStream();
  for (const part of parts) stream.push(part);
  stream.end();
  return stream.response;
}

export const sse = (value: unknown) => `data: ${JSON.stringify(value)}\n\n`;

function headersOf(init: RequestInit | undefined): Record<string, string> {
  const headers = init?.headers;
  if (headers === undefined) return {};
  if (headers instanceof Headers) return Object.fromEntries(headers.entries());
  return Array.isArray(headers) ? Object.fromEntries(headers) : { ...headers };
}

export interface FakeAgentService {
  fetch: (input: string | URL | Request, init?: RequestInit) => Promise<Response>;
  requests: RecordedRequest[];
  /** Requests whose address ends with the path. */
  to(path: string): RecordedRequest[];
}

/**
 * Answers each request with the route whose path ends its address (the longest match wins);
 * an address without a route answers 404.
 */
export function fakeAgentService(routes: Readonly<Record<string, FakeAnswer>>): FakeAgentService {
  const requests: RecordedRequest[] = [];
  const paths = Object.keys(routes).sort((a, b) => b.length - a.length);
  return {
    requests,
    to: (path) => requests.filter((r) => new URL(r.url).pathname.endsWith(path)),
    async fetch(input, init) {
      const url = String(input instanceof Request ? input.url : input);
      const text = typeof init?.body === 'string' ? init.body : undefined;
      const request: RecordedRequest = { url, method: init?.method ?? 'GET', headers: headersOf(init), body: text === undefined ? undefined : (JSON.parse(text) as unknown) };
      requests.push(request);
      const path = paths.find((p) => new URL(url).pathname.endsWith(p));
      return path === undefined ? new Response('not found', { status: 404 }) : routes[path]!(request);
    },
  };
}
