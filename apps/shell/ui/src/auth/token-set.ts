export interface TokenSet {
  accessToken: string;
  idToken?: string;
  refreshToken?: string;
  expiresIn?: number;
  tokenType?: string;
}

/** Renewal starts this long before the token runs out, so no request goes out with a dying token. */
export const RENEWAL_MARGIN_MS = 30_000;

export function serializeTokenSet(tokens: TokenSet): string {
  const out: TokenSet = { accessToken: tokens.accessToken };
  if (tokens.idToken !== undefined && tokens.idToken !== tokens.accessToken) out.idToken = tokens.idToken;
  if (tokens.refreshToken !== undefined) out.refreshToken = tokens.refreshToken;
  if (tokens.expiresIn !== undefined) out.expiresIn = tokens.expiresIn;
  if (tokens.tokenType !== undefined) out.tokenType = tokens.tokenType;
  return JSON.stringify(out);
}

function optionalText(value: unknown): string | undefined {
  return typeof value === 'string' ? value : undefined;
}

/** Text that is not JSON is an older bare access token; JSON without `accessToken` is no token. */
export function parseTokenSet(text: string): TokenSet | null {
  if (text === '') return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { accessToken: text };
  }
  if (typeof parsed !== 'object' || parsed === null) return null;
  const record = parsed as Record<string, unknown>;
  if (typeof record['accessToken'] !== 'string' || record['accessToken'] === '') return null;
  const tokens: TokenSet = { accessToken: record['accessToken'] };
  const idToken = optionalText(record['idToken']);
  const refreshToken = optionalText(record['refreshToken']);
  const tokenType = optionalText(record['tokenType']);
  if (idToken !== undefined) tokens.idToken = idToken;
  if (refreshToken !== undefined) tokens.refreshToken = refreshToken;
  if (typeof record['expiresIn'] === 'number') tokens.expiresIn = record['expiresIn'];
  if (tokenType !== undefined) tokens.tokenType = tokenType;
  return tokens;
}

/** The claims of a JWT's payload; anything undecodable counts as no claims. */
export function decodeClaims(jwt: string): Record<string, unknown> | null {
  const payload = jwt.split('.')[1];
  if (payload === undefined || payload === '') return null;
  try {
    const base64 = payload.replace(/-/g, '+').replace(/_/g, '/');
    const binary = atob(base64 + '='.repeat((4 - (base64.length % 4)) % 4));
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    const claims: unknown = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
    return typeof claims === 'object' && claims !== null && !Array.isArray(claims) ? (claims as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

export function isDueForRenewal(tokens: TokenSet, nowMs: number): boolean {
  const claims = decodeClaims(tokens.idToken ?? tokens.accessToken);
  const exp = claims?.['exp'];
  return typeof exp === 'number' && exp * 1000 <= nowMs + RENEWAL_MARGIN_MS;
}
