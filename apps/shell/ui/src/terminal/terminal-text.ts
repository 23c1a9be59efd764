/** The drawer's prompt, trailing blank included. */
export const PROMPT = 'tamberlyx@shell:~$ ';
export const LOGS_LIMIT = 4000;
const PASSWORD_WINDOW = 200;

// ESC "[" parameters, intermediates, one final byte; ESC "]" ... BEL or ESC "\".
// Anything else, a lone ESC included, stays as it is.
const ESCAPES = /\x1b\[[0-?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)/g;

/** The text with control sequences and operating-system commands removed. */
export function stripEscapes(text: string): string {
  return text.replace(ESCAPES, '');
}

/** Whether the end of the output asks for a password, so the input should hide what is typed. */
export function passwordMode(output: string): boolean {
  // Only blanks may follow: a line feed means the prompt has been answered.
  return /password[^\n]*[:?][ \t]*$/i.test(output.slice(-PASSWORD_WINDOW));
}

export function logsText(output: string): string {
  return output.slice(-LOGS_LIMIT);
}

export interface BundledCliStatus {
  version: string;
  available: boolean;
  installed: boolean;
  verified: boolean;
  installedVersion: string | null;
  path: string | null;
  current: boolean;
}

/** The status line about the installed tool. */
export function statusLine(status: BundledCliStatus): string {
  if (status.current) return `CLI ${status.installedVersion ?? ''} verified${status.path !== null ? ` at ${status.path}` : ''}`;
  if (status.installed) return `CLI ${status.installedVersion ?? 'unknown'} is outdated; install ${status.version}`;
  if (status.available && status.verified) return `CLI ${status.version} ready to install`;
  return 'Integrated CLI package unavailable or unverified';
}

/** Whether a sent line is a deployment, which goes into the audit log. */
export function isDeployLine(line: string): boolean {
  return line.startsWith('tbx deploy') || line.startsWith('zolt deploy');
}
