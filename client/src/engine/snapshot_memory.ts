// The snapshot as it sits in the engine module's WebAssembly memory: Float32Array views over the
// sixteen buffers whose addresses the engine hands out, rebuilt whenever the memory has grown
// (growing replaces the memory's ArrayBuffer and detaches every view over the old one).
import * as L from '../generated/snapshot_layout.js';
import { SnapshotStrings, SnapshotView } from './snapshot.js';

/** The part of the engine module the snapshot reads. */
export interface SnapshotExports {
  _korvath_snapshot_buffer_ptr(i: number): number;
  _korvath_snapshot_buffer_length(i: number): number;
  _korvath_snapshot_strings(from: number): number;
  _korvath_result_free(ptr: number): void;
  UTF8ToString(ptr: number): string;
}

/** Reads and frees one result text of the engine ({"ok": true, "value": ...} or {"ok": false, "error": ...}). */
export function takeResult(exports: Pick<SnapshotExports, 'UTF8ToString' | '_korvath_result_free'>, ptr: number): unknown {
  if (ptr === 0) throw new Error('the engine answered no result');
  let text: string;
  try {
    text = exports.UTF8ToString(ptr);
  } finally {
    exports._korvath_result_free(ptr);
  }
  const r = JSON.parse(text) as { ok?: unknown; value?: unknown; error?: unknown };
  if (r.ok !== true) throw new Error(typeof r.error === 'string' ? r.error : 'the engine reported a failure');
  return r.value;
}

export class WasmSnapshot {
  readonly strings = new SnapshotStrings();
  private memory: ArrayBuffer | null = null;
  private readonly ptrs = new Array<number>(L.SNAPSHOT_BUFFER_COUNT).fill(-1);
  private readonly lengths = new Array<number>(L.SNAPSHOT_BUFFER_COUNT).fill(-1);
  private current: SnapshotView | null = null;
  private stringsRead = 0;
  /** How many times the views were (re)built. */
  rebuilds = 0;

  /** `memory` answers the module's current memory buffer (it changes when memory grows). */
  constructor(
    private readonly exports: SnapshotExports,
    private readonly memory$: () => ArrayBuffer,
  ) {}

  /**
   * The current snapshot, with views rebuilt if the memory grew or the buffers moved. Any later
   * call into the engine may grow its memory and detach these views: take the view after the
   * engine calls of a frame, not before.
   */
  view(): SnapshotView {
    // Strings first: the call allocates inside the engine and may itself grow the memory.
    this.refreshStrings();
    const buffer = this.memory$();
    let moved = buffer !== this.memory || this.current === null;
    for (let i = 0; i < L.SNAPSHOT_BUFFER_COUNT && !moved; i++) {
      moved = this.exports._korvath_snapshot_buffer_ptr(i) !== this.ptrs[i] || this.exports._korvath_snapshot_buffer_length(i) !== this.lengths[i];
    }
    if (moved) {
      const views: Float32Array[] = [];
      for (let i = 0; i < L.SNAPSHOT_BUFFER_COUNT; i++) {
        const ptr = this.exports._korvath_snapshot_buffer_ptr(i);
        const len = this.exports._korvath_snapshot_buffer_length(i);
        if (ptr % 4 !== 0 || ptr < 0 || len < 0 || ptr + 4 * len > buffer.byteLength) {
          throw new Error(`snapshot buffer ${L.SNAPSHOT_BUFFER_NAMES[i]} lies outside the engine memory (${ptr}+${len})`);
        }
        this.ptrs[i] = ptr;
        this.lengths[i] = len;
        views.push(ptr === 0 ? new Float32Array(0) : new Float32Array(buffer, ptr, len));
      }
      this.memory = buffer;
      this.current = new SnapshotView(views, this.strings);
      this.rebuilds++;
    } else if (this.current) {
      // Same buffers, new contents: forget the row maps built for the last encoding.
      this.current.rebind(this.current.core);
    }
    return this.current as SnapshotView;
  }

  /** Pulls the string-table entries the engine added since the last call. */
  refreshStrings(): void {
    const entries = takeResult(this.exports, this.exports._korvath_snapshot_strings(this.stringsRead));
    if (!Array.isArray(entries)) return;
    const good: [number, string][] = [];
    for (const e of entries) {
      if (Array.isArray(e) && typeof e[0] === 'number' && typeof e[1] === 'string') good.push([e[0], e[1]]);
    }
    this.strings.add(good);
    this.stringsRead += entries.length;
  }
}
