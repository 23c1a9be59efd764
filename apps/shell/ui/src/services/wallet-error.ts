import { type DeploymentConfig, deployment } from '../config/deployment';
import { creditsPage } from './wallet';

/** Missing members take the defaults. */
export interface WalletErrorFields {
  message?: string | undefined;
  walletUrl?: string | undefined;
  topupUrl?: string | undefined;
  registerUrl?: string | undefined;
  errorCode?: string | undefined;
}

/** The cloud refused to charge the wallet: not enough credits, or no wallet at all. */
export class WalletInsufficientCreditsError extends Error {
  override readonly name = 'WalletInsufficientCreditsError';
  readonly walletUrl: string;
  readonly topupUrl: string;
  readonly registerUrl: string | undefined;
  readonly errorCode: string;

  constructor(fields: WalletErrorFields = {}, config: DeploymentConfig = deployment) {
    super(fields.message ?? 'Insufficient QK credits — top up your wallet.');
    this.walletUrl = fields.walletUrl ?? creditsPage(config);
    this.topupUrl = fields.topupUrl ?? this.walletUrl;
    this.registerUrl = fields.registerUrl;
    this.errorCode = fields.errorCode ?? 'INSUFFICIENT_CREDITS';
  }
}

function text(value: unknown): string | undefined {
  return typeof value === 'string' && value !== '' ? value : undefined;
}

function jsonObject(body: string): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(body);
    return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

/**
 * The wallet error an omni answer with an error status stands for, or null when it is another
 * failure: only 402 and 403 answers with a JSON body can be one.
 */
export function walletErrorOf(status: number, body: string, config: DeploymentConfig = deployment): WalletInsufficientCreditsError | null {
  if (status !== 402 && status !== 403) return null;
  const json = jsonObject(body);
  if (json === null) return null;
  const code = text(json['errorCode']);
  if (code === 'INSUFFICIENT_CREDITS' || status === 402) {
    const fields = {
      message: text(json['error']) ?? text(json['message']),
      walletUrl: text(json['walletUrl']) ?? text(json['topupUrl']),
      topupUrl: text(json['topupUrl']) ?? text(json['walletUrl']),
      registerUrl: text(json['registerUrl']),
      errorCode: code,
    };
    return new WalletInsufficientCreditsError(fields, config);
  }
  if (code === 'WALLET_REQUIRED') {
    const fields = {
      message: text(json['error']) ?? 'Sign in and load QK credits to use cloud AI.',
      walletUrl: text(json['walletUrl']),
      registerUrl: text(json['registerUrl']),
      errorCode: code,
    };
    return new WalletInsufficientCreditsError(fields, config);
  }
  return null;
}
