// The play page: choose a classic map and the seats' factions, start the match in the engine
// module and watch it on a 2D canvas drawn from the interpolated render snapshot.
import '../selftest/play_checks.js';
import { setPlayFailure, setPlayProbe } from '../selftest/play_checks.js';
import { runSelfTestFromLocation } from '../selftest/selftest.js';
import { Engine, sharedEngine } from '../engine/engine.js';
import {
  GameMatch,
  GRID_CORRUPTION_LEVEL,
  GRID_CORRUPTION_STYLE,
  GRID_FOG,
  GRID_LEVELS,
  GRID_RAMPS,
  GRID_TILES,
  RenderInfo,
  SeatConfig,
} from '../engine/game_match.js';
import { warningLines } from '../engine/match_warnings.js';
import type { SnapshotView } from '../engine/snapshot.js';
import { FrameDriver } from '../loop/frame_driver.js';
import { CatalogueEntry, loadCatalogue } from '../maps/catalogue.js';
import { readPreviewMap } from '../maps/play_map.js';
import { drawPreview } from '../maps/preview.js';
import { Camera, edgeScroll, keyScroll, minimapTile, SCROLL_SPEED, TILE_PX } from '../render/camera.js';
import { hoverTipLines } from './hover_tip.js';
import { FOG_HIDDEN, FOG_VISIBLE } from '../render/layers.js';
import { css, playerRgb } from '../render/palette.js';
import { GridSource, WorldRenderer } from '../render/world_renderer.js';

const RACES: [string, string][] = [
  ['dwarf', 'Dwarves'],
  ['goblin', 'Goblins'],
  ['ratmen', 'Ratmen'],
  ['lizardmen', 'Lizardmen'],
  ['human', 'Humans'],
  ['undead', 'Undead'],
  ['high_elf', 'High Elves'],
  ['wood_elf', 'Wood Elves'],
  ['dark_elf', 'Dark Elves'],
];

const params = new URLSearchParams(location.search);
const byId = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;

let catalogue: CatalogueEntry[] = [];
let mapText = '';
let chosen: CatalogueEntry | null = null;

function seatRow(i: number, race: string): HTMLElement {
  const row = document.createElement('div');
  row.className = 'seat';
  const swatch = document.createElement('span');
  swatch.className = 'swatch';
  swatch.style.background = css(playerRgb(i));
  const kind = document.createElement('span');
  kind.className = 'seat-kind';
  kind.textContent = i === 0 ? 'You' : 'Computer';
  const select = document.createElement('select');
  select.dataset['seat'] = String(i);
  for (const [key, name] of [['random', 'Random'] as [string, string], ...RACES]) {
    const o = document.createElement('option');
    o.value = key;
    o.textContent = name;
    select.appendChild(o);
  }
  select.value = race;
  row.append(swatch, kind, select);
  return row;
}

async function chooseMap(entry: CatalogueEntry): Promise<void> {
  chosen = entry;
  byId('map-description').textContent = `${entry.description} — ${entry.players} seats, ${entry.size} × ${entry.size}`;
  const res = await fetch(entry.play);
  if (!res.ok) throw new Error(`cannot load ${entry.play} (${res.status})`);
  mapText = await res.text();
  drawPreview(byId<HTMLCanvasElement>('map-preview'), readPreviewMap(mapText), 256);
  const wanted = (params.get('races') ?? '').split(',').filter((r) => r);
  const seats = byId('seats');
  seats.replaceChildren();
  for (let i = 0; i < entry.players; i++) seats.appendChild(seatRow(i, wanted[i] ?? (i === 0 ? 'dwarf' : 'random')));
}

function chosenSeats(): SeatConfig[] {
  const out: SeatConfig[] = [];
  document.querySelectorAll<HTMLSelectElement>('#seats select').forEach((s) => {
    const id = Number(s.dataset['seat']);
    // "watch=1": every seat is a computer player and the view sees everything.
    out.push({ playerId: id, kind: id === 0 && params.get('watch') !== '1' ? 'human' : 'ai', race: s.value });
  });
  return out;
}

function gridSource(match: GameMatch): GridSource {
  const empty = new Uint8Array(match.info.width * match.info.height);
  return {
    width: match.info.width,
    height: match.info.height,
    tiles: () => match.grid(GRID_TILES) ?? empty,
    levels: () => match.grid(GRID_LEVELS),
    ramps: () => match.grid(GRID_RAMPS),
    fog: () => match.grid(GRID_FOG) ?? empty,
    corruptionLevel: () => match.grid(GRID_CORRUPTION_LEVEL) ?? empty,
    corruptionStyle: () => match.grid(GRID_CORRUPTION_STYLE) ?? empty,
  };
}

/** Lists the match's warnings (texts from the map, set as text only) until the player closes them. */
function showWarnings(match: GameMatch): void {
  const lines = warningLines(match.info.warnings);
  for (const line of warningLines(match.info.warnings, Infinity)) console.warn(`[Game] ${line}`);
  const box = byId('hud-warnings');
  const list = byId('hud-warnings-list');
  list.replaceChildren();
  for (const line of lines) {
    const li = document.createElement('li');
    li.textContent = line;
    list.appendChild(li);
  }
  box.hidden = lines.length === 0;
  byId('hud-warnings-close').onclick = () => (box.hidden = true);
}

function formatClock(tick: number): string {
  const s = Math.floor(tick / 20);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

function startMatch(engine: Engine, match: GameMatch, mapName: string): void {
  byId('setup').hidden = true;
  byId('match').hidden = false;
  const canvas = byId<HTMLCanvasElement>('view');
  const minimap = byId<HTMLCanvasElement>('minimap');
  const { width, height, localPlayerId, players } = match.info;
  const local = players.find((p) => p.id === localPlayerId);
  const allies = new Set(players.filter((p) => local && p.teamId === local.teamId && p.id < 8).map((p) => p.id));
  const renderer = new WorldRenderer(gridSource(match), (owner) => allies.has(owner));
  renderer.allRevealed = localPlayerId < 0;
  renderer.alwaysDraw = params.get('repaint') === '1';

  const camera = new Camera(width, height, innerWidth, innerHeight);
  const fit = () => {
    // Setting a canvas's size clears it, even to the size it has: the renderer must draw again.
    canvas.width = innerWidth;
    canvas.height = innerHeight;
    renderer.invalidate();
    camera.resize(innerWidth, innerHeight);
    moved = true;
  };
  let moved = true;
  fit();
  addEventListener('resize', fit);
  const home = local ?? players.find((p) => p.id === 0);
  if (home?.start) camera.centreOnTile(home.start[0] + 0.5, home.start[1] + 1.5);

  byId('hud-map').textContent = mapName;
  showWarnings(match);
  const list = byId('hud-players');
  for (const p of players.filter((q) => q.id >= 0 && q.id < 8)) {
    const li = document.createElement('li');
    if (p.id === localPlayerId) li.className = 'local';
    const sw = document.createElement('span');
    sw.className = 'swatch';
    sw.style.background = css(playerRgb(p.id));
    li.append(sw, document.createTextNode(`${p.raceName ?? p.race}${p.id === localPlayerId ? ' (you)' : ''}`));
    list.appendChild(li);
  }

  // Input: held keys, the mouse near the edges, clicks and drags on the minimap.
  const keys = new Set<string>();
  addEventListener('keydown', (e) => keys.add(e.key));
  addEventListener('keyup', (e) => keys.delete(e.key));
  addEventListener('blur', () => keys.clear());
  let mouse: [number, number] = [-1, -1];
  canvas.addEventListener('mousemove', (e) => (mouse = [e.clientX, e.clientY]));
  canvas.addEventListener('mouseleave', () => (mouse = [-1, -1]));

  // Hover text: the entity under the cursor and, for a visible enemy, what our fighters deal to it.
  const tip = byId('hover-tip');
  let tipKey = '';
  const showTip = () => {
    const view = lastView;
    if (!view || mouse[0] < 0) {
      tip.hidden = true;
      tipKey = '';
      return;
    }
    const r = canvas.getBoundingClientRect();
    const tx = Math.floor((camera.x + mouse[0] - r.left) / TILE_PX);
    const ty = Math.floor((camera.y + mouse[1] - r.top) / TILE_PX);
    const fog = match.grid(GRID_FOG);
    const seen = renderer.allRevealed || !fog || fog[ty * width + tx] === FOG_VISIBLE;
    const hits: { id: number; typeId: string; building: boolean; hp: number; maxHp: number; owner: number }[] = [];
    const attackers: string[] = [];
    view.forEachEntity((e) => {
      const typeId = e.unitTypeId;
      if (!typeId) return;
      if (e.ownerPlayerId === localPlayerId && !e.isBuilding && e.hasCombat) attackers.push(typeId);
      if (hits.length > 0 || !seen) return;
      const w = Math.max(1, e.gridWidth), h = Math.max(1, e.gridHeight);
      if (tx >= e.gridX && tx < e.gridX + w && ty >= e.gridY && ty < e.gridY + h && !e.isProjectile)
        hits.push({ id: e.entityId, typeId, building: e.isBuilding, hp: e.hp, maxHp: e.maxHp, owner: e.ownerPlayerId });
    });
    const h = hits[0];
    if (!h) {
      tip.hidden = true;
      tipKey = '';
      return;
    }
    const hostile = h.owner >= 0 && !allies.has(h.owner) && localPlayerId >= 0;
    const key = `${h.id}:${Math.ceil(h.hp)}:${hostile}:${attackers.join(',')}`;
    if (key !== tipKey) {
      tipKey = key;
      const lines = hoverTipLines(
        { typeId: h.typeId, isBuilding: h.building, hp: h.hp, maxHp: h.maxHp, hostile },
        attackers,
        (q) => engine.resolveDamage(q),
      );
      tip.replaceChildren(...lines.map((line) => Object.assign(document.createElement('div'), { textContent: line })));
    }
    tip.style.left = `${mouse[0] + 14}px`;
    tip.style.top = `${mouse[1] + 14}px`;
    tip.hidden = false;
  };
  let dragging = false;
  const jump = (e: MouseEvent) => {
    const r = minimap.getBoundingClientRect();
    const [tx, ty] = minimapTile(e.clientX - r.left, e.clientY - r.top, r.width, r.height, width, height);
    camera.centreOnTile(tx, ty);
    moved = true;
  };
  minimap.addEventListener('mousedown', (e) => {
    dragging = true;
    jump(e);
  });
  addEventListener('mousemove', (e) => dragging && jump(e));
  addEventListener('mouseup', () => (dragging = false));

  let last = performance.now();
  let frames = 0;
  let fpsFrames = 0;
  let fpsSince = last;
  let lastView: SnapshotView | null = null;
  let engineMs = 0;
  let drawMs = 0;
  let stepMs = 0;
  let frameMs = 0;
  let frameStart = 0;
  let displayFrames = 0;
  let lastInfo: RenderInfo | null = null;
  const clock = byId('hud-clock');
  const phase = byId('hud-phase');
  const fps = byId('hud-fps');
  let shownSecond = -1;
  let shownPhase = '';

  const draw = (alpha: number) => {
    const now = performance.now();
    const dt = Math.min(0.1, (now - last) / 1000);
    last = now;
    const [kx, ky] = keyScroll(keys);
    const [ex, ey] = edgeScroll(mouse[0], mouse[1], canvas.width, canvas.height);
    const sx = Math.sign(kx + ex);
    const sy = Math.sign(ky + ey);
    if (sx || sy) moved = camera.scrollBy(sx * SCROLL_SPEED * dt, sy * SCROLL_SPEED * dt) || moved;
    const t0 = performance.now();
    const { view, info } = match.render(alpha);
    const t1 = performance.now();
    renderer.draw(canvas, minimap, camera, view, info, now);
    engineMs += t1 - t0;
    drawMs += performance.now() - t1;
    lastView = view;
    lastInfo = info;
    moved = false;
    showTip();
    frames++;
    fpsFrames++;
    if (now - fpsSince >= 1000) {
      fps.textContent = `${Math.round((fpsFrames * 1000) / (now - fpsSince))} fps`;
      fpsFrames = 0;
      fpsSince = now;
    }
    // Text is laid out again whenever it is set, so it is set only when it changes.
    const second = Math.floor(info.tick / 20);
    if (second !== shownSecond) {
      shownSecond = second;
      clock.textContent = formatClock(info.tick);
    }
    if (info.phase !== shownPhase) {
      shownPhase = info.phase;
      phase.textContent = info.phase[0]!.toUpperCase() + info.phase.slice(1);
    }
  };

  // The engine's frame says whether anything changed; a camera move is a change too.
  const driver = new FrameDriver(
    {
      loop: (a) => match.loop(a),
      beginFrame: (t) => {
        frameStart = performance.now();
        const f = match.beginFrame(t);
        stepMs += performance.now() - frameStart;
        return { ...f, draw: f.draw || moved || keys.size > 0 || mouse[0] >= 0 };
      },
      endFrame: () => {
        match.endFrame();
        frameMs += performance.now() - frameStart;
        displayFrames++;
      },
    },
    draw,
  );
  driver.start();

  setPlayProbe(() => {
    const fog = match.grid(GRID_FOG) ?? new Uint8Array(0);
    let hidden = 0;
    let visible = 0;
    for (let i = 0; i < fog.length; i++) {
      if (fog[i] === FOG_HIDDEN) hidden++;
      else if (fog[i] === FOG_VISIBLE) visible++;
    }
    const corruption = match.grid(GRID_CORRUPTION_LEVEL) ?? new Uint8Array(0);
    let corrupted = 0;
    for (let i = 0; i < corruption.length; i++) if (corruption[i]! > 0) corrupted++;
    let townHalls = 0;
    lastView?.forEachEntity((e) => {
      if (e.isBuilding && (e.unitTypeId ?? '').endsWith('_town_hall')) townHalls++;
    });
    return {
      map: mapName,
      seats: players.filter((p) => p.id >= 0 && p.id < 8).length,
      tick: lastInfo?.tick ?? 0,
      rows: lastView?.entityCount ?? 0,
      townHalls,
      frames,
      hiddenTiles: hidden,
      visibleTiles: visible,
      corruptedTiles: corrupted,
      engineMsPerFrame: frames ? engineMs / frames : 0,
      drawMsPerFrame: frames ? drawMs / frames : 0,
      engineMs,
      drawMs,
      stepMs,
      frameMs,
      displayFrames,
      painted: renderer.framesDrawn,
      paintedInPart: renderer.framesPartial,
      cameraX: camera.x,
      cameraY: camera.y,
      phase: lastInfo?.phase ?? '',
    };
  }, { skipTicks: (count) => match.stepTicks(count) });
}

async function start(): Promise<void> {
  const message = byId('setup-message');
  message.textContent = '';
  if (!chosen || !mapText) return;
  try {
    const engine = await sharedEngine();
    const seed = Number(params.get('seed') ?? '') || (Date.now() % 1000000) + 1;
    const match = GameMatch.create(engine.api, { customMapData: mapText, slots: chosenSeats(), mapSeed: seed });
    startMatch(engine, match, chosen.name);
  } catch (e) {
    const text = e instanceof Error ? e.message : String(e);
    message.textContent = text.replace(/^game_create: /, '');
    setPlayFailure(text);
  }
}

async function main(): Promise<void> {
  void runSelfTestFromLocation();
  try {
    catalogue = await loadCatalogue();
  } catch (e) {
    setPlayFailure(`the map catalogue did not load: ${String(e)}`);
    byId('setup-message').textContent = 'The map catalogue could not be loaded.';
    return;
  }
  const select = byId<HTMLSelectElement>('map-select');
  for (const entry of catalogue) {
    const o = document.createElement('option');
    o.value = entry.id;
    o.textContent = `${entry.name} (${entry.players})`;
    select.appendChild(o);
  }
  const wanted = catalogue.find((c) => c.id === params.get('map')) ?? catalogue.find((c) => c.players === 4) ?? catalogue[0];
  if (!wanted) return;
  select.value = wanted.id;
  select.addEventListener('change', () => {
    const entry = catalogue.find((c) => c.id === select.value);
    if (entry) void chooseMap(entry).catch((e) => (byId('setup-message').textContent = String(e)));
  });
  byId('start-button').addEventListener('click', () => void start());
  await chooseMap(wanted);
  if (params.get('autostart') === '1') await start();
}

void main();
