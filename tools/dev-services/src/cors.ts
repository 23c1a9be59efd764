import type { IncomingMessage, ServerResponse } from 'node:http';

// Only the chrome may read the service's answers from script: its own page in the shell and the
// front-end dev server. Any other origin gets no CORS headers, so browsers keep its pages out.
export const CHROME_ORIGINS: readonly string[] = ['orlaya://localhost', 'http://localhost:1420', 'http://127.0.0.1:1420'];

const ALLOWED_METHODS = 'GET, POST, PATCH, OPTIONS';
const ALLOWED_HEADERS = ['authorization', 'content-type', 'accept'];

/**
 * Adds the CORS headers for an allowed origin. Answers a preflight itself and returns true then;
 * a preflight from another origin, or asking for other headers, is refused with 403.
 */
export function applyCors(request: IncomingMessage, response: ServerResponse, origins: readonly string[] = CHROME_ORIGINS): boolean {
  const origin = request.headers.origin;
  const allowed = origin !== undefined && origins.includes(origin);
  response.setHeader('Vary', 'Origin');
  if (allowed) response.setHeader('Access-Control-Allow-Origin', origin);
  const preflight = request.method === 'OPTIONS' && request.headers['access-control-request-method'] !== undefined;
  if (!preflight) return false;
  const asked = (request.headers['access-control-request-headers'] ?? '')
    .split(',')
    .map((name) => name.trim().toLowerCase())
    .filter((name) => name !== '');
  if (!allowed || !asked.every((name) => ALLOWED_HEADERS.includes(name))) {
    response.removeHeader('Access-Control-Allow-Origin');
    response.writeHead(403);
    response.end();
    return true;
  }
  response.writeHead(204, {
    'Access-Control-Allow-Methods': ALLOWED_METHODS,
    'Access-Control-Allow-Headers': 'Authorization, Content-Type, Accept',
    'Access-Control-Max-Age': '600',
  });
  response.end();
  return true;
}
