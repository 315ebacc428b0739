// The keys held down in a match, by physical code. A key is released by the same code it was
// pressed with, so pressing or releasing Shift (which changes the key's text, "d" to "D") while a
// key is held never leaves it held. Losing the window's focus releases everything.
import { SCROLL_CODES } from './bindings.js';

export interface KeyLike {
  code: string;
  repeat?: boolean;
}

export class HeldKeys {
  private readonly held = new Set<string>();

  down(e: KeyLike): void {
    if (e.code) this.held.add(e.code);
  }
  up(e: KeyLike): void {
    this.held.delete(e.code);
  }
  clear(): void {
    this.held.clear();
  }
  has(code: string): boolean {
    return this.held.has(code);
  }
  get size(): number {
    return this.held.size;
  }

  /** The scroll direction (-1, 0, 1 per axis) of the held scroll keys; opposite keys cancel. */
  scroll(): [number, number] {
    let dx = 0;
    let dy = 0;
    for (const code of this.held) {
      const d = SCROLL_CODES[code];
      if (d) {
        dx += d[0];
        dy += d[1];
      }
    }
    return [Math.sign(dx), Math.sign(dy)];
  }
}
