import { type DeploymentConfig, deployment } from '../config/deployment';
import { requestCostEstimate } from '../services/omni-estimate';
import { requestPageAnswer } from '../services/omni-page-answer';
import type { IdentityStub } from '../shell/commands';
import { type PanelStore, confirmCloudCost } from '../state/panel-store';
import type { CloudChoice } from './cloud-cost';
import { type ConfirmationRequest, confirmCloudRequest } from './cloud-confirmation';
import type { PageQuestionDeps } from './page-assistant';

/** What the assistant's cloud requests need from the chrome: who is signed in, the token and the dialog. */
export interface CloudSession {
  signedIn(): boolean;
  accessToken(): Promise<string | null>;
  /** Without the dialog's store nobody can agree to a charge: every request is cancelled. */
  panels: PanelStore | undefined;
  /** A paid request reached the service: the wallet read-out is out of date. */
  charged(): void;
  config?: DeploymentConfig;
}

/** The cost confirmation: the service's estimate shown in the chrome's dialog. */
export function confirmWithDialog(session: CloudSession): (request: ConfirmationRequest) => Promise<CloudChoice> {
  const config = session.config ?? deployment;
  return (request) =>
    confirmCloudRequest(request, {
      signedIn: session.signedIn(),
      accessToken: () => session.accessToken(),
      estimate: (message, pageContext, token) => requestCostEstimate(message, pageContext, token, config),
      ask: async (costRequest) => (session.panels === undefined ? 'cancel' : confirmCloudCost(session.panels, costRequest)),
      config,
    });
}

/** The chrome's own session: its identity and token, its dialog, and its wallet read-out. */
export function chromeCloudSession(
  chrome: { getState(): { identity: IdentityStub | null; accessToken(): Promise<string | null>; walletCharged(): void } },
  panels: PanelStore | undefined, config?: DeploymentConfig): CloudSession {
  return {
    signedIn: () => chrome.getState().identity?.loggedIn === true,
    accessToken: () => chrome.getState().accessToken(),
    panels,
    charged: () => chrome.getState().walletCharged(),
    ...(config === undefined ? {} : { config }),
  };
}

export function pageQuestionDeps(session: CloudSession): PageQuestionDeps {
  const config = session.config ?? deployment;
  return {
    confirm: confirmWithDialog(session),
    openLocalAi: () => session.panels?.getState().setAiPanelOpen(true),
    async send(message, pageContext) {
      const accessToken = session.signedIn() ? await session.accessToken() : null;
      try {
        return await requestPageAnswer({ message, pageContext, cloudConsent: true, accessToken }, config);
      } finally {
        session.charged();
      }
    },
  };
}
