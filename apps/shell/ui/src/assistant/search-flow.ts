import { type DeploymentConfig, deployment } from '../config/deployment';
import type { IdentityStub } from '../shell/commands';
import { type OmniStreamRequest, omniStreamBody, requestOmniStream } from '../services/omni-stream';
import { WalletInsufficientCreditsError } from '../services/wallet-error';
import type { CloudChoice } from './cloud-cost';
import { outgoingRequest } from './cloud-cost';
import type { ConfirmationRequest } from './cloud-confirmation';
import { type OmniMeta, type OmniResult, type Pause, type StreamHandlers, guestNotice, isCloudEntitled, localFallbackResult, replay } from './local-fallback';
import { newQueryId } from './query-id';

export const CANCELLED_TEXT = 'Cloud AI request cancelled.';
export const LOCAL_TEXT = 'Cloud AI was not requested. Open the AI panel to check whether local AI is available on this device.';

export interface SearchFlowDeps {
  identity: IdentityStub | null;
  /** The signed-in user's current access token, or null. */
  accessToken(): Promise<string | null>;
  /** The cost confirmation (estimate and dialog). */
  confirm(request: ConfirmationRequest): Promise<CloudChoice>;
  /** Opens the Local AI panel. */
  openLocalAi(): void;
  /** The native assistant events of this query; absent outside the shell. Answers the unsubscribe. */
  subscribe?: (queryId: string, handlers: StreamHandlers) => () => void;
  stream?: (request: OmniStreamRequest) => Promise<OmniMeta>;
  newQueryId?: () => string;
  /** The omni request has ended, answered or not: the wallet may have been charged. */
  charged?: () => void;
  pause?: Pause;
  config?: DeploymentConfig;
}

function walletText(error: WalletInsufficientCreditsError, capabilities: readonly string[]): string {
  const paygOnly = capabilities.includes('payg:cloud') && !capabilities.includes('ai:omni');
  const hint = paygOnly ? `[Insufficient QK credits — top up at ${error.topupUrl}]` : `[Cloud AI requires credits or a Pro plan — ${error.topupUrl}]`;
  return `Cloud AI was not executed.\n\n${hint}`;
}

/**
 * One assistant search: a local answer for guests, otherwise the cost confirmation and, after
 * "Proceed" only, the streamed cloud answer. Intent and suggestions reach the handlers after the text.
 */
export async function runSearchFlow(query: string, handlers: StreamHandlers, deps: SearchFlowDeps): Promise<OmniResult> {
  const config = deps.config ?? deployment;
  const capabilities = deps.identity?.capabilities ?? [];
  const queryId = (deps.newQueryId ?? newQueryId)();
  const unsubscribe = deps.subscribe?.(queryId, handlers) ?? (() => {});
  const local = (text: string, extraSuggestion?: string) => {
    const result = localFallbackResult(query);
    const suggestions = extraSuggestion === undefined ? result.ecosystemSuggestions : [...result.ecosystemSuggestions, extraSuggestion];
    return replay({ ...result, streamedText: text, ecosystemSuggestions: suggestions }, queryId, handlers, deps.pause);
  };
  try {
    if (!isCloudEntitled(capabilities)) return await local(guestNotice(config));

    const outgoing = outgoingRequest(query, '', omniStreamBody(query, '', queryId, true));
    const choice = await deps.confirm({ featureLabel: 'AI Search', outgoing, withoutEstimate: 'fail' });
    if (choice === 'cancel') return await local(CANCELLED_TEXT);
    if (choice === 'local') {
      deps.openLocalAi();
      return await local(LOCAL_TEXT);
    }

    let text = '';
    try {
      const meta = await (deps.stream ?? ((request) => requestOmniStream(request, config)))({
        message: query,
        queryId,
        pageContext: '',
        cloudConsent: true,
        accessToken: await deps.accessToken(),
        onChunk: (chunk) => {
          text += chunk;
          handlers.chunk(chunk);
        },
      });
      handlers.meta(meta);
      handlers.done();
      return { rawQuery: query, streamedText: text, detectedIntent: meta.detectedIntent, ecosystemSuggestions: meta.ecosystemSuggestions };
    } catch (reason) {
      if (!(reason instanceof WalletInsufficientCreditsError)) throw reason;
      return await local(walletText(reason, capabilities), `Top up wallet: ${reason.topupUrl}`);
    } finally {
      deps.charged?.();
    }
  } finally {
    unsubscribe();
  }
}
