import { escapeHtml } from './http.ts';
import { type TestAccount, hasCapability } from './test-accounts.ts';

// Fablon publishing. A few project ids make the service fail the way a real deployment can, so the
// preview page's error handling can be driven from the address "tamberlyx://fablon/preview/<id>":
//   html-error   → 502 with an HTML error page, as a proxy in front of the service would answer
//   rejected     → 422 with a JSON { success: false, error }
//   unconfirmed  → 200 with { success: true } but no published address

export interface PublishAnswer {
  readonly status: number;
  readonly json?: Record<string, unknown>;
  readonly html?: string;
}

// The preview page takes the id from its own address, so anything printable is accepted.
const PROJECT_ID = /^[^\u0000-\u001f\u007f]{1,200}$/;

export function publishedAddress(origin: string, projectId: string): string {
  return `${origin}/sites/lorvik/fablon7/live/${encodeURIComponent(projectId)}`;
}

const failure = (status: number, error: string): PublishAnswer => ({ status, json: { success: false, error } });

export function publish(account: TestAccount, body: Record<string, unknown>, origin: string): PublishAnswer {
  if (!hasCapability(account, 'fablon:access')) return failure(403, 'Publishing needs the fablon:access capability.');
  const projectId = body['projectId'];
  if (typeof projectId !== 'string' || !PROJECT_ID.test(projectId)) return failure(400, 'projectId must be a non-empty text.');
  switch (projectId) {
    case 'html-error':
      return {
        status: 502,
        html: `<!doctype html><html><head><title>502 Bad Gateway</title></head>
<body>
  <h1>502   Bad Gateway</h1>
  <p>The publishing backend did not answer for ${escapeHtml(projectId)}.</p>
</body></html>`,
      };
    case 'rejected':
      return failure(422, 'Fablon rejected the project: the build has no index page.');
    case 'unconfirmed':
      return { status: 200, json: { success: true } };
    default:
      return { status: 200, json: { success: true, published_url: publishedAddress(origin, projectId), message: `Published ${projectId}` } };
  }
}
