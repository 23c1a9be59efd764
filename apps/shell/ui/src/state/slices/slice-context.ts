import type { StoreApi } from 'zustand/vanilla';
import type { AuthSession } from '../../auth/auth-session';
import type { DeploymentConfig } from '../../config/deployment';
import type { ChromeDependencies, ChromeState } from '../chrome-store';

/** What every slice of the chrome store is built with: the whole store, not only its own part. */
export interface SliceContext {
  readonly set: StoreApi<ChromeState>['setState'];
  readonly get: () => ChromeState;
  readonly config: DeploymentConfig;
  readonly deps: ChromeDependencies;
  readonly auth: AuthSession;
  readonly accessToken: () => Promise<string | null>;
}
