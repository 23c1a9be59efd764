import { beforeEach, describe, expect, it, vi } from 'vitest';
import { DEV_TOKEN_KEY, MISSING_TOKEN_MESSAGE, SESSION_RECORD_KEY, bootstrapSession } from './session-bootstrap';

function environment(search: string) {
  return { search, sessionStorage, localStorage, location: { replace: vi.fn<(url: string) => void>() } };
}

beforeEach(() => {
  sessionStorage.clear();
  localStorage.clear();
  localStorage.setItem(SESSION_RECORD_KEY, '{"user":"previous"}');
  localStorage.setItem('orlaya-guided-tips-v1', 'completed');
});

describe('bootstrapSession', () => {
  it.each([
    { case: 'no query', search: '' },
    { case: 'other parameters only', search: '?user=a&tokens=b' },
    { case: 'an empty token', search: '?token=' },
  ])('with $case shows the message and changes nothing', ({ search }) => {
    const env = environment(search);
    expect(bootstrapSession(env)).toEqual({ kind: 'missing-token', message: MISSING_TOKEN_MESSAGE });
    expect(sessionStorage.length).toBe(0);
    expect(localStorage.getItem(SESSION_RECORD_KEY)).toBe('{"user":"previous"}');
    expect(env.location.replace).not.toHaveBeenCalled();
  });

  it.each([
    { case: 'a plain token', search: '?token=abc.def.ghi', token: 'abc.def.ghi' },
    { case: 'no leading "?"', search: 'token=abc', token: 'abc' },
    { case: 'a percent-encoded token', search: '?x=1&token=a%2Bb%3D%22q%22', token: 'a+b="q"' },
    { case: 'a repeated parameter (first wins)', search: '?token=first&token=second', token: 'first' },
  ])('with $case stores it, forgets the old session and moves to "/"', ({ search, token }) => {
    const env = environment(search);
    expect(bootstrapSession(env)).toEqual({ kind: 'started' });
    expect(JSON.parse(sessionStorage.getItem(DEV_TOKEN_KEY) ?? 'null')).toEqual({ accessToken: token });
    expect(localStorage.getItem(SESSION_RECORD_KEY)).toBeNull();
    expect(localStorage.getItem('orlaya-guided-tips-v1')).toBe('completed');
    expect(env.location.replace.mock.calls).toEqual([['/']]);
  });

  it('stores the token as exactly one JSON member', () => {
    bootstrapSession(environment('?token=t1'));
    expect(sessionStorage.getItem(DEV_TOKEN_KEY)).toBe('{"accessToken":"t1"}');
  });
});
