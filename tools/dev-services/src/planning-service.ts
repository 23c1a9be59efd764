import { createHash, randomBytes, randomUUID } from 'node:crypto';
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { bearerToken, escapeHtml, readJson, sendHtml, sendJson } from './http.ts';

// A development stand-in for the planning service's device interface: the pairing page and
// exchange, and every device path the social console uses. Its state lives in memory; tests
// script it through the "/__test__/" endpoints, which exist only here.

const DEVICE = '/api/corvane/device/';
const MAX_MEDIA = 64 * 1024 * 1024;

export interface MediaAsset {
  asset_id: string;
  name: string;
  mime: string;
  size: number;
  sha256: string;
}

export interface PublicationJob {
  id: string;
  claim_token: string;
  payload_sha256: string;
  status: string;
  permit?: boolean;
  result?: string;
  post_url?: string;
  payload: { platform: string; identity: string; caption: string; media: MediaAsset[]; preview_only?: boolean; [key: string]: unknown };
}

export interface PlanningState {
  sessions: Map<string, string>; // session cookie → CSRF token
  devices: Map<string, string>; // device token → device id
  drafts: Record<string, unknown>[];
  publications: PublicationJob[];
  cleanups: { id: string; inbox_ids: string[]; publication_ids: string[] }[];
  media: Map<string, Buffer>; // job id + "/" + asset id → bytes
  accounts: Record<string, unknown>[];
  results: { draft: string; body: Record<string, unknown> }[];
  progress: { job: string; body: Record<string, unknown> }[];
  acknowledged: string[];
  polls: Record<string, unknown>[];
}

export function planningState(): PlanningState {
  return {
    sessions: new Map(),
    devices: new Map(),
    drafts: [],
    publications: [],
    cleanups: [],
    media: new Map(),
    accounts: [],
    results: [],
    progress: [],
    acknowledged: [],
    polls: [],
  };
}

function cookie(request: IncomingMessage, name: string): string | null {
  for (const part of (request.headers.cookie ?? '').split(';')) {
    const [key, ...value] = part.trim().split('=');
    if (key === name) return value.join('=');
  }
  return null;
}

function connectionsPage(response: ServerResponse, state: PlanningState, request: IncomingMessage): void {
  let session = cookie(request, 'maestrel_session');
  if (session === null || !state.sessions.has(session)) {
    session = randomBytes(16).toString('hex');
    state.sessions.set(session, randomBytes(16).toString('hex'));
  }
  const csrf = state.sessions.get(session)!;
  response.setHeader('Set-Cookie', `maestrel_session=${session}; Path=/; HttpOnly; SameSite=Lax`);
  sendHtml(
    response,
    200,
    `<!doctype html><html><head><meta charset="utf-8"><meta name="corvane-csrf" content="${escapeHtml(csrf)}">` +
      `<title>Social connections</title></head><body><h1>Social connections</h1></body></html>`,
  );
}

async function pair(request: IncomingMessage, response: ServerResponse, state: PlanningState): Promise<void> {
  const session = cookie(request, 'maestrel_session');
  const csrf = session === null ? undefined : state.sessions.get(session);
  if (csrf === undefined || request.headers['x-csrf-token'] !== csrf) {
    return sendJson(response, 403, { error: 'Sign in on Social connections first.' });
  }
  const body = await readJson(request);
  if (body['client'] !== 'orlaya') return sendJson(response, 400, { error: 'Unknown client.' });
  const token = randomBytes(24).toString('base64url');
  const deviceId = randomUUID();
  state.devices.set(token, deviceId);
  sendJson(response, 200, { device_id: deviceId, token });
}

function progressAnswer(job: PublicationJob, body: Record<string, unknown>): PublicationJob {
  const status = typeof body['status'] === 'string' ? body['status'] : job.status;
  if (status === 'publishing') {
    if (job.payload.preview_only === true) {
      job.status = 'preview_ready';
      job.result = 'Preview only: nothing was published.';
    } else {
      job.status = 'publishing';
      job.permit = true;
    }
  } else {
    job.status = status;
    if (typeof body['post_url'] === 'string') job.post_url = body['post_url'];
  }
  return job;
}

async function device(
  path: string,
  request: IncomingMessage,
  response: ServerResponse,
  state: PlanningState,
): Promise<void> {
  const token = bearerToken(request);
  if (token === null || !state.devices.has(token)) return sendJson(response, 401, { error: 'Device is not paired.' });
  const method = request.method ?? 'GET';
  const segments = path.split('/');
  if (method === 'POST' && path === 'poll') {
    const body = await readJson(request);
    state.polls.push(body);
    const answer: Record<string, unknown> = {};
    if (state.cleanups.length > 0) answer['cleanup'] = state.cleanups.splice(0);
    if (body['claim_jobs'] === true && state.publications.some((job) => job.status === 'queued')) {
      const job = state.publications.find((candidate) => candidate.status === 'queued')!;
      job.status = 'claimed';
      answer['publication'] = job;
    }
    const draft = state.drafts.shift();
    if (draft !== undefined) answer['job'] = draft;
    return sendJson(response, 200, answer);
  }
  if (method === 'POST' && path === 'account') {
    const body = await readJson(request);
    state.accounts.push(body);
    return sendJson(response, 200, { account_id: `acct-${state.accounts.length}` });
  }
  if (method === 'POST' && segments.length === 3 && segments[0] === 'jobs' && segments[2] === 'result') {
    state.results.push({ draft: decodeURIComponent(segments[1]!), body: await readJson(request) });
    return sendJson(response, 200, { ok: true });
  }
  if (method === 'POST' && segments.length === 3 && segments[0] === 'cleanups' && segments[2] === 'ack') {
    state.acknowledged.push(decodeURIComponent(segments[1]!));
    return sendJson(response, 200, { ok: true });
  }
  const job = segments[0] === 'publications' ? state.publications.find((candidate) => candidate.id === segments[1]) : undefined;
  if (method === 'POST' && segments.length === 3 && segments[2] === 'progress' && job !== undefined) {
    const body = await readJson(request);
    if (body['claim_token'] !== job.claim_token || body['payload_sha256'] !== job.payload_sha256 || body['identity'] !== job.payload.identity) {
      return sendJson(response, 409, { error: 'The job claim does not match.' });
    }
    state.progress.push({ job: job.id, body });
    return sendJson(response, 200, { job: progressAnswer(job, body) });
  }
  if (method === 'GET' && segments.length === 4 && segments[2] === 'media' && job !== undefined) {
    if (request.headers['x-job-token'] !== job.claim_token) return sendJson(response, 403, { error: 'Wrong job token.' });
    const bytes = state.media.get(`${job.id}/${segments[3]}`);
    const asset = job.payload.media.find((candidate) => candidate.asset_id === segments[3]);
    if (bytes === undefined || asset === undefined) return sendJson(response, 404, { error: 'No such media.' });
    response.writeHead(200, { 'Content-Type': asset.mime, 'Content-Length': bytes.length });
    response.end(bytes);
    return;
  }
  sendJson(response, 404, { error: 'Unknown device path.' });
}

// Media of a queued publication is made here, of the asked size, so tests fetch real bytes.
export function addPublication(state: PlanningState, body: Record<string, unknown>): PublicationJob {
  const id = typeof body['id'] === 'string' ? body['id'] : randomUUID();
  const size = typeof body['media_size'] === 'number' ? Math.min(Math.max(1, Math.floor(body['media_size'])), MAX_MEDIA) : 1024;
  const mime = typeof body['mime'] === 'string' ? body['mime'] : 'image/png';
  const bytes = Buffer.alloc(size, 0x5a);
  const asset: MediaAsset = {
    asset_id: 'asset-1',
    name: 'media',
    mime,
    size,
    sha256: createHash('sha256').update(bytes).digest('hex'),
  };
  state.media.set(`${id}/${asset.asset_id}`, bytes);
  const payload = {
    platform: typeof body['platform'] === 'string' ? body['platform'] : 'instagram',
    identity: typeof body['identity'] === 'string' ? body['identity'] : 'tester',
    caption: typeof body['caption'] === 'string' ? body['caption'] : 'Hello',
    media: [asset],
    settings: { title: '', visibility: 'public', made_for_kids: false, paid_promotion: false, synthetic_media: false },
    preview_only: body['preview_only'] === true,
  };
  const job: PublicationJob = {
    id,
    claim_token: randomBytes(16).toString('hex'),
    payload_sha256: createHash('sha256').update(JSON.stringify(payload)).digest('hex'),
    status: 'queued',
    payload,
  };
  state.publications.push(job);
  return job;
}

async function testControl(path: string, request: IncomingMessage, response: ServerResponse, state: PlanningState): Promise<void> {
  if (request.method === 'GET' && path === 'state') {
    const { polls, accounts, results, progress, acknowledged, publications } = state;
    return sendJson(response, 200, { polls, accounts, results, progress, acknowledged, publications, devices: state.devices.size });
  }
  if (request.method !== 'POST') return sendJson(response, 405, { error: 'POST only' });
  const body = await readJson(request);
  if (path === 'draft') {
    const draft = { id: randomUUID(), platform: 'instagram', content: 'Draft', ...body };
    state.drafts.push(draft);
    return sendJson(response, 200, draft);
  }
  if (path === 'publication') return sendJson(response, 200, addPublication(state, body));
  if (path === 'cleanup') {
    const order = {
      id: typeof body['id'] === 'string' ? body['id'] : randomUUID(),
      inbox_ids: Array.isArray(body['inbox_ids']) ? (body['inbox_ids'] as string[]) : [],
      publication_ids: Array.isArray(body['publication_ids']) ? (body['publication_ids'] as string[]) : [],
    };
    state.cleanups.push(order);
    return sendJson(response, 200, order);
  }
  if (path === 'revoke') {
    const token = typeof body['token'] === 'string' ? body['token'] : '';
    return sendJson(response, 200, { revoked: state.devices.delete(token) });
  }
  sendJson(response, 404, { error: 'Unknown test control.' });
}

export function createPlanningService(state: PlanningState = planningState()): Server {
  return createServer((request, response) => {
    const url = new URL(request.url ?? '/', 'http://127.0.0.1');
    const path = url.pathname;
    const answer = async (): Promise<void> => {
      if (path === '/health') return sendJson(response, 200, { ok: true });
      if (path === '/social-connections' && request.method === 'GET') return connectionsPage(response, state, request);
      if (path === '/api/corvane/pair' && request.method === 'POST') return pair(request, response, state);
      if (path.startsWith(DEVICE)) return device(path.slice(DEVICE.length), request, response, state);
      if (path.startsWith('/__test__/')) return testControl(path.slice('/__test__/'.length), request, response, state);
      sendJson(response, 404, { error: 'Not found.' });
    };
    answer().catch((reason: unknown) => {
      if (!response.headersSent) sendJson(response, 400, { error: reason instanceof Error ? reason.message : String(reason) });
      else response.destroy();
    });
  });
}
