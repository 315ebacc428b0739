// The panels of the match, drawn with preact from signals the interface controller fills: the
// stock in the top bar, the selection panel (one entity in detail, or a grid of several), the
// command card, and the brief messages. The views hold no game logic: every press is handed to
// the controller's actions.
import { render } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import type { Signal } from '@preact/signals';
import type { CardButton } from './command_card.js';
import { CARD_COLUMNS, costText } from './command_card.js';
import type { Message } from './feedback.js';
import type { EntityDetails, PlayerStock, QueueItem } from './hud_engine.js';
import { drawPortrait } from './portrait.js';

export interface Member {
  id: number;
  typeId: string;
  role: string;
  owner: number;
  isBuilding: boolean;
  hp: number;
  maxHp: number;
}

export type SelectionInfo =
  | { kind: 'none' }
  | { kind: 'one'; details: EntityDetails; isBuilding: boolean; figures?: string }
  | { kind: 'many'; members: Member[]; primary: number };

export interface HudState {
  stock: Signal<PlayerStock | null>;
  buttons: Signal<CardButton[]>;
  selection: Signal<SelectionInfo>;
  messages: Signal<readonly Message[]>;
  volume: Signal<number>;
  /** The key of the menu, shown on its button ("" when it has none). */
  menuKey: string;
}

export interface HudActions {
  press(button: CardButton): void;
  cancelQueue(item: QueueItem): void;
  pickMember(id: number, shift: boolean): void;
  openMenu(): void;
  setVolume(volume: number): void;
}

/** Grid cells of the several-entity view; more members are counted, not drawn. */
export const GRID_CELLS = 24;

function Portrait({ role, owner, isBuilding, size }: { role: string; owner: number; isBuilding: boolean; size: number }) {
  const ref = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const g = ref.current?.getContext('2d');
    if (g) drawPortrait(g, size, role, owner, isBuilding);
  }, [role, owner, isBuilding, size]);
  return <canvas ref={ref} class="portrait" width={size} height={size} data-role={role} />;
}

function Bar({ value, max, kind }: { value: number; max: number; kind: 'hp' | 'mana' | 'progress' }) {
  const f = max > 0 ? Math.max(0, Math.min(1, value / max)) : 0;
  const tone = kind !== 'hp' ? kind : f > 0.6 ? 'hp-high' : f > 0.3 ? 'hp-mid' : 'hp-low';
  return (
    <div class={`bar ${kind}`}>
      <div class={`fill ${tone}`} style={{ width: `${Math.round(f * 100)}%` }} />
    </div>
  );
}

const RESOURCES = ['gold', 'lumber', 'stone', 'oil'] as const;

export function TopBar({ state, actions }: { state: HudState; actions: HudActions }) {
  const s = state.stock.value;
  return (
    <div class="hud-stock-row">
      {s &&
        RESOURCES.map((r) => (
          <span key={r} class={`stock stock-${r}`} data-resource={r} title={r}>
            <i class={`res-icon res-${r}`} />
            {Math.floor(s[r])}
          </span>
        ))}
      {s && (
        <span class={`stock stock-pop${s.population >= s.maxPopulation ? ' full' : ''}`} data-resource="population" title="population / cap">
          <i class="res-icon res-pop" />
          {s.population} / {s.maxPopulation}
        </span>
      )}
      <label class="hud-volume" title="Sound volume">
        Sound
        <input
          type="range"
          min={0}
          max={100}
          value={state.volume.value}
          onInput={(e) => actions.setVolume(Number((e.target as HTMLInputElement).value))}
        />
      </label>
      <button type="button" class="hud-menu-button" id="hud-menu-button" onClick={() => actions.openMenu()}>
        Menu{state.menuKey && <kbd class="menu-key">{state.menuKey}</kbd>}
      </button>
    </div>
  );
}

function QueueRow({ item, actions }: { item: QueueItem; actions: HudActions }) {
  return (
    <button type="button" class="queue-item" data-queue-index={item.index} title={`Cancel ${item.name} (refunded)`} onClick={() => actions.cancelQueue(item)}>
      <span class="queue-name">{item.name}</span>
      <Bar value={item.progress} max={1} kind="progress" />
      <span class="queue-cancel" aria-hidden="true">✕</span>
    </button>
  );
}

function OneEntity({ d, isBuilding, figures, actions }: { d: EntityDetails; isBuilding: boolean; figures?: string; actions: HudActions }) {
  const hp = d.hp ?? 0;
  const maxHp = d.maxHp ?? 0;
  return (
    <div class="sel-one" data-entity={d.id}>
      <div class="sel-head">
        <Portrait role={d.role} owner={d.owner} isBuilding={isBuilding} size={64} />
        <div class="sel-facts">
          <div class="sel-name">
            {d.name}
            {d.level !== undefined && <span class="sel-level"> · level {d.level}</span>}
            {d.rank !== undefined && <span class="sel-level"> · rank {d.rank}</span>}
          </div>
          {maxHp > 0 && (
            <div class="sel-line">
              <Bar value={hp} max={maxHp} kind="hp" />
              <span class="sel-num">{Math.ceil(hp)} / {Math.ceil(maxHp)}</span>
            </div>
          )}
          {d.level !== undefined && (d.xpToNextLevel ?? 0) > 0 && (
            <div class="sel-line" title="experience">
              <Bar value={d.xp ?? 0} max={d.xpToNextLevel ?? 1} kind="progress" />
              <span class="sel-num">{Math.floor(d.xp ?? 0)} / {Math.floor(d.xpToNextLevel ?? 0)} xp</span>
            </div>
          )}
          {(d.maxMana ?? 0) > 0 && (
            <div class="sel-line">
              <Bar value={d.mana ?? 0} max={d.maxMana ?? 0} kind="mana" />
              <span class="sel-num">{Math.floor(d.mana ?? 0)} / {Math.floor(d.maxMana ?? 0)}</span>
            </div>
          )}
        </div>
      </div>
      <div class="sel-stats">
        <span>Armour {Math.round(d.armor ?? 0)} ({d.armorType ?? 'none'})</span>
        {d.damage !== undefined && (
          <span>
            Damage {Math.round(d.damage)} {d.damageType}
            {d.range !== undefined && d.range > 1 ? ` · range ${Math.round(d.range)}` : ''}
          </span>
        )}
        {figures && <span class="sel-figures">{figures}</span>}
        {d.carrying && <span>Carrying {Math.floor(d.carrying.amount)} {d.carrying.resource}</span>}
        {d.complete === false && <span>Under construction {Math.floor(d.buildProgress ?? 0)}%</span>}
      </div>
      {d.queue && d.queue.length > 0 && (
        <div class="sel-queue">
          {d.queue.map((q) => (
            <QueueRow key={`${q.index}:${q.id}`} item={q} actions={actions} />
          ))}
        </div>
      )}
    </div>
  );
}

function ManyEntities({ members, primary, actions }: { members: Member[]; primary: number; actions: HudActions }) {
  const shown = members.slice(0, GRID_CELLS);
  return (
    <div class="sel-many">
      {shown.map((m) => (
        <button
          type="button"
          key={m.id}
          class={`sel-cell${m.id === primary ? ' primary' : ''}`}
          data-entity={m.id}
          title={`${m.typeId} — click: only this one, Shift+click: drop it`}
          onClick={(e) => actions.pickMember(m.id, (e as MouseEvent).shiftKey)}
        >
          <Portrait role={m.role} owner={m.owner} isBuilding={m.isBuilding} size={32} />
          <Bar value={m.hp} max={m.maxHp} kind="hp" />
        </button>
      ))}
      {members.length > GRID_CELLS && <span class="sel-more">+{members.length - GRID_CELLS}</span>}
    </div>
  );
}

export function SelectionPanel({ state, actions }: { state: HudState; actions: HudActions }) {
  const s = state.selection.value;
  if (s.kind === 'none') return <div class="sel-none">Nothing selected</div>;
  if (s.kind === 'one') return <OneEntity d={s.details} isBuilding={s.isBuilding} figures={s.figures} actions={actions} />;
  return <ManyEntities members={s.members} primary={s.primary} actions={actions} />;
}

export function CommandCard({ state, actions }: { state: HudState; actions: HudActions }) {
  const [tip, setTip] = useState<CardButton | null>(null);
  const buttons = state.buttons.value;
  const shown = tip && buttons.find((b) => b.key === tip.key);
  return (
    <div class="card">
      <div class="card-grid">
        {buttons.map((b) => (
          <button
            type="button"
            key={b.key}
            class={`card-button${b.ok ? '' : ' refused'}`}
            data-card={b.key}
            data-binding={b.binding}
            style={{ gridColumn: `${(b.slot % CARD_COLUMNS) + 1}`, gridRow: `${Math.floor(b.slot / CARD_COLUMNS) + 1}` }}
            aria-disabled={b.ok ? undefined : 'true'}
            onClick={() => actions.press(b)}
            onMouseEnter={() => setTip(b)}
            onMouseLeave={() => setTip(null)}
          >
            <span class="card-label">{b.label}</span>
            {b.cost && <span class="card-cost">{costText(b.cost)}</span>}
            {b.hotkey && <kbd class="card-key">{b.hotkey}</kbd>}
          </button>
        ))}
      </div>
      {shown && (
        <div class="card-tip" role="tooltip">
          {shown.tooltip.map((line, i) => (
            <div key={i} class={i === shown.tooltip.length - 1 && shown.refusal ? 'card-tip-refusal' : ''}>
              {line}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

export function Messages({ state }: { state: HudState }) {
  return (
    <>
      {state.messages.value.map((m) => (
        <div key={m.id} class={`hud-message ${m.kind}`}>
          {m.text}
        </div>
      ))}
    </>
  );
}

export interface HudRoots {
  stock: HTMLElement;
  selection: HTMLElement;
  card: HTMLElement;
  messages: HTMLElement;
}

/** Renders the panels into their places; answers the function that takes them down. */
export function mountViews(roots: HudRoots, state: HudState, actions: HudActions): () => void {
  render(<TopBar state={state} actions={actions} />, roots.stock);
  render(<SelectionPanel state={state} actions={actions} />, roots.selection);
  render(<CommandCard state={state} actions={actions} />, roots.card);
  render(<Messages state={state} />, roots.messages);
  return () => {
    for (const r of Object.values(roots)) render(null, r);
  };
}
