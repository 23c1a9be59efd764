import { createServer, type IncomingMessage, type Server } from 'node:http';
import { after, before } from 'node:test';
import { createServer as createNetServer } from 'node:net';

// Fixture servers for the tests: loopback only, and each is closed by the test that made it.

export interface LoopbackServer {
  readonly host: string;
  readonly port: number;
  readonly origin: string;
  /** Paths requested so far, in order. */
  readonly requests: readonly string[];
  close(): Promise<void>;
}

export type Handler = (request: IncomingMessage) => { status?: number; headers?: Record<string, string>; body: string };

const corsText: Handler = () => ({
  headers: { 'Content-Type': 'text/plain', 'Access-Control-Allow-Origin': '*' },
  body: 'pong',
});

export async function startServer(host: string, handler: Handler = corsText, port = 0): Promise<LoopbackServer> {
  if (!host.startsWith('127.')) throw new Error(`fixture servers stay on loopback, not ${host}`);
  const requests: string[] = [];
  const server: Server = createServer((request, response) => {
    requests.push(request.url ?? '');
    const answer = handler(request);
    response.writeHead(answer.status ?? 200, answer.headers ?? {});
    response.end(answer.body);
  });
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => resolve());
  });
  const address = server.address();
  if (address === null || typeof address === 'string') throw new Error('server has no TCP address');
  return {
    host,
    port: address.port,
    origin: `http://${host}:${address.port}`,
    requests,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

/** A loopback port that nothing listens on (free a moment ago). */
export async function freePort(host = '127.0.0.1'): Promise<number> {
  const probe = createNetServer();
  await new Promise<void>((resolve, reject) => {
    probe.once('error', reject);
    probe.listen(0, host, () => resolve());
  });
  const address = probe.address();
  await new Promise<void>((resolve) => probe.close(() => resolve()));
  if (address === null || typeof address === 'string') throw new Error('probe has no TCP address');
  return address.port;
}

/** A development service on its fixed loopback port for one suite (the local profile names the port). */
export function useLoopbackService(port: number, create: () => Server): void {
  let service: Server | undefined;
  before(async () => {
    const server = create();
    service = server;
    await new Promise<void>((resolve, reject) => {
      server.once('error', reject);
      server.listen(port, '127.0.0.1', resolve);
    });
  });
  after(async () => {
    service?.closeAllConnections();
    await new Promise((resolve) => service?.close(resolve) ?? resolve(undefined));
  });
}
