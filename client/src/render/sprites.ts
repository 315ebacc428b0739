// Unit looks painted once into an atlas and copied from it: in this web view one image copy per
// unit costs a fraction of filling its outline and body as paths. A look is a role, a size, a
// seat colour, a faction colour, a facing and whether it flashes; the atlas is painted under one
// light and starts over when the light changes (or when it is full). Copies come from an image
// made of the atlas, which is made asynchronously: until a look is in it, the caller draws that
// unit with paths.

export const ATLAS_PX = 1024;

export interface AtlasEntry {
  sx: number;
  sy: number;
  w: number;
  h: number;
  /** Where the unit's centre lies in the entry. */
  ox: number;
  oy: number;
  /** Order of painting; the image holds the entries painted before its request. */
  seq: number;
}

/** Paints one look centred on (cx, cy) into a 2D context. */
export type PaintLook = (ctx: CanvasRenderingContext2D, cx: number, cy: number) => void;

/** What a look needs around its centre: half its width, the part above and the part below. */
export interface LookExtent {
  half: number;
  top: number;
  bottom: number;
}

/** Makes the atlas canvas (a document's canvas in the page). */
export type CanvasMaker = (w: number, h: number) => HTMLCanvasElement;
const documentCanvas: CanvasMaker = (w, h) => {
  const c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  return c;
};

export class SpriteAtlas {
  constructor(private readonly makeCanvas: CanvasMaker = documentCanvas) {}

  private canvas: HTMLCanvasElement | null = null;
  private ctx: CanvasRenderingContext2D | null = null;
  private readonly entries = new Map<number, Map<number, AtlasEntry>>();
  private x = 0;
  private y = 0;
  private rowH = 0;
  private seq = 0;
  private light = 0;
  private generation = 0;
  private pending = false;
  /** Entries with a smaller seq are in `image`. */
  private imageSeq = 0;
  image: ImageBitmap | null = null;

  /** Starts over when the light changed. */
  useLight(key: number): void {
    if (key !== this.light) {
      this.light = key;
      this.reset();
    }
  }

  private reset(): void {
    this.entries.clear();
    this.x = 0;
    this.y = 0;
    this.rowH = 0;
    this.image?.close?.();
    this.image = null;
    this.imageSeq = 0;
    this.generation++;
    this.ctx?.clearRect(0, 0, ATLAS_PX, ATLAS_PX);
  }

  /** The entry of a look already painted, or undefined. */
  find(key: number, sub: number): AtlasEntry | undefined {
    return this.entries.get(key)?.get(sub);
  }

  /** The entry of a look, painted now when it is new; null when the atlas cannot be made. */
  entry(key: number, sub: number, extent: LookExtent, paint: PaintLook): AtlasEntry | null {
    let bySub = this.entries.get(key);
    const found = bySub?.get(sub);
    if (found) return found;
    if (!this.ctx) {
      this.canvas = this.makeCanvas(ATLAS_PX, ATLAS_PX);
      this.ctx = this.canvas.getContext('2d');
      if (!this.ctx) return null;
    }
    const w = 2 * extent.half;
    const h = extent.top + extent.bottom;
    if (w > ATLAS_PX || h > ATLAS_PX) return null;
    if (this.x + w > ATLAS_PX) {
      this.x = 0;
      this.y += this.rowH + 1;
      this.rowH = 0;
    }
    if (this.y + h > ATLAS_PX) {
      this.reset();
      bySub = undefined;
    }
    const e: AtlasEntry = { sx: this.x, sy: this.y, w, h, ox: extent.half, oy: extent.top, seq: this.seq++ };
    this.x += w + 1;
    this.rowH = Math.max(this.rowH, h);
    const ctx = this.ctx;
    ctx.save();
    ctx.beginPath();
    ctx.rect(e.sx, e.sy, w, h);
    ctx.clip();
    paint(ctx, e.sx + e.ox, e.sy + e.oy);
    ctx.restore();
    if (!bySub) this.entries.set(key, (bySub = new Map()));
    bySub.set(sub, e);
    return e;
  }

  /** Whether the entry can be copied from the image now. */
  ready(e: AtlasEntry): boolean {
    return this.image !== null && e.seq < this.imageSeq;
  }

  /** After a frame: asks for a new image when looks were painted since the last one. */
  refresh(): void {
    if (this.pending || !this.canvas || this.seq === this.imageSeq || typeof createImageBitmap !== 'function') return;
    this.pending = true;
    const upTo = this.seq;
    const generation = this.generation;
    createImageBitmap(this.canvas).then(
      (image) => {
        this.pending = false;
        if (generation !== this.generation) {
          image.close?.();
          return;
        }
        this.image?.close?.();
        this.image = image;
        this.imageSeq = upTo;
      },
      () => {
        this.pending = false;
      },
    );
  }
}
