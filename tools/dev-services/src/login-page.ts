import { escapeHtml } from './http.ts';
import type { AuthorizationRequest } from './sign-in-issuer.ts';
import { TEST_ACCOUNTS } from './test-accounts.ts';

// The login page of the development issuer. The end-to-end tests click its buttons with the real
// pointer, so the geometry is fixed: account button i (0-based, in TEST_ACCOUNTS order) covers
// x 24..464 and y ACCOUNT_TOP + i * ACCOUNT_PITCH .. + ACCOUNT_HEIGHT in page pixels, and the
// first one holds the focus so Enter signs in with it.

export const ACCOUNT_TOP = 64;
export const ACCOUNT_HEIGHT = 56;
export const ACCOUNT_PITCH = 64;

const STYLE = `
* { box-sizing: border-box; }
body { margin: 0; font: 15px/1.3 sans-serif; background: #0d1324; color: #e8eeff; }
h1 { position: absolute; top: 16px; left: 24px; margin: 0; font-size: 20px; line-height: 32px; }
form { margin: 0; }
button { position: absolute; left: 24px; width: 440px; height: ${ACCOUNT_HEIGHT}px; padding: 0 16px; text-align: left;
  font: inherit; color: inherit; background: #1b2640; border: 1px solid #3a4a70; border-radius: 8px; cursor: pointer; }
button:hover, button:focus-visible { background: #26365c; outline: 2px solid #7aa2ff; }
button small { display: block; color: #a9b6d8; font-size: 12px; }
#deny { background: transparent; }
p.note { position: absolute; left: 24px; width: 440px; color: #a9b6d8; font-size: 12px; }`;

function hiddenFields(request: AuthorizationRequest): string {
  const fields: Record<string, string | null> = {
    client_id: request.clientId,
    response_type: 'code',
    redirect_uri: request.redirectUri,
    scope: request.scope,
    state: request.state,
    code_challenge: request.codeChallenge,
    code_challenge_method: 'S256',
  };
  return Object.entries(fields)
    .filter((entry): entry is [string, string] => entry[1] !== null)
    .map(([name, value]) => `<input type="hidden" name="${name}" value="${escapeHtml(value)}">`)
    .join('');
}

export function loginPage(action: string, request: AuthorizationRequest): string {
  const top = (index: number) => ACCOUNT_TOP + index * ACCOUNT_PITCH;
  const buttons = TEST_ACCOUNTS.map(
    (account, index) =>
      `<button type="submit" name="account" value="${account.id}" id="account-${account.id}" style="top:${top(index)}px"${index === 0 ? ' autofocus' : ''}>` +
      `${escapeHtml(account.plan)} · ${escapeHtml(account.email)}<small>${escapeHtml(account.note)}</small></button>`,
  ).join('\n');
  const after = TEST_ACCOUNTS.length;
  return `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Tamberlyx sign-in (development)</title>
<meta name="viewport" content="width=device-width"><style>${STYLE}</style></head>
<body><h1>Choose a test account</h1>
<form method="post" action="${escapeHtml(action)}">${hiddenFields(request)}
${buttons}
<button type="submit" name="deny" value="1" id="deny" style="top:${top(after)}px">Cancel sign-in<small>Returns access_denied to the browser</small></button>
</form>
<p class="note" style="top:${top(after + 1)}px">Development issuer: no password, tokens live in memory until the service stops.</p>
</body></html>`;
}

export function errorPage(description: string): string {
  return `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Sign-in error</title><style>${STYLE}</style></head>
<body><h1>Sign-in cannot start</h1><p class="note" style="top:64px">${escapeHtml(description)}</p></body></html>`;
}
