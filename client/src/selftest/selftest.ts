// Named in-page checks that `korvath --self-test=NAME` runs in the real web view. A check
// returns details and throws on failure; the runner reports {check, passed, details|error}
// to the shell, which prints the report and exits with its verdict.
import { shellBridge, ShellBridge } from '../shell/bridge.js';

export type CheckFn = (params: URLSearchParams) => Promise<Record<string, unknown>>;

const checks = new Map<string, CheckFn>();

export function registerCheck(name: string, fn: CheckFn): void {
  checks.set(name, fn);
}

export function checkNames(): string[] {
  return [...checks.keys()];
}

export interface SelfTestReport {
  check: string;
  passed: boolean;
  details?: Record<string, unknown>;
  error?: string;
  /** On a failure: display frames the view gave the page in the second after it, and whether it was shown. */
  framesAfter?: number;
  visibility?: string;
  /** On a failure: the page's screen and what its pages noted (see noteOnFailure). */
  screen?: string;
  notes?: Record<string, unknown>;
}

const failureNotes = new Map<string, () => unknown>();

/** A page's own account for a failed check's report (the play page: why its match did not start). */
export function noteOnFailure(key: string, note: () => unknown): void {
  failureNotes.set(key, note);
}

function notes(): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, note] of failureNotes) {
    const v = note();
    if (v !== null && v !== undefined) out[key] = v;
  }
  return out;
}

/** Counts the display frames of one second: none means the web view stopped drawing the page. */
async function framesInASecond(): Promise<number> {
  let frames = 0;
  let counting = true;
  const count = () => {
    if (!counting) return;
    frames++;
    requestAnimationFrame(count);
  };
  requestAnimationFrame(count);
  await new Promise((r) => setTimeout(r, 1000));
  counting = false;
  return frames;
}

export async function runCheck(name: string, params: URLSearchParams): Promise<SelfTestReport> {
  const fn = checks.get(name);
  if (!fn) return { check: name, passed: false, error: `unknown check "${name}" (known: ${checkNames().join(', ')})` };
  try {
    return { check: name, passed: true, details: await fn(params) };
  } catch (e) {
    const error = e instanceof Error ? e.message : String(e);
    const screen = document.body?.dataset['screen'] ?? '';
    return { check: name, passed: false, error, screen, notes: notes(), framesAfter: await framesInASecond(), visibility: document.visibilityState };
  }
}

/** Runs the check named by the page address's "selftest" switch, if any, and reports it. */
export async function runSelfTestFromLocation(loc: Location = location): Promise<void> {
  const params = new URLSearchParams(loc.search);
  const name = params.get('selftest');
  if (name === null) return;
  const report = await runCheck(name, params);
  if (ShellBridge.available()) await shellBridge().report(report);
  else console.log(JSON.stringify(report));
}

export function expect(cond: unknown, message: string): asserts cond {
  if (!cond) throw new Error(message);
}
