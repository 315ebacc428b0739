// The play page: the skirmish (or watch) set-up, the loading screen while the engine builds the
// match, the match itself on a 2D canvas drawn from the interpolated render snapshot with its
// pause menu (resume, surrender, leave), and the result screen once the match has ended.
import '../selftest/play_checks.js';
import '../selftest/skirmish_checks.js';
import '../selftest/hud_checks.js';
import '../selftest/play_match_checks.js';
import { setMatchInput } from '../selftest/play_match_checks.js';
import { armyMapText, FRAME_RING, setPlayFailure, setPlayProbe } from '../selftest/play_checks.js';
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
} from '../engine/game_match.js';
import { MatchEnd, type MatchResult } from '../engine/match_end.js';
import { MatchOrders } from '../engine/orders.js';
import { warningLines } from '../engine/match_warnings.js';
import type { SnapshotView } from '../engine/snapshot.js';
import { Battlefield } from '../input/battlefield.js';
import { actionsForKey, cardSlotAction, hotkeyLabel } from '../input/bindings.js';
import { InputController } from '../input/controller.js';
import { HeldKeys } from '../input/keys.js';
import { InputOverlay } from '../input/overlay.js';
import { Selection } from '../input/selection.js';
import { FrameDriver } from '../loop/frame_driver.js';
import { loadCatalogue } from '../maps/catalogue.js';
import { Camera, edgeScroll, minimapTile, SCROLL_SPEED, TILE_PX, WORLD_TILE } from '../render/camera.js';
import { hoverTipLines } from './hover_tip.js';
import { mountHud } from '../hud/hud.js';
import { FOG_HIDDEN, FOG_VISIBLE } from '../render/layers.js';
import { css, playerRgb } from '../render/palette.js';
import { loadDrawCatalogue } from '../render/roles.js';
import { GridSource, WorldRenderer } from '../render/world_renderer.js';
import { menuKey, type MenuItem } from '../ui/menu_nav.js';
import { resultView, type ResultPlayerInfo } from '../ui/result_view.js';
import { SetupPage } from '../ui/setup_page.js';
import { newMatchSeed, skirmishConfig } from '../ui/skirmish_setup.js';

const params = new URLSearchParams(location.search);
const byId = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;
const MENU_PAGE = '/index.html';

type Screen = 'setup' | 'loading' | 'match' | 'result';
function showScreen(screen: Screen): void {
  for (const id of ['setup', 'loading', 'match', 'result'] as const) byId(id).hidden = id !== screen;
  document.body.dataset['screen'] = screen;
}

/** Keyboard and mouse for a small overlay menu of buttons; answers a function that focuses its first item. */
function overlayMenu(navId: string, choose: (item: string) => void): { buttons: HTMLButtonElement[]; onKey: (e: KeyboardEvent) => boolean } {
  const buttons = [...byId(navId).querySelectorAll<HTMLButtonElement>('button[data-item]')];
  const items: MenuItem[] = buttons.map((b) => ({ id: b.dataset['item'] ?? '', key: b.dataset['key'] }));
  for (const b of buttons) b.addEventListener('click', () => choose(b.dataset['item'] ?? ''));
  const onKey = (e: KeyboardEvent): boolean => {
    const action = menuKey(items, buttons.indexOf(document.activeElement as HTMLButtonElement), e.key);
    if (!action) return false;
    e.preventDefault();
    if ('focus' in action) buttons[action.focus]?.focus();
    else choose(items[action.choose]!.id);
    return true;
  };
  return { buttons, onKey };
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
  showScreen('match');
  const canvas = byId<HTMLCanvasElement>('view');
  const minimap = byId<HTMLCanvasElement>('minimap');
  const { width, height, localPlayerId, players } = match.info;
  const local = players.find((p) => p.id === localPlayerId);
  const allies = new Set(players.filter((p) => local && p.teamId === local.teamId && p.id < 8).map((p) => p.id));
  const renderer = new WorldRenderer(gridSource(match), (owner) => allies.has(owner));
  const orders = new MatchOrders(engine.api, match.handle);
  renderer.allRevealed = localPlayerId < 0;
  renderer.alwaysDraw = params.get('repaint') === '1';
  void loadDrawCatalogue().then((c) => {
    renderer.catalogue = c;
    renderer.invalidate();
  });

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

  // The end of the match: the engine's result (or the player's surrender), checked after ticks ran.
  const end = new MatchEnd(engine.api, match.handle, () => currentTick, localPlayerId);
  let currentTick = match.info.tick;
  let ended = false;
  let checkEnd = false;
  const finish = (result: MatchResult) => {
    if (ended) return;
    ended = true;
    driver.stop();
    removeEventListener('resize', fit);
    hud.destroy();
    const infos: ResultPlayerInfo[] = players.map((p) => ({
      id: p.id,
      name: `${p.raceName ?? p.race}${p.id === localPlayerId ? ' (you)' : ''}`,
      teamId: p.teamId,
    }));
    match.destroy();
    showResult(resultView(result, infos, localPlayerId));
  };

  // The pause menu on Escape: the match's loop stands still until the player resumes.
  let paused = false;
  const pauseBox = byId('pause-menu');
  const confirmBox = byId('surrender-confirm');
  const setPaused = (on: boolean) => {
    if (ended || paused === on) return;
    paused = on;
    match.loop(on ? 'pause' : 'resume');
    keys.clear();
    pauseBox.hidden = !on;
    confirmBox.hidden = true;
    document.body.dataset['paused'] = on ? '1' : '0';
    if (on) pauseMenu.buttons[0]?.focus();
    else (document.activeElement as HTMLElement | null)?.blur();
  };
  const leave = () => {
    ended = true;
    driver.stop();
    hud.destroy();
    match.destroy();
    location.assign(MENU_PAGE);
  };
  const pauseMenu = overlayMenu('pause-items', (item) => {
    if (item === 'resume') setPaused(false);
    else if (item === 'leave') leave();
    else if (item === 'surrender') {
      pauseBox.hidden = true;
      confirmBox.hidden = false;
      confirmMenu.buttons[1]?.focus();
    }
  });
  const confirmMenu = overlayMenu('confirm-items', (item) => {
    if (item === 'yes') {
      // The surrender is decided by the match's end conditions on its next ticks.
      end.surrender(localPlayerId);
      checkEnd = true;
      setPaused(false);
    } else {
      confirmBox.hidden = true;
      pauseBox.hidden = false;
      pauseMenu.buttons[1]?.focus();
    }
  });
  if (localPlayerId < 0) pauseMenu.buttons.find((b) => b.dataset['item'] === 'surrender')!.hidden = true;
  addEventListener('keydown', (e) => {
    if (ended) return;
    if (e.key === 'Escape') {
      e.preventDefault();
      // An order waiting for its target, or a building being placed, is cancelled first.
      if (!paused && confirmBox.hidden && input.key(e)) return;
      if (!confirmBox.hidden) confirmMenu.onKey(new KeyboardEvent('keydown', { key: 'n' }));
      else setPaused(!paused);
      return;
    }
    // The pause key resumes what it paused.
    if (paused && confirmBox.hidden && actionsForKey(e).includes('pause')) {
      e.preventDefault();
      e.stopImmediatePropagation(); // the match's keys below would pause it again
      setPaused(false);
      return;
    }
    if (!confirmBox.hidden) confirmMenu.onKey(e);
    else if (paused) pauseMenu.onKey(e);
  });

  // Selection and orders: the battlefield as the input sees it, the selection, the controller of
  // the mouse and keys, and the marks it draws above the view.
  const battlefield = new Battlefield(
    {
      width,
      height,
      tiles: () => match.grid(GRID_TILES),
      fog: () => match.grid(GRID_FOG),
      allRevealed: localPlayerId < 0,
      friendly: (owner) => owner === localPlayerId || allies.has(owner),
      classesOf: (types) => orders.selectionClasses(types),
      now: () => performance.now(),
    },
    {
      worldTile: WORLD_TILE,
      viewTile: TILE_PX,
      cameraX: () => camera.x,
      cameraY: () => camera.y,
      // The battlefield shows above the bottom panel: what is under it is not in view.
      viewport: () => [canvas.width, Math.min(canvas.height, document.getElementById('hud-bottom')?.getBoundingClientRect().top ?? canvas.height)],
    },
  );
  const selection = new Selection(battlefield, { localPlayerId });
  const localRace = local?.race ?? '';
  let idleTurn = 0;
  const products = new Map<string, string[]>();
  const trainChoices = (type: string) => {
    let list = products.get(type);
    if (!list) products.set(type, (list = orders.products(type)));
    return list;
  };
  const centreOn = (x: number, y: number) => {
    camera.centreOnTile(x, y);
    moved = true;
  };
  const input = new InputController(selection, orders, battlefield, {
    centreOn,
    refused: (name, payload) => dispatchEvent(new CustomEvent('input-refused', { detail: { name, payload } })),
    sound: (soundId, entityId) => dispatchEvent(new CustomEvent('play-sound', { detail: { soundId, entityId } })),
    acknowledge: (entityId) => dispatchEvent(new CustomEvent('command-issued', { detail: { entityId } })),
    friendly: (owner) => allies.has(owner),
    togglePause: () => setPaused(!paused),
    openMenu: () => setPaused(true),
    lastAlert: () => hud.jumpToLastAlert(),
    idleWorker: () => {
      const idle = battlefield.idleWorkers(localPlayerId);
      if (idle.length === 0) return;
      const id = idle[idleTurn++ % idle.length]!;
      selection.set([id]);
      const e = battlefield.get(id);
      if (e) centreOn(e.gridX + 0.5, e.gridY + 0.5);
    },
    trainChoices,
    // Without a command card the build key offers the plain buildings of the player's faction.
    buildChoices: (advanced) =>
      (advanced ? ['blacksmith', 'lumber_mill', 'stable'] : ['farm', 'barracks', 'town_hall', 'archery_range'])
        .map((kind) => `${localRace}_${kind}`)
        .filter((type) => {
          try {
            orders.placement(type, 0, 0);
            return true;
          } catch {
            return false;
          }
        }),
  });
  // An order waiting for its target shows a cross for a cursor.
  input.onModeChange = (mode) => (canvas.style.cursor = mode === 'normal' || mode === 'build_placement' ? '' : 'crosshair');
  // The battlefield draws the selection's rings (it redraws the entities whose ring came or went).
  renderer.selection = selection;
  const overlay = new InputOverlay(byId<HTMLCanvasElement>('input-overlay'), battlefield, input, selection, { rings: false });
  // The in-match panels (top bar, selection panel, command card, messages, alerts, sounds).
  const hud = mountHud({
    api: engine.api,
    handle: match.handle,
    localPlayerId,
    mapWidth: width,
    mapHeight: height,
    isHostile: (owner) => owner >= 0 && owner !== localPlayerId && !allies.has(owner),
    minimap,
    resolveDamage: (q) => engine.resolveDamage(q),
    openMenu: () => setPaused(true),
    centreOnTile: (x, y) => {
      camera.centreOnTile(x, y);
      moved = true;
    },
    viewRect: () => ({ x: camera.x, y: camera.y, w: canvas.width, h: canvas.height }),
    selection,
    input,
    hotkeyLabel,
    slotAction: cardSlotAction,
  });

  // Input: held keys (by their physical code), the mouse near the edges, clicks and drags on the
  // battlefield and the minimap.
  const keys = new HeldKeys();
  addEventListener('keydown', (e) => {
    if (paused || ended) return;
    keys.down(e);
    // The page's text is never selected in a match.
    if ((e.ctrlKey || e.metaKey) && e.code === 'KeyA') {
      e.preventDefault();
      return;
    }
    if (e.code === 'Escape') return; // the pause menu's listener asks the input first
    // A panel button clicked a moment ago keeps the focus: Space or Enter would press it again.
    const focused = document.activeElement;
    if (focused instanceof HTMLButtonElement && focused.closest('.hud-bottom, .hud-top')) focused.blur();
    if (input.key(e)) e.preventDefault();
  });
  addEventListener('keyup', (e) => keys.up(e));
  addEventListener('blur', () => keys.clear());
  let mouse: [number, number] = [-1, -1];
  const at = (e: MouseEvent): [number, number] => {
    const r = canvas.getBoundingClientRect();
    return [e.clientX - r.left, e.clientY - r.top];
  };
  canvas.addEventListener('mousemove', (e) => (mouse = [e.clientX, e.clientY]));
  canvas.addEventListener('mouseleave', () => (mouse = [-1, -1]));
  canvas.addEventListener('mousedown', (e) => {
    if (paused || ended) return;
    e.preventDefault();
    input.pointerDown(...at(e), e.button, e.shiftKey);
  });
  // Moves and releases anywhere count, so a drag box may end over a panel.
  addEventListener('mousemove', (e) => {
    if (!paused && !ended) input.pointerMove(...at(e));
  });
  addEventListener('mouseup', (e) => {
    if (!paused && !ended) input.pointerUp(...at(e), e.button, e.shiftKey);
  });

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
    if (e.button === 2) return; // the panels order the selection there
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
  /** Input, its overlay and the panels, after the battlefield is drawn. */
  let uiMs = 0;
  let stepMs = 0;
  let frameMs = 0;
  let frameStart = 0;
  let displayFrames = 0;
  const frameTimes = new Float32Array(FRAME_RING);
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
    const [kx, ky] = paused ? [0, 0] : keys.scroll();
    const [ex, ey] = paused ? [0, 0] : edgeScroll(mouse[0], mouse[1], canvas.width, canvas.height);
    const sx = Math.sign(kx + ex);
    const sy = Math.sign(ky + ey);
    if (sx || sy) moved = camera.scrollBy(sx * SCROLL_SPEED * dt, sy * SCROLL_SPEED * dt) || moved;
    const t0 = performance.now();
    const { view, info } = match.render(alpha);
    const t1 = performance.now();
    renderer.draw(canvas, minimap, camera, view, info, now);
    const t2 = performance.now();
    battlefield.update(view);
    if (info.tick !== lastInfo?.tick) {
      selection.prune();
      input.refreshPlacement();
    }
    input.expire(now);
    overlay.draw(now, TILE_PX);
    hud.frame(view);
    engineMs += t1 - t0;
    drawMs += t2 - t1;
    uiMs += performance.now() - t2;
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
        currentTick = f.tick;
        if (f.ticks > 0 || checkEnd) {
          const result = end.poll();
          if (result) setTimeout(() => finish(result));
        }
        return { ...f, draw: f.draw || moved || keys.size > 0 || mouse[0] >= 0 };
      },
      endFrame: () => {
        match.endFrame();
        const spent = performance.now() - frameStart;
        frameMs += spent;
        frameTimes[displayFrames % FRAME_RING] = spent;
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
      uiMs,
      stepMs,
      frameMs,
      displayFrames,
      painted: renderer.framesDrawn,
      paintedInPart: renderer.framesPartial,
      cameraX: camera.x,
      cameraY: camera.y,
      phase: lastInfo?.phase ?? '',
      frameTimes,
      unitsInView: renderer.inView().units,
      unitsMovingInView: renderer.inView().moving,
      projectilesInView: renderer.inView().shots,
    };
  }, {
    skipTicks: (count) => match.stepTicks(count),
    centreOn: (x, y) => {
      camera.centreOnTile(x, y);
      moved = true;
    },
    issue: (command) => void orders.issue(command),
    select: (ids) => selection.set(ids),
    ownUnits: () => {
      const out: { id: number; x: number; y: number }[] = [];
      lastView?.forEachEntity((e) => {
        if (e.ownerPlayerId === localPlayerId && !e.isBuilding && e.hasCombat) out.push({ id: e.entityId, x: e.gridX, y: e.gridY });
      });
      return out;
    },
  });
  setMatchInput({
    selection,
    input,
    battlefield,
    orders,
    camera,
    canvas,
    localPlayerId,
    gathered: () => engine.api.call<{ id: number; unitsTrained: number; resourcesGathered: Record<string, number> }[]>('game_stats', match.handle),
    loop: (action) => match.loop(action),
    heldKeys: () => keys.size,
    skipTicks: (count) => match.stepTicks(count),
  });
}

function showResult(view: ReturnType<typeof resultView>): void {
  const box = byId('result');
  box.className = `result ${view.verdict}`;
  byId('result-title').textContent = view.title;
  byId('result-reason').textContent = view.reason;
  byId('result-time').textContent = view.time;
  const figure = (v: number | undefined) => (v === undefined ? '—' : String(Math.round(v)));
  byId('result-rows').replaceChildren(
    ...view.rows.map((r) => {
      const tr = document.createElement('tr');
      tr.className = [r.isLocal ? 'local' : '', r.won ? 'won' : ''].join(' ').trim();
      tr.dataset['player'] = String(r.id);
      const name = document.createElement('td');
      const sw = document.createElement('span');
      sw.className = 'swatch';
      sw.style.background = css(playerRgb(r.id));
      name.append(sw, document.createTextNode(r.name));
      const cells = [String(r.team + 1), figure(r.stats?.unitsTrained), figure(r.stats?.unitsLost),
        figure(r.stats?.buildingsBuilt), figure(r.stats?.resourcesGathered)];
      tr.append(name, ...cells.map((c) => Object.assign(document.createElement('td'), { textContent: c })));
      return tr;
    }),
  );
  showScreen('result');
  const back = byId<HTMLButtonElement>('result-menu');
  back.onclick = () => location.assign(MENU_PAGE);
  back.focus();
}

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve)));

function loadingStep(text: string, done: number): void {
  byId('loading-step').textContent = text;
  byId('loading-fill').style.width = `${Math.round(done * 100)}%`;
}

let page: SetupPage | null = null;
let starting = false;

async function start(): Promise<void> {
  if (!page || starting) return;
  // Whatever is wrong is said here, before anything is built.
  if (!page.check() || !page.map) {
    setPlayFailure(page.problems().join(' '));
    return;
  }
  starting = true;
  const chosen = page.map;
  const seed = Number(params.get('seed') ?? '') || newMatchSeed();
  // Measuring: armies set on the map's open field (see the play check's "army").
  const army = Number(params.get('army') ?? 0);
  const text = army > 0 ? (await armyMapText(chosen.text, army, (params.get('races') ?? '').split(','), params.get('march') === '1')).text : chosen.text;
  const config = skirmishConfig(page.setup, text, seed);
  showScreen('loading');
  byId('loading-title').textContent = `${page.watch ? 'Watching' : 'Skirmish'} on ${chosen.entry.name}`;
  try {
    loadingStep('Loading the engine…', 0.2);
    await nextFrame();
    const engine = await sharedEngine();
    loadingStep('Building the map, the players and their bases…', 0.6);
    await nextFrame();
    const match = GameMatch.create(engine.api, config);
    loadingStep('Ready', 1);
    await nextFrame();
    startMatch(engine, match, chosen.entry.name);
  } catch (e) {
    const text = e instanceof Error ? e.message : String(e);
    showScreen('setup');
    page.say([text.replace(/^game_create: /, '')]);
    setPlayFailure(text);
  } finally {
    starting = false;
  }
}

async function main(): Promise<void> {
  void runSelfTestFromLocation();
  showScreen('setup');
  const catalogue = await loadCatalogue();
  if (catalogue.length === 0) {
    setPlayFailure('the map catalogue did not load');
    byId('setup-message').textContent = 'The map catalogue could not be loaded.';
    return;
  }
  const races = (params.get('races') ?? '').split(',');
  page = new SetupPage(catalogue, params.get('watch') === '1', races);
  const wanted = catalogue.find((c) => c.id === params.get('map')) ?? catalogue.find((c) => c.players === 4) ?? catalogue[0]!;
  byId('start-button').addEventListener('click', () => void start());
  // Escape on the set-up page goes back to the menu, as its Menu link does.
  addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && document.body.dataset['screen'] === 'setup') location.assign(MENU_PAGE);
  });
  try {
    await page.chooseMap(wanted);
  } catch (e) {
    page.say([String(e)]);
    setPlayFailure(String(e));
    return;
  }
  if (params.get('autostart') === '1') await start();
}

void main();
