/** The user's message for an update failure's text; `agentHost` is where updates come from. */
export function updateFailureMessage(failure: string, agentHost: string): string {
  const message = failure.trim();
  const lower = message.toLowerCase();
  const has = (...words: string[]) => words.some((w) => lower.includes(w));
  if (message === '') return 'Update check failed.';
  if (has('signature', 'pubkey')) return `The update could not be verified. Your installed app is unchanged. Try again later or contact Tamberlyx support. Details: ${message}`;
  if (has('failed to fetch', 'network', 'dns')) return `Update server unreachable. Check network access to ${agentHost}. Details: ${message}`;
  if (has('no such file', '404', 'not found')) return `The update download is temporarily unavailable. Please try again later. Details: ${message}`;
  return `Update check failed. Details: ${message}`;
}
