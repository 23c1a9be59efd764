import { type DeploymentConfig, configValue, deployment } from '../../config/deployment';
import { previewProject } from '../../omnibox/descriptor';
import { agentAddresses, agentFetch } from '../../services/agent-client';

export interface PreviewAddresses {
  project: string;
  /** What the frame shows: the local dev server when there is a port, else the hosted preview. */
  preview: string;
  /** Where the project lives once published. */
  live: string;
}

function decoded(segment: string): string {
  try {
    return decodeURIComponent(segment);
  } catch {
    return segment;
  }
}

export function previewAddresses(address: string, previewPort: number | undefined, config: DeploymentConfig = deployment): PreviewAddresses {
  // Decoded once so that an address that already carries escapes is not escaped twice.
  const project = decoded(previewProject(address));
  const lorvik = configValue('LORVIK_URL', config).replace(/\/+$/, '');
  const live = `${lorvik}/preview/${encodeURIComponent(project)}`;
  const preview = previewPort !== undefined && previewPort > 0 ? `http://127.0.0.1:${previewPort}` : live;
  return { project, preview, live };
}

export type PublishOutcome = { ok: true; publishedUrl: string; message: string } | { ok: false; error: string };

interface PublishAnswer {
  success?: unknown;
  published_url?: unknown;
  error?: unknown;
  message?: unknown;
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

/** A body that is not JSON (an HTML error page, say) is shown as short plain text. */
function answerOf(body: string, contentType: string, status: number): PublishAnswer {
  if (contentType.includes('application/json')) {
    try {
      const parsed: unknown = JSON.parse(body);
      if (typeof parsed === 'object' && parsed !== null) return parsed as PublishAnswer;
    } catch {
      // A broken JSON body is reported like any other text.
    }
  }
  const flat = body.replace(/\s+/g, ' ').trim().slice(0, 240);
  return { error: flat === '' ? `HTTP ${status}` : flat };
}

export interface PublishRequest {
  project: string;
  accessToken: string | null;
  config?: DeploymentConfig;
}

export async function requestPublish({ project, accessToken, config = deployment }: PublishRequest): Promise<PublishOutcome> {
  if (!accessToken) return { ok: false, error: 'Sign in with Tamberlyx before publishing.' };
  let response: Response;
  try {
    response = await agentFetch(agentAddresses(config).fablonPublish, { body: { projectId: project }, accessToken, keepErrorAnswers: true });
  } catch (reason) {
    const message = reason instanceof Error ? reason.message : '';
    return { ok: false, error: message || 'Fablon publish network error' };
  }
  const answer = answerOf(await response.text(), response.headers.get('content-type') ?? '', response.status);
  if (!response.ok) return { ok: false, error: text(answer.error) || text(answer.message) || `HTTP ${response.status}` };
  const publishedUrl = text(answer.published_url);
  if (answer.success !== true || publishedUrl === '') return { ok: false, error: text(answer.error) || 'Fablon did not confirm a published URL' };
  return { ok: true, publishedUrl, message: text(answer.message) };
}

export interface PublishEffects {
  appendAudit(action: string, detail: string): Promise<unknown>;
  openWindow(address: string): void;
}

export interface PublishShown {
  publishedUrl: string | null;
  error: string | null;
}

/** Records the outcome and opens a confirmed site; what the toolbar shows afterwards is the result. */
export async function recordPublish(project: string, outcome: PublishOutcome, effects: PublishEffects): Promise<PublishShown> {
  if (!outcome.ok) {
    await effects.appendAudit('fablon.publish.failed', `Publish ${project} failed: ${outcome.error || 'unknown error'}`);
    return { publishedUrl: null, error: outcome.error || 'Publish failed' };
  }
  const { publishedUrl, message } = outcome;
  await effects.appendAudit('fablon.publish', `Publish ${project} → ${publishedUrl} (${message || 'ok'})`);
  // The address comes from the network: only a web address may open a window.
  if (/^https?:\/\//i.test(publishedUrl)) effects.openWindow(publishedUrl);
  return { publishedUrl, error: null };
}

export interface PublishFlow extends PublishEffects {
  project: string;
  accessToken: () => Promise<string | null>;
  config?: DeploymentConfig;
}

export async function publishPreview(flow: PublishFlow): Promise<PublishShown> {
  try {
    const outcome = await requestPublish({ project: flow.project, accessToken: await flow.accessToken(), config: flow.config ?? deployment });
    return await recordPublish(flow.project, outcome, flow);
  } catch (reason) {
    // Something broke around the request (token store, audit log): shown, not audited.
    return { publishedUrl: null, error: (reason instanceof Error ? reason.message : '') || 'Publish failed' };
  }
}
