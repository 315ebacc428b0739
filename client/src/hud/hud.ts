// The in-match interface: top bar, selection panel, command card, brief messages, attack alerts
// with minimap pings, and sounds. It reads the match through its engine exports and the render
// snapshot, hears the match's events once per frame, and sends every order through the input
// layer's command path (never into the match by itself).
//
// play.ts mounts it once the match runs (`mountHud`) and calls `frame` after each drawn frame.
import { signal } from '@preact/signals';
import type { DamageAnswer, DamageQuery, EngineApi } from '../engine/engine.js';
import type { SnapshotView } from '../engine/snapshot.js';
import { cardSlotAction, hotkeyLabel } from '../input/bindings.js';
import { minimapTile } from '../render/camera.js';
import { SoundBoard } from '../audio/sound_board.js';
import { readVolumes, writeVolumes, type SettingsStorage } from '../audio/volume.js';
import { AlertBoard, type AlertKind } from './alerts.js';
import { buttonForBinding, cardButtons, damageFigures, type CardAnswer, type CardButton, type CardPage, type Command } from './command_card.js';
import { feedbackFor, MessageLog, placementText, refusalText, shortText } from './feedback.js';
import { HudEngine, type QueueItem } from './hud_engine.js';
import { activeHud, setActiveHud } from './hud_probe.js';
import { MatchEvents } from './match_events.js';
import { mountViews, type HudActions, type HudState, type Member, type SelectionInfo } from './views.js';

/** The selection the panels show and narrow (the input layer's model). */
export interface HudSelection {
  readonly selectedIds: readonly number[];
  onChange(fn: () => void): unknown;
  set?(ids: number[]): void;
  isolate(id: number): void;
  deselect(id: number): void;
}

/** The input layer's command path and modes. */
export interface HudInput {
  issue(command: Command): unknown;
  beginMode(mode: string): void;
  beginPlacement(buildingTypeId: string): void;
  smartOrderAtTile(x: number, y: number, shift: boolean): void;
  onCardKey?: ((action: string) => boolean) | null;
}

export interface HudOptions {
  api: EngineApi;
  handle: number;
  localPlayerId: number;
  mapWidth: number;
  mapHeight: number;
  /** Whether entities of this owner are the local player's enemies. */
  isHostile(owner: number): boolean;
  minimap: HTMLCanvasElement;
  selection?: HudSelection;
  input?: HudInput;
  /** The key shown on a button and the action of a list slot (by default the key-binding table's). */
  hotkeyLabel?: (action: string) => string;
  slotAction?: (slot: number) => string;
  resolveDamage?: (q: DamageQuery) => DamageAnswer;
  openMenu?: () => void;
  centreOnTile?: (x: number, y: number) => void;
  /** The battlefield's visible rectangle in world pixels (for the loudness of sounds). */
  viewRect?: () => { x: number; y: number; w: number; h: number };
  storage?: SettingsStorage;
  now?: () => number;
}

/** How often the stock and the selection panel are read again, and the card. */
export const PANEL_REFRESH_MS = 200;
export const CARD_REFRESH_MS = 500;

const EVENT_NAMES = ['not-enough-resources', 'not-enough-food', 'building-complete', 'upgrade-complete', 'unit-trained', 'entity-attacked', 'play-sound'];

export class Hud implements HudActions {
  readonly events: MatchEvents;
  readonly sounds: SoundBoard;
  readonly alerts = new AlertBoard();
  readonly log = new MessageLog();
  readonly state: HudState = {
    stock: signal(null),
    buttons: signal([]),
    selection: signal<SelectionInfo>({ kind: 'none' }),
    messages: signal([]),
    volume: signal(80),
    menuKey: '',
  };
  private readonly engine: HudEngine;
  private readonly now: () => number;
  private readonly storage: SettingsStorage | null;
  private readonly unmount: () => void;
  private readonly teardown: (() => void)[] = [];
  private readonly pingCanvas: HTMLCanvasElement | null;
  private readonly bottom: HTMLElement | null;
  private readonly names = new Map<string, string>();
  private readonly roles = new Map<string, string>();
  private readonly figures = new Map<string, string>();
  private ids: readonly number[] = [];
  private page: CardPage = { name: 'main', part: 0 };
  private card: CardAnswer | null = null;
  private view: SnapshotView | null = null;
  private lastPanel = -Infinity;
  private lastCard = -Infinity;
  private cardDirty = true;
  private shownMessages = '';
  private pingsShown = false;
  /** Counts for the self-tests: messages said, alerts raised, card presses, frames and their time. */
  readonly counts = { messages: 0, alerts: 0, presses: 0, notices: 0, frames: 0, frameMs: 0 };

  constructor(private readonly o: HudOptions) {
    this.now = o.now ?? (() => performance.now());
    this.engine = new HudEngine(o.api, o.handle);
    this.events = new MatchEvents(this.engine);
    this.storage = o.storage ?? (typeof localStorage !== 'undefined' ? localStorage : null);
    const volumes = this.storage ? readVolumes(this.storage) : { masterVolume: 80, sfxVolume: 80 };
    this.state.volume.value = volumes.masterVolume;
    this.state.menuKey = (o.hotkeyLabel ?? ((a: string) => hotkeyLabel(a)))('menu');
    this.sounds = new SoundBoard(volumes);
    const byId = (id: string) => document.getElementById(id)!;
    this.unmount = mountViews(
      { stock: byId('hud-stock'), selection: byId('hud-selection'), card: byId('hud-card'), messages: byId('hud-messages') },
      this.state,
      this,
    );
    this.pingCanvas = document.getElementById('minimap-pings') as HTMLCanvasElement | null;
    this.bottom = document.getElementById('hud-bottom');
    for (const name of EVENT_NAMES) this.events.on(name, (p) => this.onEvent(name, p));
    this.events.pump();
    setActiveHud(this);

    // The selection: the input layer's model, or its window notice.
    if (o.selection) {
      const off = o.selection.onChange(() => this.selectionChanged(o.selection!.selectedIds));
      if (typeof off === 'function') this.teardown.push(off as () => void);
      this.selectionChanged(o.selection.selectedIds);
    }
    const onNotice = (e: Event) => {
      if (o.selection) return;
      const ids = (e as CustomEvent<{ selectedIds?: number[] }>).detail?.selectedIds;
      if (Array.isArray(ids)) this.selectionChanged(ids);
    };
    this.listen(window, 'selection-changed', onNotice);
    if (o.input) o.input.onCardKey = (action) => this.pressBinding(action);
    // What the input layer refuses or voices itself (placement, a worker that carries something else).
    this.listen(window, 'input-refused', (e) => {
      const d = (e as CustomEvent<{ name?: string; payload?: Record<string, unknown> }>).detail ?? {};
      const p = d.payload ?? {};
      if (d.name === 'placement-refused') this.say('refusal', placementText(String(p['reason'] ?? '')), 'error_buzz');
      else if (d.name === 'not-enough-resources') this.say('refusal', shortText(String(p['resource'] ?? 'resources')), 'error_buzz');
      else if (d.name === 'not-enough-food') this.say('refusal', refusalText('population'), 'error_buzz');
    });
    this.listen(window, 'play-sound', (e) => {
      const id = (e as CustomEvent<{ soundId?: string }>).detail?.soundId;
      if (typeof id === 'string' && id) this.sounds.play(id);
    });
    this.listen(window, 'command-issued', () => this.sounds.play('unit_ack'));

    // The minimap: a right click orders the selection there (and does not move the view, which
    // the left button does).
    this.listen(o.minimap, 'mousedown', (e) => {
      if ((e as MouseEvent).button !== 0) e.stopImmediatePropagation();
    });
    this.listen(o.minimap, 'contextmenu', (e) => {
      const m = e as MouseEvent;
      m.preventDefault();
      const r = o.minimap.getBoundingClientRect();
      const [tx, ty] = minimapTile(m.clientX - r.left, m.clientY - r.top, r.width, r.height, o.mapWidth, o.mapHeight);
      if (this.ids.length) o.input?.smartOrderAtTile(Math.floor(tx), Math.floor(ty), m.shiftKey);
    });
    // Audio opens on the player's first press (web views keep it shut until then).
    const unlock = () => this.sounds.unlock();
    this.listen(window, 'pointerdown', unlock);
    this.listen(window, 'keydown', unlock);
  }

  private listen(target: EventTarget, name: string, fn: (e: Event) => void): void {
    target.addEventListener(name, fn);
    this.teardown.push(() => target.removeEventListener(name, fn));
  }

  /** After each drawn frame: events, panels (at their own pace), messages and pings. */
  frame(view: SnapshotView): void {
    const now = this.now();
    const started = performance.now();
    this.view = view;
    try {
      this.events.pump();
      if (now - this.lastPanel >= PANEL_REFRESH_MS) {
        this.lastPanel = now;
        this.state.stock.value = this.engine.playerState();
        this.refreshSelection();
      }
      if (this.cardDirty || now - this.lastCard >= CARD_REFRESH_MS) this.refreshCard(now);
    } catch (e) {
      console.error('[Hud] panel update failed:', e);
    }
    const messages = this.log.visible(now);
    const key = messages.map((m) => `${m.id}`).join(',');
    if (key !== this.shownMessages) {
      this.shownMessages = key;
      this.state.messages.value = [...messages];
    }
    this.drawPings(now);
    this.counts.frames++;
    this.counts.frameMs += performance.now() - started;
  }

  selectionChanged(ids: readonly number[]): void {
    this.ids = [...ids];
    this.page = { name: 'main', part: 0 };
    this.cardDirty = true;
    this.lastPanel = -Infinity;
  }

  /**
   * Presses the card's button of a key-binding action (and takes "last_alert"); false when the
   * interface has nothing for it.
   */
  pressBinding(action: string): boolean {
    if (action === 'last_alert') return this.jumpToLastAlert();
    const b = buttonForBinding(this.state.buttons.value, action);
    if (!b) return false;
    this.press(b);
    return true;
  }

  press(b: CardButton): void {
    this.counts.presses++;
    if (!b.ok && !b.sendWhenRefused) {
      this.say('refusal', b.refusal ?? 'cannot do that now', 'error_buzz');
      return;
    }
    const a = b.action;
    if (a.kind !== 'command') this.sounds.play('click');
    if (a.kind === 'page') {
      this.page = a.page;
      this.cardDirty = true;
      this.refreshCard(this.now());
    } else if (a.kind === 'mode') this.o.input?.beginMode(a.mode);
    else if (a.kind === 'place') this.o.input?.beginPlacement(a.buildingTypeId);
    else this.issue(a.command);
  }

  cancelQueue(item: QueueItem): void {
    const building = this.ids[0];
    if (building === undefined) return;
    if (item.kind === 'research') this.issue({ type: 'cancel_research', buildingEntityId: building, queueIndex: item.index });
    else if (item.kind === 'building_upgrade') this.issue({ type: 'cancel_building_upgrade', buildingEntityId: building });
    else this.issue({ type: 'cancel_train', buildingEntityId: building, queueIndex: item.index });
  }

  pickMember(id: number, shift: boolean): void {
    if (shift) this.o.selection?.deselect(id);
    else this.o.selection?.isolate(id);
  }

  openMenu(): void {
    if (this.o.openMenu) this.o.openMenu();
    else dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape' }));
  }

  setVolume(volume: number): void {
    const v = this.storage ? writeVolumes(this.storage, { masterVolume: volume }) : { masterVolume: volume, sfxVolume: 80 };
    this.state.volume.value = v.masterVolume;
    this.sounds.setVolumes(v);
  }

  /** Centres the view on the latest attack alert; false when there was none. */
  jumpToLastAlert(): boolean {
    const a = this.alerts.latest;
    if (!a) return false;
    return this.centreView(a.x + 0.5, a.y + 0.5);
  }

  /** Centres the battlefield view on a tile (false when the page gave no camera). */
  centreView(x: number, y: number): boolean {
    if (!this.o.centreOnTile) return false;
    this.o.centreOnTile(x, y);
    return true;
  }

  get mapSize(): [number, number] {
    return [this.o.mapWidth, this.o.mapHeight];
  }

  get localPlayerId(): number {
    return this.o.localPlayerId;
  }

  /** The last snapshot the panels read (for the self-tests). */
  get lastView(): SnapshotView | null {
    return this.view;
  }

  /** Sets the selection through the input layer's model when there is one (self-tests). */
  select(ids: number[]): void {
    if (this.o.selection?.set) this.o.selection.set(ids);
    else this.selectionChanged(ids);
  }

  destroy(): void {
    if (activeHud() === this) setActiveHud(null);
    for (const t of this.teardown) t();
    if (this.o.input && this.o.input.onCardKey) this.o.input.onCardKey = null;
    this.unmount();
    this.sounds.close();
  }

  private issue(command: Command): void {
    try {
      if (this.o.input) this.o.input.issue(command);
      else this.o.api.call('game_issue', this.o.handle, JSON.stringify(command));
    } catch (e) {
      console.error('[Hud] the order was not taken:', e);
    }
    this.cardDirty = true;
    this.lastPanel = -Infinity;
  }

  private say(kind: 'refusal' | 'notice' | 'alert', text: string, sound: string): void {
    this.log.push(kind, text, this.now());
    this.counts.messages++;
    this.sounds.play(sound);
  }

  private nameOf(id: string): string {
    let name = this.names.get(id);
    if (name === undefined) {
      try {
        name = this.engine.names([id])[id] ?? id;
      } catch {
        name = id;
      }
      this.names.set(id, name);
    }
    return name;
  }

  private onEvent(name: string, payload: unknown): void {
    const p = (payload ?? {}) as Record<string, unknown>;
    if (name === 'play-sound') {
      this.playSound(p);
      return;
    }
    if (name === 'entity-attacked') {
      this.onAttacked(p);
      return;
    }
    if (name === 'unit-trained') {
      if (p['playerId'] === this.o.localPlayerId) this.sounds.play('unit_ready');
      this.cardDirty = true;
      return;
    }
    const f = feedbackFor(name, payload, { localPlayerId: this.o.localPlayerId, nameOf: (id) => this.nameOf(id) });
    if (!f) return;
    if (f.kind === 'notice') this.counts.notices++;
    this.say(f.kind, f.text, f.sound);
    this.cardDirty = true;
  }

  private playSound(p: Record<string, unknown>): void {
    const id = typeof p['soundId'] === 'string' ? p['soundId'] : '';
    if (!id) return;
    if (typeof p['playerId'] === 'number' && p['playerId'] !== this.o.localPlayerId) return;
    let level = 1;
    const rect = this.visibleRect();
    if (rect && typeof p['x'] === 'number' && typeof p['y'] === 'number') {
      // Full inside the view, fading to nothing half a screen beyond its edge.
      const dx = Math.max(0, Math.abs(p['x'] - (rect.x + rect.w / 2)) - rect.w / 2) / (rect.w / 2);
      const dy = Math.max(0, Math.abs(p['y'] - (rect.y + rect.h / 2)) - rect.h / 2) / (rect.h / 2);
      level = 1 - Math.min(1, Math.hypot(dx, dy));
    }
    this.sounds.play(id, level);
  }

  /** The battlefield the player sees: the view less the bottom panel over it. */
  private visibleRect(): { x: number; y: number; w: number; h: number } | null {
    const r = this.o.viewRect?.();
    if (!r) return null;
    const covered = this.bottom?.offsetHeight ?? 0;
    return { ...r, h: Math.max(1, r.h - covered) };
  }

  private onAttacked(p: Record<string, unknown>): void {
    if (p['targetPlayerId'] !== this.o.localPlayerId) return;
    const attacker = typeof p['attackerPlayerId'] === 'number' ? p['attackerPlayerId'] : -1;
    if (!this.o.isHostile(attacker)) return;
    const target = typeof p['targetEntityId'] === 'number' ? this.view?.entity(p['targetEntityId']) : null;
    if (!target) return;
    // What the player is looking at needs no alarm.
    const rect = this.visibleRect();
    if (rect && target.x >= rect.x && target.x < rect.x + rect.w && target.y >= rect.y && target.y < rect.y + rect.h) return;
    const kind: AlertKind = target.isBuilding ? 'base' : 'units';
    const alert = this.alerts.report(target.gridX, target.gridY, kind, this.now());
    if (!alert) return;
    this.counts.alerts++;
    this.say('alert', kind === 'base' ? 'your base is under attack' : 'your forces are under attack', 'alert_under_attack');
  }

  private refreshCard(now: number): void {
    this.lastCard = now;
    this.cardDirty = false;
    this.card = this.ids.length ? this.engine.commandCard(this.ids) : null;
    this.state.buttons.value = this.card
      ? cardButtons(this.card, this.page, {
          selection: this.ids,
          hotkeyLabel: this.o.hotkeyLabel ?? ((a) => hotkeyLabel(a)),
          slotAction: this.o.slotAction ?? cardSlotAction,
          resolveDamage: this.o.resolveDamage,
        })
      : [];
  }

  /** "per hit vs light 9 · …" for the entity's own weapon as it is now (upgrades counted). */
  private figuresOf(damage: number, damageType: string): string | undefined {
    if (!this.o.resolveDamage) return undefined;
    const key = `${damage}:${damageType}`;
    let text = this.figures.get(key);
    if (text === undefined) {
      const f = damageFigures({ raw: damage, damageType }, this.o.resolveDamage);
      text = f ? `per hit vs ${f}` : '';
      this.figures.set(key, text);
    }
    return text || undefined;
  }

  private roleOf(id: number, typeId: string): string {
    let role = this.roles.get(typeId);
    if (role === undefined) {
      role = this.engine.entityDetails(id)?.role ?? '';
      this.roles.set(typeId, role);
    }
    return role;
  }

  private refreshSelection(): void {
    const view = this.view;
    const alive = view ? this.ids.filter((id) => view.entity(id) !== null) : [...this.ids];
    if (alive.length === 0) {
      this.state.selection.value = { kind: 'none' };
      return;
    }
    if (alive.length === 1) {
      const details = this.engine.entityDetails(alive[0]!);
      const e = view?.entity(alive[0]!);
      const isBuilding = e?.isBuilding ?? details?.complete !== undefined;
      this.state.selection.value = details ? { kind: 'one', details, isBuilding, figures: !isBuilding && (details.damage ?? 0) > 0 ? this.figuresOf(details.damage!, details.damageType ?? 'blunt') : undefined } : { kind: 'none' };
      return;
    }
    const members: Member[] = [];
    for (const id of alive) {
      const e = view?.entity(id);
      if (!e) continue;
      const typeId = e.unitTypeId ?? '';
      members.push({ id, typeId, role: this.roleOf(id, typeId), owner: e.ownerPlayerId, isBuilding: e.isBuilding, hp: e.hp, maxHp: e.maxHp });
    }
    this.state.selection.value = { kind: 'many', members, primary: alive[0]! };
  }

  private drawPings(now: number): void {
    const c = this.pingCanvas;
    if (!c) return;
    const pings = this.alerts.pings(now);
    if (pings.length === 0 && !this.pingsShown) return;
    const g = c.getContext('2d');
    if (!g) return;
    g.clearRect(0, 0, c.width, c.height);
    this.pingsShown = pings.length > 0;
    for (const p of pings) {
      const x = ((p.x + 0.5) / this.o.mapWidth) * c.width;
      const y = ((p.y + 0.5) / this.o.mapHeight) * c.height;
      // Two rings closing in on the place, fading with age.
      for (const k of [0, 0.5]) {
        const t = (p.age * 3 + k) % 1;
        g.strokeStyle = `rgba(255, 64, 48, ${(1 - p.age) * (1 - t)})`;
        g.lineWidth = 2;
        g.beginPath();
        g.arc(x, y, 4 + (1 - t) * 14, 0, Math.PI * 2);
        g.stroke();
      }
    }
  }
}

export function mountHud(options: HudOptions): Hud {
  return new Hud(options);
}
