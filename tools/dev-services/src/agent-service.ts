import { type Server, createServer } from 'node:http';
import { applyCors } from './cors.ts';
import { type Exchange, escapeHtml, readJson, sendHtml, sendJson } from './http.ts';
import { ISSUER_PATH, requireUser, routeSignIn } from './sign-in-endpoints.ts';
import { SignInIssuer } from './sign-in-issuer.ts';
import { publish } from './publishing.ts';
import { DEFAULT_OMNI_OPTIONS, type OmniOptions, type StreamRecord, answerOmni } from './omni.ts';
import { hasCapability } from './test-accounts.ts';
import { UPDATE_MODES, type UpdateMode, UpdateFeed, answerUpdates } from './updates.ts';
import { WalletLedger, costEstimate, siteAddresses, walletSummary } from './wallet.ts';

// Stands in for the ecosystem's agent service on loopback: the browser built with the local
// profile talks only to this, so every feature can be tried on a fresh machine.

export const SITES: Readonly<Record<string, { title: string; path: string }>> = {
  maestrel: { title: 'Maestrel', path: '/sites/maestrel/content-board' },
  community: { title: 'Community', path: '/sites/community' },
  market: { title: 'Marketplace', path: '/sites/market' },
  lorvik: { title: 'Lorvik', path: '/sites/lorvik' },
  fablon: { title: 'Fablon', path: '/sites/lorvik/fablon7' },
  pay: { title: 'QK credits', path: '/sites/kestrum/credits' },
  kestrum: { title: 'Kestrum', path: '/sites/kestrum' },
  meet: { title: 'Tallo', path: '/sites/meet' },
  extension: { title: 'Extension', path: '/sites/extension' },
};

const API = '/api/v1/browser';

interface Draft {
  id: string;
  [field: string]: unknown;
}

/** How many requests reached the service, by method and path ("POST /api/v1/browser/omni"). */
export class RequestCounter {
  readonly #counts = new Map<string, number>();

  count(method: string, path: string): void {
    const key = `${method} ${path}`;
    this.#counts.set(key, (this.#counts.get(key) ?? 0) + 1);
  }

  of(method: string, path: string): number {
    return this.#counts.get(`${method} ${path}`) ?? 0;
  }

  /** Requests whose path starts with the prefix, preflights not included. */
  under(prefix: string): number {
    let total = 0;
    for (const [key, n] of this.#counts) if (!key.startsWith('OPTIONS ') && key.slice(key.indexOf(' ') + 1).startsWith(prefix)) total += n;
    return total;
  }

  snapshot(): Record<string, number> {
    return Object.fromEntries(this.#counts);
  }
}

export interface AgentServiceState {
  drafts: Draft[];
  /** Issues the tokens every other operation accepts. */
  issuer: SignInIssuer;
  /** The test accounts' balances, charged by cloud answers. */
  wallets: WalletLedger;
  requests: RequestCounter;
  omni: OmniOptions;
  /** Send times of the latest streamed answers, oldest first. */
  streams: StreamRecord[];
  /** Which release the update endpoint offers. */
  updates: UpdateFeed;
}

function sitePage(origin: string, path: string): string {
  // The most specific site wins: Fablon lives inside Lorvik, the credits page inside Kestrum.
  const site = Object.values(SITES)
    .filter((s) => path === s.path || path.startsWith(`${s.path}/`))
    .reduce<{ title: string; path: string }>((best, s) => (s.path.length > best.path.length ? s : best), { title: 'Tamberlyx', path: '' });
  return `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${escapeHtml(site.title)}</title></head>
<body style="font-family:sans-serif;background:#0d1324;color:#e8eeff;padding:48px">
<h1>${escapeHtml(site.title)}</h1><p>Development stand-in for ${escapeHtml(origin + path)}.</p></body></html>`;
}

async function route(state: AgentServiceState, exchange: Exchange): Promise<void> {
  const { request, response, url, method, origin } = exchange;
  const path = url.pathname;
  const need = () => requireUser(state.issuer, exchange);
  if (await routeSignIn(state.issuer, exchange)) return;

  if (method === 'GET' && path.startsWith('/sites/')) return sendHtml(response, 200, sitePage(origin, path));
  if (method === 'GET' && path === '/dev/requests') return sendJson(response, 200, state.requests.snapshot());

  if (method === 'GET' && path === `${ISSUER_PATH}/ecosystem-launch`) {
    const user = need();
    if (user === null) return;
    if (!hasCapability(user.account, 'sso:ecosystem')) return sendJson(response, 403, { success: false, error: 'sso:ecosystem capability required' });
    const site = SITES[url.searchParams.get('target') ?? ''];
    if (site === undefined) return sendJson(response, 404, { error: 'Unknown target' });
    return sendJson(response, 200, { url: `${origin}${site.path}?launched=1` });
  }

  if (method === 'POST' && path === `${API}/omni`) {
    const user = need();
    if (user === null) return;
    return answerOmni(exchange, { user, wallets: state.wallets, sites: siteAddresses(origin), options: state.omni, streams: state.streams });
  }

  if (method === 'POST' && path === `${API}/omni/estimate`) {
    const user = need();
    if (user === null) return;
    return sendJson(response, 200, costEstimate(user.account, state.wallets.balances(user.account), siteAddresses(origin)));
  }

  if (method === 'GET' && path === `${API}/wallet`) {
    const user = need();
    if (user === null) return;
    if (!hasCapability(user.account, 'wallet:read')) return sendJson(response, 403, { success: false, error: 'wallet:read capability required' });
    return sendJson(response, 200, walletSummary(user.account, state.wallets.balances(user.account), siteAddresses(origin)));
  }

  const board = `${API}/maestrel/content-board`;
  if (method === 'POST' && path === `${board}/draft`) {
    if (need() === null) return;
    const draft: Draft = { ...(await readJson(request)), id: `draft-${state.drafts.length + 1}` };
    state.drafts.push(draft);
    return sendJson(response, 200, { success: true, draft });
  }
  if (method === 'GET' && path === `${board}/drafts`) {
    if (need() === null) return;
    return sendJson(response, 200, { success: true, drafts: state.drafts });
  }
  if (method === 'PATCH' && path.startsWith(`${board}/draft/`)) {
    if (need() === null) return;
    const id = decodeURIComponent(path.slice(`${board}/draft/`.length));
    const draft = state.drafts.find((d) => d.id === id);
    if (draft === undefined) return sendJson(response, 404, { success: false, error: 'Draft not found' });
    Object.assign(draft, await readJson(request), { id });
    return sendJson(response, 200, { success: true, draft });
  }
  if (method === 'GET' && path === `${API}/maestrel/autopilot/queue`) {
    if (need() === null) return;
    return sendJson(response, 200, { success: true, queue: [] });
  }
  if (method === 'POST' && path === `${API}/creative/image`) {
    if (need() === null) return;
    return sendJson(response, 200, { success: true, imageUrl: `${origin}/sites/market/dev-image.png` });
  }
  if (method === 'POST' && path === `${API}/fablon/publish`) {
    const user = need();
    if (user === null) return;
    const answer = publish(user.account, await readJson(request), origin);
    return answer.html !== undefined ? sendHtml(response, answer.status, answer.html) : sendJson(response, answer.status, answer.json);
  }
  if (method === 'POST' && path === '/dev/updates') {
    // Test-only: which answer the update endpoint gives from now on.
    const { mode } = (await readJson(request)) as { mode?: string };
    if (!UPDATE_MODES.includes(mode as UpdateMode)) return sendJson(response, 400, { error: `Unknown update mode: ${String(mode)}` });
    state.updates.mode = mode as UpdateMode;
    return sendJson(response, 200, { mode });
  }
  const update = method === 'GET' ? answerUpdates(state.updates, path, origin) : null;
  if (update !== null) {
    if (update.body === undefined) {
      response.writeHead(update.status);
      response.end();
    } else if (Buffer.isBuffer(update.body)) {
      response.writeHead(update.status, { 'Content-Type': update.contentType ?? 'application/octet-stream', 'Content-Length': update.body.length });
      response.end(update.body);
    } else {
      sendJson(response, update.status, update.body);
    }
    return;
  }
  sendJson(response, 404, { error: `No such operation: ${method} ${path}` });
}

/** The service's state with every part the caller leaves out made fresh. */
export function agentServiceState(state: Partial<AgentServiceState> = {}): AgentServiceState {
  return {
    drafts: state.drafts ?? [],
    issuer: state.issuer ?? new SignInIssuer(),
    wallets: state.wallets ?? new WalletLedger(),
    requests: state.requests ?? new RequestCounter(),
    omni: state.omni ?? DEFAULT_OMNI_OPTIONS,
    streams: state.streams ?? [],
    updates: state.updates ?? new UpdateFeed(),
  };
}

export function createAgentService(state: Partial<AgentServiceState> = {}): Server {
  const full = agentServiceState(state);
  return createServer((request, response) => {
    const origin = `http://${request.headers.host ?? '127.0.0.1'}`;
    const url = new URL(request.url ?? '/', origin);
    const method = request.method ?? 'GET';
    full.requests.count(method, url.pathname);
    if (applyCors(request, response)) return;
    const exchange: Exchange = { request, response, url, method, origin };
    route(full, exchange).catch((reason: unknown) => {
      if (!response.headersSent) sendJson(response, 400, { success: false, error: reason instanceof Error ? reason.message : String(reason) });
      else response.destroy();
    });
  });
}

export function createPlanningService(): Server {
  return createServer((request, response) => {
    if (request.url === '/health') return sendJson(response, 200, { ok: true });
    sendJson(response, 404, { error: 'Not available in the development planning service yet' });
  });
}
