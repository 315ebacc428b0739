// The page's only way into the desktop shell: named commands with JSON arguments and a JSON
// result, shell events, and the self-test report. The shell listens in an isolated script
// world of the top frame; the page and that world talk through DOM events whose payloads are
// JSON text, so nothing but plain data crosses.

export interface BridgeTarget {
  addEventListener(type: string, listener: (ev: Event) => void): void;
  dispatchEvent(ev: Event): boolean;
}

interface Reply {
  id: number;
  ok: boolean;
  value?: string;
  error?: string;
}

const INVOKE_EVENT = 'korvath-invoke';
const REPLY_EVENT = 'korvath-reply';
const SHELL_EVENT = 'korvath-event';

export class ShellBridge {
  private nextId = 1;
  private readonly pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: Error) => void }>();
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();

  constructor(private readonly target: BridgeTarget) {
    target.addEventListener(REPLY_EVENT, (ev) => this.onReply(ev));
    target.addEventListener(SHELL_EVENT, (ev) => this.onShellEvent(ev));
  }

  /** True when a shell is listening (the page runs inside the desktop program). */
  static available(doc: Document = document): boolean {
    return doc.documentElement?.dataset['korvathShell'] === '1';
  }

  /** Calls a shell command; resolves with its JSON result, rejects with the shell's error text. */
  invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    return this.send({ cmd, args }) as Promise<T>;
  }

  /** Calls one of the shell's stock facilities (updater, process, opener). */
  facility<T = unknown>(plugin: string, call: string, args: Record<string, unknown> = {}): Promise<T> {
    return this.send({ plugin, call, args }) as Promise<T>;
  }

  /** Sends a self-test report; the shell prints it and exits when it runs a self-test. */
  report(report: unknown): Promise<unknown> {
    return this.send({ selftest: report });
  }

  /** Subscribes to a shell event such as "asset-download-progress". */
  on(event: string, fn: (payload: unknown) => void): () => void {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(fn);
    return () => set!.delete(fn);
  }

  private send(message: Record<string, unknown>): Promise<unknown> {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.target.dispatchEvent(new CustomEvent(INVOKE_EVENT, { detail: JSON.stringify({ id, ...message }) }));
    });
  }

  private onReply(ev: Event): void {
    const detail = (ev as CustomEvent).detail;
    if (typeof detail !== 'string') return;
    let reply: Reply;
    try {
      reply = JSON.parse(detail) as Reply;
    } catch {
      return;
    }
    const waiter = this.pending.get(reply.id);
    if (!waiter) return;
    this.pending.delete(reply.id);
    if (reply.ok) {
      try {
        waiter.resolve(reply.value === undefined ? null : JSON.parse(reply.value));
      } catch {
        waiter.reject(new Error('malformed shell reply'));
      }
    } else {
      waiter.reject(new Error(reply.error ?? 'shell call failed'));
    }
  }

  private onShellEvent(ev: Event): void {
    const detail = (ev as CustomEvent).detail;
    if (typeof detail !== 'string') return;
    let msg: { event?: unknown; payload?: unknown };
    try {
      msg = JSON.parse(detail) as { event?: unknown; payload?: unknown };
    } catch {
      return;
    }
    if (typeof msg.event !== 'string') return;
    for (const fn of this.listeners.get(msg.event) ?? []) fn(msg.payload);
  }
}

let shared: ShellBridge | null = null;

/** The page's bridge to the shell (one per page). */
export function shellBridge(): ShellBridge {
  if (!shared) shared = new ShellBridge(document);
  return shared;
}
