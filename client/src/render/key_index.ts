/**
 * Dense indices for keys seen during one frame, in first-seen order: the renderer groups entities by a
 * packed colour key so that each group is filled with one path.
 */
export class KeyIndex {
  /** The keys in first-seen order; a key's index is its position here. */
  readonly keys: number[] = [];
  private readonly index = new Map<number, number>();

  /** The index of `key`, adding it when it is new. */
  of(key: number): number {
    let i = this.index.get(key);
    if (i === undefined) {
      i = this.keys.length;
      this.keys.push(key);
      this.index.set(key, i);
    }
    return i;
  }

  get size(): number {
    return this.keys.length;
  }

  clear(): void {
    this.keys.length = 0;
    this.index.clear();
  }
}
