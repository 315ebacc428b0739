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
}

export async function runCheck(name: string, params: URLSearchParams): Promise<SelfTestReport> {
  const fn = checks.get(name);
  if (!fn) return { check: name, passed: false, error: `unknown check "${name}" (known: ${checkNames().join(', ')})` };
  try {
    return { check: name, passed: true, details: await fn(params) };
  } catch (e) {
    return { check: name, passed: false, error: e instanceof Error ? e.message : String(e) };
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
