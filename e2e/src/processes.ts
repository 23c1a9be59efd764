import { readFileSync, readdirSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

// The browser's processes are found through /proc: its main process is the driver's child, its
// helpers are that one's descendants. A process id alone can be handed to an unrelated process
// once ours has ended, so every process is known by its id together with its start time, and
// nothing is waited for or killed unless both still match.

export interface ProcessRef {
  readonly pid: number;
  /** Start time in clock ticks since boot, field 22 of /proc/<pid>/stat. */
  readonly start: string;
}

/** The fields of /proc/<pid>/stat after the command name (state, parent, ...), or null. */
function statFields(pid: number): string[] | null {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  } catch {
    return null;
  }
}

const STATE = 0;
const PARENT = 1;
const START_TIME = 19;

export function processRef(pid: number): ProcessRef | null {
  const fields = statFields(pid);
  const start = fields?.[START_TIME];
  return start === undefined ? null : { pid, start };
}

/** Whether the process is still running; a zombie has ended, its parent just has not reaped it. */
export function isRunning(ref: ProcessRef): boolean {
  const fields = statFields(ref.pid);
  return fields !== null && fields[STATE] !== 'Z' && fields[START_TIME] === ref.start;
}

/** Running processes by parent process id. */
function processTree(): Map<number, ProcessRef[]> {
  const tree = new Map<number, ProcessRef[]>();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const fields = statFields(Number(entry));
    const start = fields?.[START_TIME];
    if (fields === null || start === undefined || fields[STATE] === 'Z') continue;
    const parent = Number(fields[PARENT]);
    tree.set(parent, [...(tree.get(parent) ?? []), { pid: Number(entry), start }]);
  }
  return tree;
}

export function childrenOf(parent: ProcessRef): ProcessRef[] {
  return isRunning(parent) ? (processTree().get(parent.pid) ?? []) : [];
}

/** A process and everything below it. */
export function familyOf(root: ProcessRef): ProcessRef[] {
  if (!isRunning(root)) return [];
  const tree = processTree();
  const family = [root];
  for (let i = 0; i < family.length; i++) family.push(...(tree.get((family[i] as ProcessRef).pid) ?? []));
  return family;
}

// Processes that must not outlive the test process, whatever way it ends.
const tracked = new Map<number, ProcessRef>();
process.once('exit', () => {
  for (const ref of tracked.values()) kill(ref);
});

export function track(ref: ProcessRef): void {
  tracked.set(ref.pid, ref);
}

function kill(ref: ProcessRef): void {
  if (!isRunning(ref)) return;
  try {
    process.kill(ref.pid, 'SIGKILL');
  } catch {
    // It ended just now.
  }
}

/** Waits for a process to end; after `graceMs` it is killed. */
export async function reap(ref: ProcessRef, graceMs: number): Promise<void> {
  const deadline = Date.now() + graceMs;
  while (isRunning(ref) && Date.now() < deadline) await sleep(50);
  kill(ref);
  while (isRunning(ref)) await sleep(20);
  tracked.delete(ref.pid);
}
