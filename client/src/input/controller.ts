// The match's mouse and keyboard: the input modes (normal, an order waiting for its target, a
// building being placed), left clicks and drag boxes that select, right clicks that order through
// the engine's click classification, Shift-queued orders with their markers, the attack highlight,
// build placement with its preview, and the keys of the bindings table.
//
// The controller holds presentation state only. Orders leave it as commands through OrderPort;
// the screen and the battlefield are reached through BattlefieldView, so the logic runs in tests.
import { actionsForKey, CARD_SLOT_CODES, type KeyChord } from './bindings.js';
import { entityAtTile, type SelEntity, Selection, type SelectionWorld } from './selection.js';
import type { ClickAnswer, ClickMode, ClickQuery, PlacementAnswer, WireCommand } from '../engine/orders.js';

export type InputMode =
  | 'normal'
  | 'build_placement'
  | 'attack_move'
  | 'move'
  | 'patrol'
  | 'gather'
  | 'repair'
  | 'set_rally'
  | 'smart_command'
  | 'spell_targeting'
  | 'item_targeting'
  | 'dig_tunnel_exit'
  | 'trade_set_source'
  | 'trade_set_dest';

/** The modes whose click the engine's click classification answers. */
export type TargetMode = Exclude<
  InputMode,
  'normal' | 'build_placement' | 'spell_targeting' | 'item_targeting' | 'dig_tunnel_exit' | 'trade_set_source' | 'trade_set_dest'
>;

/** What a spell or an item aims at: an entity (any, an enemy's, a friend's), a corpse, or a tile. */
export type AimType = 'unit' | 'enemy' | 'friendly' | 'corpse' | 'point';

/** The order a spell, item, tunnel or trade mode is waiting to complete. */
export type PendingAim =
  | { kind: 'spell'; casterId: number; spellId: string; aim: AimType }
  | { kind: 'item'; heroId: number; slotIndex: number; aim: AimType }
  | { kind: 'tunnel'; entranceId: number }
  | { kind: 'trade'; unitId: number; sourceId: number | null };

/** What a left click in each targeting mode asks the engine. */
const CLICK_MODE: Record<TargetMode, ClickMode> = {
  attack_move: 'attack',
  move: 'move',
  patrol: 'patrol',
  gather: 'move',
  repair: 'repair',
  set_rally: 'set_rally',
  smart_command: 'smart',
};

/** The order keys that wait for a target, and the ones that act at once. */
const TARGET_ACTIONS: Record<string, TargetMode> = {
  move: 'move',
  attack_move: 'attack_move',
  patrol: 'patrol',
  gather: 'gather',
  repair: 'repair',
  set_rally: 'set_rally',
};
const AT_ONCE: Record<string, string> = { stop: 'stop', hold_position: 'hold_position', return_resources: 'return_resources' };

/** A press and release closer than this (screen pixels) is a click, not a drag. */
export const DRAG_THRESHOLD_PX = 5;
/** How long an attacked entity stays highlighted. */
export const ATTACK_HIGHLIGHT_MS = 1000;
/** How long a move's marker stays; a queued one longer, while the queue plays out. */
export const MARKER_MS = 900;
export const QUEUED_MARKER_MS = 4000;

export interface OrderPort {
  click(q: ClickQuery): ClickAnswer;
  issue(command: WireCommand): unknown;
  placement(buildingTypeId: string, x: number, y: number, selection: readonly number[]): PlacementAnswer;
}

export interface BattlefieldView {
  /** The tile (fractions kept) under a screen point. */
  tileAt(sx: number, sy: number): [number, number];
  /** The terrain name of a tile ("grass", "trees", ...); "" outside the map. */
  terrainAt(tx: number, ty: number): string;
  inMap(tx: number, ty: number): boolean;
  /** The unit drawn under a screen point (the unit picker), or null. */
  unitAt(sx: number, sy: number): SelEntity | null;
  now(): number;
}

export interface InputHooks {
  centreOn?(x: number, y: number): void;
  /** An order was refused here (placement): the event name and its payload, as the match would say it. */
  refused?(name: string, payload: Record<string, unknown>): void;
  sound?(soundId: string, entityId?: number): void;
  acknowledge?(entityId: number): void;
  /** Owners other than the local player whose entities count as friends (allies). */
  friendly?(owner: number): boolean;
  togglePause?(): void;
  openMenu?(): void;
  lastAlert?(): void;
  idleWorker?(): void;
  /** The buildings a worker's build list offers, for the list keys when no command card is shown. */
  buildChoices?(advanced: boolean): string[];
  /** The units the selected building trains, for the list keys when no command card is shown. */
  trainChoices?(buildingTypeId: string): string[];
}

export interface Marker {
  x: number;
  y: number;
  kind: 'move' | 'attack_move';
  untilMs: number;
}

export interface PlacementPreview extends PlacementAnswer {
  x: number;
  y: number;
}

/**
 * The tiles of a dragged wall or path from (x0, y0) to (x1, y1): along the longer axis from the
 * start, then along the other axis at the end column or row (an L).
 */
export function lineTiles(x0: number, y0: number, x1: number, y1: number): [number, number][] {
  const along = (a0: number, a1: number) => {
    const out: number[] = [];
    const step = Math.sign(a1 - a0) || 1;
    for (let a = a0; ; a += step) {
      out.push(a);
      if (a === a1) return out;
    }
  };
  if (Math.abs(x1 - x0) >= Math.abs(y1 - y0))
    return [...along(x0, x1).map((x): [number, number] => [x, y0]), ...along(y0, y1).slice(1).map((y): [number, number] => [x1, y])];
  return [...along(y0, y1).map((y): [number, number] => [x0, y]), ...along(x0, x1).slice(1).map((x): [number, number] => [x, y1])];
}

export class InputController {
  mode: InputMode = 'normal';
  placement: PlacementPreview | null = null;
  markers: Marker[] = [];
  highlight: { id: number; untilMs: number } | null = null;
  /** The drag box being drawn, in screen pixels. */
  dragBox: { x0: number; y0: number; x1: number; y1: number } | null = null;
  /** The command card may take a key first (answer true when it did). */
  onCardKey: ((action: string) => boolean) | null = null;
  /** Notified whenever the mode changes. */
  onModeChange: ((mode: InputMode) => void) | null = null;
  private placingType: string | null = null;
  /** The spell, item, tunnel or trade order waiting for its click. */
  aiming: PendingAim | null = null;
  /** The start tile of a wall or path being dragged. */
  private lineStart: [number, number] | null = null;
  /** The tiles of the line being dragged (for the preview). */
  line: [number, number][] | null = null;
  private press: { sx: number; sy: number } | null = null;
  private mouse: [number, number] | null = null;
  private buildList: string[] | null = null;

  constructor(
    readonly selection: Selection,
    private readonly orders: OrderPort,
    private readonly view: BattlefieldView,
    private readonly hooks: InputHooks = {},
  ) {}

  /** Issues one command as the local player (the panels' buttons come this way). */
  issue(command: WireCommand): unknown {
    return this.orders.issue(command);
  }

  // ------------------------------------------------------------------ modes

  beginMode(mode: TargetMode): void {
    this.aiming = null;
    this.setMode(mode);
  }

  beginPlacement(buildingTypeId: string): void {
    this.aiming = null;
    this.placingType = buildingTypeId;
    this.placement = null;
    this.setMode('build_placement');
    if (this.mouse) this.preview(...this.mouse);
  }

  /** A spell waits for its target (the card's spell button). */
  beginSpellTargeting(casterId: number, spellId: string, aim: AimType): void {
    this.aiming = { kind: 'spell', casterId, spellId, aim };
    this.setMode('spell_targeting');
  }
  /** A hero's item waits for its target. */
  beginItemTargeting(heroId: number, slotIndex: number, aim: AimType): void {
    this.aiming = { kind: 'item', heroId, slotIndex, aim };
    this.setMode('item_targeting');
  }
  /** A tunnel entrance waits for the tile of its exit. */
  beginTunnelExit(entranceId: number): void {
    this.aiming = { kind: 'tunnel', entranceId };
    this.setMode('dig_tunnel_exit');
  }
  /** A trader waits for its two markets: the source first, then the destination. */
  beginTradeRoute(unitId: number): void {
    this.aiming = { kind: 'trade', unitId, sourceId: null };
    this.setMode('trade_set_source');
  }

  /** The click that completes a spell, item, tunnel or trade order; a click that fits nothing keeps waiting. */
  private aimClick(sx: number, sy: number, shift: boolean): void {
    const a = this.aiming!;
    const [tx, ty] = this.tile(sx, sy);
    if (!this.view.inMap(tx, ty)) return;
    const world = this.selection.world;
    const under = this.view.unitAt(sx, sy) ?? entityAtTile(world, tx, ty);
    const done = () => {
      if (shift) return;
      this.aiming = null;
      this.setMode('normal');
    };
    if (a.kind === 'tunnel') {
      this.orders.issue({ type: 'place_tunnel_exit', entranceId: a.entranceId, gridX: tx, gridY: ty });
      return done();
    }
    if (a.kind === 'trade') {
      if (!under || !under.isBuilding) return;
      if (a.sourceId === null) {
        this.aiming = { ...a, sourceId: under.id };
        this.setMode('trade_set_dest');
        return;
      }
      this.orders.issue({ type: 'assign_trade_route', unitId: a.unitId, sourceEntityId: a.sourceId, destinationEntityId: under.id });
      this.aiming = null;
      this.setMode('normal');
      return;
    }
    const target: Record<string, number> = {};
    if (a.aim === 'point') {
      target['targetX'] = tx;
      target['targetY'] = ty;
    } else if (a.aim === 'corpse') {
      let corpse: SelEntity | null = null;
      world.forEach((e) => {
        if (!corpse && e.isCorpse && tx >= e.gridX && tx < e.gridX + e.w && ty >= e.gridY && ty < e.gridY + e.h) corpse = e;
      });
      if (!corpse) return;
      target['targetEntityId'] = (corpse as SelEntity).id;
    } else {
      if (!under || under.isCorpse) return;
      const friend = under.owner === this.selection.localPlayerId || (this.hooks.friendly?.(under.owner) ?? false);
      if (a.aim === 'enemy' && friend) return;
      if (a.aim === 'friendly' && !friend) return;
      target['targetEntityId'] = under.id;
    }
    if (a.kind === 'spell') this.orders.issue({ type: 'cast_spell', casterId: a.casterId, spellId: a.spellId, ...target });
    else this.orders.issue({ type: 'use_item', heroEntityId: a.heroId, slotIndex: a.slotIndex, ...target });
    done();
  }

  cancelMode(): void {
    this.aiming = null;
    this.lineStart = null;
    this.line = null;
    this.placingType = null;
    this.placement = null;
    this.buildList = null;
    this.setMode('normal');
  }

  private setMode(mode: InputMode): void {
    if (mode !== 'build_placement') {
      this.placingType = null;
      this.placement = null;
    }
    if (this.mode === mode) return;
    this.mode = mode;
    this.onModeChange?.(mode);
  }

  // ------------------------------------------------------------------ mouse

  pointerDown(sx: number, sy: number, button: number, shift: boolean): void {
    this.mouse = [sx, sy];
    if (button === 2) {
      if (this.mode !== 'normal') this.cancelMode();
      else this.order('smart', sx, sy, shift);
      return;
    }
    if (button === 0) {
      this.press = { sx, sy };
      if (this.mode === 'build_placement' && this.placement?.line) this.lineStart = this.tile(sx, sy);
    }
  }

  pointerMove(sx: number, sy: number): void {
    this.mouse = [sx, sy];
    if (this.mode === 'build_placement') {
      this.preview(sx, sy);
      if (this.lineStart) this.line = lineTiles(...this.lineStart, ...this.tile(sx, sy));
    }
    const p = this.press;
    if (!p || this.mode !== 'normal') return;
    if (this.dragBox || Math.hypot(sx - p.sx, sy - p.sy) >= DRAG_THRESHOLD_PX)
      this.dragBox = { x0: p.sx, y0: p.sy, x1: sx, y1: sy };
  }

  pointerUp(sx: number, sy: number, button: number, shift: boolean): void {
    if (button !== 0 || !this.press) return;
    this.press = null;
    if (this.dragBox) {
      const box = this.dragBox;
      this.dragBox = null;
      this.selection.box(box);
      return;
    }
    if (this.mode === 'build_placement') {
      const start = this.lineStart;
      this.lineStart = null;
      this.line = null;
      const end = this.tile(sx, sy);
      if (start && (start[0] !== end[0] || start[1] !== end[1])) return this.placeLine(lineTiles(...start, ...end), shift);
      return this.place(sx, sy, shift);
    }
    if (this.aiming) return this.aimClick(sx, sy, shift);
    if (this.mode !== 'normal') {
      this.order(CLICK_MODE[this.mode as TargetMode], sx, sy, shift);
      if (!shift) this.setMode('normal');
      return;
    }
    const [tx, ty] = this.tile(sx, sy);
    const world = this.selectionWorld();
    const picked = this.view.unitAt(sx, sy) ?? entityAtTile(world, tx, ty);
    this.selection.click(picked, tx, ty, this.view.terrainAt(tx, ty), shift, this.view.now());
  }

  /** The pointer left the battlefield: a half-drawn box is dropped. */
  pointerLeave(): void {
    this.press = null;
    this.dragBox = null;
  }

  /** A right click on the minimap: the smart order at that tile. */
  smartOrderAtTile(tx: number, ty: number, shift: boolean): ClickAnswer | null {
    return this.orderAt('smart', Math.floor(tx), Math.floor(ty), null, shift);
  }

  private order(mode: ClickMode, sx: number, sy: number, shift: boolean): ClickAnswer | null {
    const [tx, ty] = this.tile(sx, sy);
    return this.orderAt(mode, tx, ty, this.view.unitAt(sx, sy)?.id ?? null, shift);
  }

  private orderAt(mode: ClickMode, tx: number, ty: number, entityId: number | null, shift: boolean): ClickAnswer | null {
    const selection = this.selection.selectedIds;
    if (selection.length === 0 || !this.view.inMap(tx, ty)) return null;
    const answer = this.orders.click({ mode, selection, x: tx, y: ty, entityId, shift });
    const now = this.view.now();
    if (answer.marker) this.addMarker(answer.marker.x, answer.marker.y, 'move', shift, now);
    for (const c of answer.commands)
      if (c.type === 'attack_move') this.addMarker(Number(c['targetX']), Number(c['targetY']), 'attack_move', shift, now);
    if (answer.highlight !== null) this.highlight = { id: answer.highlight, untilMs: now + ATTACK_HIGHLIGHT_MS };
    for (const s of answer.sounds) this.hooks.sound?.(s.soundId, s.entityId);
    if (answer.acknowledge && selection[0] !== undefined) this.hooks.acknowledge?.(selection[0]);
    return answer;
  }

  private addMarker(x: number, y: number, kind: Marker['kind'], queued: boolean, now: number): void {
    this.markers.push({ x, y, kind, untilMs: now + (queued ? QUEUED_MARKER_MS : MARKER_MS) });
  }

  /** Drops markers and the highlight whose time is over. */
  expire(now: number): void {
    if (this.markers.length) this.markers = this.markers.filter((m) => m.untilMs > now);
    if (this.highlight && this.highlight.untilMs <= now) this.highlight = null;
  }

  // ------------------------------------------------------------------ placement

  private preview(sx: number, sy: number): void {
    const type = this.placingType;
    if (!type) return;
    const [tx, ty] = this.tile(sx, sy);
    const w = this.placement?.width ?? 1;
    const h = this.placement?.height ?? 1;
    const x = tx - Math.floor((w - 1) / 2);
    const y = ty - Math.floor((h - 1) / 2);
    if (this.placement && this.placement.x === x && this.placement.y === y) return;
    const answer = this.orders.placement(type, x, y, this.selection.selectedIds);
    this.placement = { ...answer, x, y };
    // The first answer tells the footprint: centre it on the cursor with that size.
    if (answer.width !== w || answer.height !== h) {
      const cx = tx - Math.floor((answer.width - 1) / 2);
      const cy = ty - Math.floor((answer.height - 1) / 2);
      this.placement = { ...this.orders.placement(type, cx, cy, this.selection.selectedIds), x: cx, y: cy };
    }
  }

  /** Refreshes the preview where the cursor is (after resources or the map changed). */
  refreshPlacement(): void {
    if (this.mode !== 'build_placement' || !this.placement) return;
    const p = this.placement;
    this.placement = { ...this.orders.placement(p.buildingTypeId, p.x, p.y, this.selection.selectedIds), x: p.x, y: p.y };
  }

  private place(sx: number, sy: number, shift: boolean): void {
    this.preview(sx, sy);
    // Asked again: the stock and the ground may have changed since the cursor came here.
    this.refreshPlacement();
    const p = this.placement;
    if (!p) return;
    if (!p.ok) {
      this.hooks.refused?.('placement-refused', { reason: p.refusal, buildingTypeId: p.buildingTypeId });
      return;
    }
    if (!p.affordable) {
      this.hooks.refused?.('not-enough-resources', { resource: p.missing ?? 'resources', buildingTypeId: p.buildingTypeId });
      return;
    }
    this.orders.issue({
      type: 'build',
      buildingTypeId: p.buildingTypeId,
      gridX: p.x,
      gridY: p.y,
      builderIds: p.builderIds,
      shiftQueued: shift,
    });
    // Shift places several; paths are laid one after another.
    if (shift || p.buildingTypeId.endsWith('_path')) {
      this.placement = null;
      this.preview(sx, sy);
    } else this.cancelMode();
  }

  /** One build per placeable tile of the line, stopping at the first one the stock cannot pay. */
  private placeLine(tiles: [number, number][], shift: boolean): void {
    const type = this.placement?.buildingTypeId ?? this.placingType;
    if (!type) return;
    let placed = 0;
    for (const [x, y] of tiles) {
      const p = this.orders.placement(type, x, y, this.selection.selectedIds);
      if (!p.affordable) {
        this.hooks.refused?.('not-enough-resources', { resource: p.missing ?? 'resources', buildingTypeId: p.buildingTypeId });
        break;
      }
      if (!p.ok) continue;
      this.orders.issue({ type: 'build', buildingTypeId: p.buildingTypeId, gridX: x, gridY: y, builderIds: p.builderIds, shiftQueued: shift || placed > 0 });
      placed++;
    }
    // Paths keep the placement on; walls too with Shift.
    if (shift || type.endsWith('_path')) this.refreshPlacement();
    else this.cancelMode();
  }

  // ------------------------------------------------------------------ keys

  /**
   * A key went down; answers whether the match used it (the page then keeps it from the browser).
   * The match's own keys come first, then the command card may take the key, then the orders.
   */
  key(chord: KeyChord & { repeat?: boolean }): boolean {
    const actions = actionsForKey(chord);
    for (const action of actions) if (this.general(action, chord)) return true;
    if (this.onCardKey) for (const action of actions) if (this.onCardKey(action)) return true;
    // An open build list takes its keys before the orders that share them.
    const ordered = this.buildList ? [...actions].sort((a, b) => Number(b.startsWith('card_')) - Number(a.startsWith('card_'))) : actions;
    for (const action of ordered) if (this.orderKey(action)) return true;
    return false;
  }

  private general(action: string, chord: KeyChord & { repeat?: boolean }): boolean {
    const m = /^group_(set_)?(\d)$/.exec(action);
    if (m) {
      if (chord.repeat) return true;
      const centre = this.selection.digit(Number(m[2]), !!m[1], this.view.now());
      if (centre) this.hooks.centreOn?.(centre.x, centre.y);
      return true;
    }
    switch (action) {
      case 'cancel':
        if (this.mode === 'normal' && !this.buildList) return false;
        this.cancelMode();
        return true;
      case 'cycle_subgroup':
        this.selection.cycleSubgroup(1);
        return true;
      case 'cycle_subgroup_back':
        this.selection.cycleSubgroup(-1);
        return true;
      case 'pause':
        this.hooks.togglePause?.();
        return true;
      case 'menu':
        this.hooks.openMenu?.();
        return true;
      case 'last_alert':
        this.hooks.lastAlert?.();
        return true;
      case 'idle_worker':
        this.hooks.idleWorker?.();
        return true;
    }
    return false;
  }

  private orderKey(action: string): boolean {
    const slot = /^card_(\d+)$/.exec(action);
    if (slot) {
      const i = Number(slot[1]);
      if (this.buildList) {
        const type = this.buildList[i];
        if (!type) return false;
        this.buildList = null;
        this.beginPlacement(type);
        return true;
      }
      // A building's list: the i-th unit it trains.
      const primary = this.selection.primary;
      const b = primary === null ? null : this.selection.world.get(primary);
      if (!b || !b.isBuilding || b.owner !== this.selection.localPlayerId) return false;
      const unit = this.hooks.trainChoices?.(b.typeId)[i];
      if (!unit) return false;
      this.orders.issue({ type: 'train', buildingEntityId: b.id, unitTypeId: unit });
      return true;
    }
    if (action === 'build_basic' || action === 'build_advanced') {
      const list = this.hooks.buildChoices?.(action === 'build_advanced') ?? [];
      if (!this.ownUnits().length || list.length === 0) return false;
      this.buildList = list.slice(0, CARD_SLOT_CODES.length);
      return true;
    }
    const target = TARGET_ACTIONS[action];
    if (target) {
      const able = target === 'set_rally' ? this.ownSelection() : this.ownUnits();
      if (able.length === 0) return false;
      this.beginMode(target);
      return true;
    }
    const type = AT_ONCE[action];
    if (type) {
      const ids = this.ownUnits();
      if (ids.length === 0) return false;
      this.orders.issue({ type, entityIds: ids });
      return true;
    }
    return false;
  }

  /** The build list the list keys choose from (after the build key), or null. */
  get openBuildList(): readonly string[] | null {
    return this.buildList;
  }

  private ownSelection(): number[] {
    const w = this.selectionWorld();
    return this.selection.selectedIds.filter((id) => {
      const e = w.get(id);
      return e && e.owner === this.selection.localPlayerId;
    });
  }

  private ownUnits(): number[] {
    const w = this.selectionWorld();
    return this.ownSelection().filter((id) => !w.get(id)?.isBuilding);
  }

  private selectionWorld(): SelectionWorld {
    return this.selection.world;
  }

  private tile(sx: number, sy: number): [number, number] {
    const [fx, fy] = this.view.tileAt(sx, sy);
    return [Math.floor(fx), Math.floor(fy)];
  }
}
