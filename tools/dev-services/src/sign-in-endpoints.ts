import type { ServerResponse } from 'node:http';
import { type Exchange, bearerToken, readForm, sendHtml, sendJson } from './http.ts';
import { errorPage, loginPage } from './login-page.ts';
import type { OAuthError, SignInIssuer, SignedInUser } from './sign-in-issuer.ts';

export const ISSUER_PATH = '/api/browser-sso';

// No Basic challenge with invalid_client: a web view would answer it with a password prompt.
function sendOAuthError(response: ServerResponse, failure: OAuthError): void {
  sendJson(response, failure.status, { error: failure.error, error_description: failure.description });
}

function redirect(response: ServerResponse, location: string): void {
  response.writeHead(302, { Location: location, 'Cache-Control': 'no-store', 'Content-Type': 'text/plain; charset=utf-8' });
  response.end(`Continue at ${location}\n`);
}

/** The signed-in user behind the request's bearer token; answers 401 itself when there is none. */
export function requireUser(issuer: SignInIssuer, { request, response }: Exchange): SignedInUser | null {
  const user = issuer.userFor(bearerToken(request) ?? '');
  if (user === null) {
    response.setHeader('WWW-Authenticate', 'Bearer error="invalid_token"');
    sendJson(response, 401, { success: false, error: 'Sign in required' });
  }
  return user;
}

function discovery(issuerUrl: string) {
  return {
    issuer: issuerUrl,
    authorization_endpoint: `${issuerUrl}/authorize`,
    token_endpoint: `${issuerUrl}/token`,
    userinfo_endpoint: `${issuerUrl}/me`,
    revocation_endpoint: `${issuerUrl}/revoke`,
    response_types_supported: ['code'],
    grant_types_supported: ['authorization_code', 'refresh_token'],
    code_challenge_methods_supported: ['S256'],
    scopes_supported: ['openid', 'profile', 'email'],
    token_endpoint_auth_methods_supported: ['none'],
  };
}

async function authorize(issuer: SignInIssuer, exchange: Exchange): Promise<void> {
  const { response, url, method } = exchange;
  // The login page posts the original parameters back along with the chosen account.
  const params = method === 'POST' ? ((await readForm(exchange.request)) ?? new URLSearchParams()) : url.searchParams;
  const check = issuer.checkAuthorization(params);
  if (check.kind === 'show') return sendHtml(response, 400, errorPage(check.description));
  if (check.kind === 'redirect') return redirect(response, check.location);
  if (method === 'GET') {
    response.setHeader('Cache-Control', 'no-store');
    return sendHtml(response, 200, loginPage(`${ISSUER_PATH}/authorize`, check.request));
  }
  if (params.has('deny')) return redirect(response, issuer.deny(check.request));
  const location = issuer.approve(check.request, params.get('account') ?? '');
  if (location === null) return sendHtml(response, 400, errorPage('Choose one of the test accounts.'));
  redirect(response, location);
}

async function token(issuer: SignInIssuer, { request, response }: Exchange): Promise<void> {
  const form = await readForm(request);
  if (form === null) return sendOAuthError(response, { status: 400, error: 'invalid_request', description: 'Send the request form-encoded.' });
  const answer = issuer.token(form);
  response.setHeader('Cache-Control', 'no-store');
  if ('error' in answer) return sendOAuthError(response, answer);
  sendJson(response, 200, answer);
}

async function revoke(issuer: SignInIssuer, { request, response }: Exchange): Promise<void> {
  const form = await readForm(request);
  if (form === null) return sendOAuthError(response, { status: 400, error: 'invalid_request', description: 'Send the request form-encoded.' });
  const failure = issuer.revoke(form.get('token') ?? '', form.get('client_id') ?? '');
  if (failure !== null) return sendOAuthError(response, failure);
  sendJson(response, 200, { success: true });
}

function me(issuer: SignInIssuer, exchange: Exchange): void {
  const user = requireUser(issuer, exchange);
  if (user === null) return;
  const { sub, email, name, roles, capabilities, plan } = user.account;
  sendJson(exchange.response, 200, { success: true, user: { sub, email, name, roles, capabilities, plan } });
}

/** Answers the issuer's endpoints; false when the request is not for one of them. */
export async function routeSignIn(issuer: SignInIssuer, exchange: Exchange): Promise<boolean> {
  const { method, url } = exchange;
  if (!url.pathname.startsWith(`${ISSUER_PATH}/`)) return false;
  const endpoint = `${method} ${url.pathname.slice(ISSUER_PATH.length)}`;
  switch (endpoint) {
    case 'GET /.well-known/openid-configuration':
      sendJson(exchange.response, 200, discovery(`${exchange.origin}${ISSUER_PATH}`));
      return true;
    case 'GET /authorize':
    case 'POST /authorize':
      await authorize(issuer, exchange);
      return true;
    case 'POST /token':
      await token(issuer, exchange);
      return true;
    case 'POST /revoke':
      await revoke(issuer, exchange);
      return true;
    case 'GET /me':
      me(issuer, exchange);
      return true;
    default:
      return false;
  }
}
