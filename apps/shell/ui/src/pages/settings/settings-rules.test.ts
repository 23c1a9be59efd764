import { describe, expect, it } from 'vitest';
import { type DeploymentConfig, deployment } from '../../config/deployment';
import { integrationCounts, integrationSummary, integrations, STATUS_LABELS } from './integrations';
import { updateFailureMessage } from './update-messages';

// The build-time values of the default (local) profile.
const LOCAL = deployment;
const EMPTY: DeploymentConfig = { ecosystemDomain: '', values: {} };

describe('ecosystem integrations', () => {
  it('with the local profile: 8 ready, 0 preview, 3 requiring setup, in the fixed order', () => {
    const entries = integrations(LOCAL);
    expect(entries.map((e) => `${e.id}:${e.status}`)).toEqual([
      'sso:live',
      'ai-omni:live',
      'tbx-ai:blocked',
      'maestrel:live',
      'fablon:live',
      'creative:live',
      'cli:live',
      'social-bridge:live',
      'ecosystem-spas:live',
      'internal-drennet:blocked',
      'internal-kestrum:blocked',
    ]);
    expect(integrationCounts(entries)).toEqual({ live: 8, stub: 0, blocked: 3 });
    expect(integrationSummary(entries)).toBe('8 ready · 0 preview · 3 require setup or access');
  });

  it('with nothing configured only the CLI is live; the local runtime and internal entries stay blocked', () => {
    const entries = integrations(EMPTY);
    expect(integrationCounts(entries)).toEqual({ live: 1, stub: 7, blocked: 3 });
    expect(entries.find((e) => e.id === 'cli')?.status).toBe('live');
  });

  it.each([
    ['local runtime configured', { TBX_AI_ENDPOINT: 'http://127.0.0.1:1' }, 'tbx-ai', 'live'],
    ['one of the two product sites missing', { MAESTREL_URL: 'http://m' }, 'ecosystem-spas', 'stub'],
    ['both product sites set', { MAESTREL_URL: 'http://m', KESTRUM_URL: 'http://k' }, 'ecosystem-spas', 'live'],
    ['every key set still leaves an internal entry blocked', { ...LOCAL.values, TBX_AI_ENDPOINT: 'x' }, 'internal-drennet', 'blocked'],
  ])('%s', (_name, values, id, status) => {
    expect(integrations({ ecosystemDomain: '', values }).find((e) => e.id === id)?.status).toBe(status);
  });

  it('labels each status', () => {
    expect(STATUS_LABELS).toEqual({ live: 'Ready', stub: 'Preview', blocked: 'Requires setup' });
  });
});

describe('update failure messages', () => {
  const HOST = '127.0.0.1:4610';
  it.each([
    ['empty', '   ', 'Update check failed.'],
    ['signature', ' Signature verification failed ', 'The update could not be verified. Your installed app is unchanged. Try again later or contact Tamberlyx support. Details: Signature verification failed'],
    ['pubkey', 'invalid PubKey', 'The update could not be verified. Your installed app is unchanged. Try again later or contact Tamberlyx support. Details: invalid PubKey'],
    ['failed to fetch', 'Failed to fetch', `Update server unreachable. Check network access to ${HOST}. Details: Failed to fetch`],
    ['network', 'Network unreachable', `Update server unreachable. Check network access to ${HOST}. Details: Network unreachable`],
    ['dns', 'DNS lookup failed', `Update server unreachable. Check network access to ${HOST}. Details: DNS lookup failed`],
    ['404', 'status 404', 'The update download is temporarily unavailable. Please try again later. Details: status 404'],
    ['not found', 'Package Not Found', 'The update download is temporarily unavailable. Please try again later. Details: Package Not Found'],
    ['no such file', 'No such file or directory', 'The update download is temporarily unavailable. Please try again later. Details: No such file or directory'],
    ['the first rule wins: signature before 404', 'signature file 404', 'The update could not be verified. Your installed app is unchanged. Try again later or contact Tamberlyx support. Details: signature file 404'],
    ['the first rule wins: network before not found', 'network: host not found', `Update server unreachable. Check network access to ${HOST}. Details: network: host not found`],
    ['otherwise', 'status 500', 'Update check failed. Details: status 500'],
  ])('%s', (_name, failure, expected) => {
    expect(updateFailureMessage(failure, HOST)).toBe(expected);
  });
});
