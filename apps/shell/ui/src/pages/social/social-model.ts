import type { BridgeAnswer, NewSocialDraftBody } from '../../services/maestrel-bridge';

export const SOCIAL_PLATFORMS = ['LinkedIn', 'X', 'Instagram', 'Facebook', 'YouTube', 'TikTok', 'Threads'] as const;

export const SOCIAL_TEXTS = {
  guestAlert: 'Sign in with Pro to enable Social Bridge.',
  disabledAlert: 'Enable Social Bridge in Settings first.',
  blankCaption: 'Enter caption text first',
  noToken: 'Sign in and enable Social Bridge in Settings',
  queueFailed: 'Queue failed',
} as const;

/** The page's warning for who may not use the bridge yet, or null. */
export function bridgeAlert(signedIn: boolean, bridgeEnabled: boolean): string | null {
  if (!signedIn) return SOCIAL_TEXTS.guestAlert;
  return bridgeEnabled ? null : SOCIAL_TEXTS.disabledAlert;
}

export interface QueuePostDeps {
  accessToken(): Promise<string | null>;
  createDraft(body: NewSocialDraftBody, token: string): Promise<BridgeAnswer<{ draft_id: string }>>;
  appendAudit(action: string, detail: string): Promise<unknown>;
}

export interface QueueOutcome {
  message: string;
  /** The draft is on the board: the caption can go. */
  queued: boolean;
}

/** Queues one post as a board draft awaiting approval in the Autopilot panel. */
export async function queueSocialPost(platform: string, caption: string, deps: QueuePostDeps): Promise<QueueOutcome> {
  const text = caption.trim();
  if (text === '') return { message: SOCIAL_TEXTS.blankCaption, queued: false };
  const token = await deps.accessToken().catch(() => null);
  if (!token) return { message: SOCIAL_TEXTS.noToken, queued: false };
  const answer = await deps.createDraft({ title: `${platform} post`, url: '', excerpt: text, platform: platform.toLowerCase() }, token);
  if (!answer.success) return { message: answer.error || SOCIAL_TEXTS.queueFailed, queued: false };
  await deps.appendAudit('social.queue', `Queued ${platform} post via Maestrel bridge`);
  return { message: `Queued as draft ${answer.draft_id ?? ''} — approve in Autopilot panel`, queued: true };
}
