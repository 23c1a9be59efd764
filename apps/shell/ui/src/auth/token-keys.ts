// Page-storage keys of the token set. Kept apart from the storage logic so the
// session bootstrap page can use them without pulling in the shell bridge.

/** The window's copy of the stored token set in the shell; it lives as long as the window. */
export const SESSION_FALLBACK_KEY = 'tamberlyx-token-session-fallback';
/** The token set outside the shell. */
export const DEV_TOKEN_KEY = 'tamberlyx-token-dev';
/** Written by older builds only; removed whenever tokens change so no token lingers on disk. */
export const LOCAL_FALLBACK_KEY = 'tamberlyx-token-fallback';
