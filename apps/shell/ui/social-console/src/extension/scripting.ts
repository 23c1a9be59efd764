// Runs page functions in a social tab through the page-automation channel, in a script world of
// its own so the platform's page scripts cannot see or tamper with it.
import type { InjectionResult, ScriptInjection } from './api';
import type { SocialHost } from './host';

export const WORLD_NAME = 'tamberlyx-packaged-social';

interface World {
  loaderId: string;
  contextId: number;
}

interface FrameTree {
  frameTree: { frame: { id: string; loaderId: string } };
}

interface CallAnswer {
  result?: { value?: unknown };
  exceptionDetails?: { text?: string; exception?: { description?: string } };
}

/** The text a failed page function reports: the exception's description, else the protocol's text. */
export function exceptionText(details: NonNullable<CallAnswer['exceptionDetails']>): string {
  return details.exception?.description || details.text || 'The page action failed.';
}

/** A call that applies the function's source to its arguments, written out as JSON. */
export function functionDeclaration(func: (...args: never[]) => unknown, args: readonly unknown[]): string {
  return `function () { return (${func.toString()})(...${JSON.stringify(args)}); }`;
}

export function pageScripting(host: SocialHost) {
  // One world per tab, valid for the document (loader) it was made in.
  const worlds = new Map<number, World>();
  const cdp = (tabId: number, method: string, params: object): Promise<unknown> => host('cdp', { tabId, method, params });

  async function worldFor(tabId: number): Promise<World> {
    const { frame } = ((await cdp(tabId, 'Page.getFrameTree', {})) as FrameTree).frameTree;
    const known = worlds.get(tabId);
    if (known && known.loaderId === frame.loaderId) return known;
    const made = (await cdp(tabId, 'Page.createIsolatedWorld', {
      frameId: frame.id,
      worldName: WORLD_NAME,
      // The protocol's own spelling.
      grantUniveralAccess: false,
    })) as { executionContextId: number };
    const world = { loaderId: frame.loaderId, contextId: made.executionContextId };
    worlds.set(tabId, world);
    return world;
  }

  async function executeScript<Args extends unknown[], T>(injection: ScriptInjection<Args, T>): Promise<InjectionResult<T>[]> {
    // No world named means the default one, which is the isolated world.
    if ((injection.world ?? 'ISOLATED') !== 'ISOLATED') throw new Error('Unsupported page execution world.');
    const tabId = injection.target.tabId;
    const world = await worldFor(tabId);
    const answer = (await cdp(tabId, 'Runtime.callFunctionOn', {
      executionContextId: world.contextId,
      functionDeclaration: functionDeclaration(injection.func as (...args: never[]) => unknown, injection.args ?? []),
      awaitPromise: true,
      returnByValue: true,
      userGesture: true,
    })) as CallAnswer;
    if (answer.exceptionDetails) throw new Error(exceptionText(answer.exceptionDetails));
    return [{ frameId: 0, result: answer.result?.value as T }];
  }

  return { executeScript, worlds };
}
