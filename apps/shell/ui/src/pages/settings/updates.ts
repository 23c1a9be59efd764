import { type DeploymentConfig, configValue, deployment } from '../../config/deployment';
import type { UpdateCheck } from '../../shell/commands';
import { updateFailureMessage } from './update-messages';

export interface UpdateOperations {
  inShell: boolean;
  check(): Promise<UpdateCheck>;
  install(): Promise<void>;
}

/** The agent service's host, which serves the update feed; the assistant's address names it. */
export function agentServiceHost(config: DeploymentConfig = deployment): string {
  const omni = configValue('AI_OMNI_URL', config);
  try {
    return new URL(omni).host;
  } catch {
    return omni;
  }
}

function failureText(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  return typeof reason === 'string' ? reason : String(reason);
}

/** The result text of "Check for updates". */
export async function checkForUpdates(ops: UpdateOperations, config: DeploymentConfig = deployment): Promise<string> {
  if (!ops.inShell) return 'Updates require the desktop app';
  try {
    const found = await ops.check();
    if (!found.available || found.version === undefined) return 'You are on the latest version.';
    const notes = found.notes?.trim() ?? '';
    return `Update available: v${found.version}${notes === '' ? '' : ` — ${notes}`}`;
  } catch (reason) {
    return updateFailureMessage(failureText(reason), agentServiceHost(config));
  }
}

/** The result text of "Download & install": the feed is asked again, so only what it offers now is installed. */
export async function installUpdate(ops: UpdateOperations, config: DeploymentConfig = deployment): Promise<string> {
  if (!ops.inShell) return 'Updates require the desktop app';
  try {
    const found = await ops.check();
    if (!found.available || found.version === undefined) return 'No update to install.';
    await ops.install();
    return `Installing v${found.version}… restart when prompted.`;
  } catch (reason) {
    const message = failureText(reason);
    return message.trim() === '' ? 'Install failed' : updateFailureMessage(message, agentServiceHost(config));
  }
}
