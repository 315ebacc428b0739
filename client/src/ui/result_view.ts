// What the result screen shows for an ended match: the verdict for the player (victory, defeat,
// stalemate, or in watch mode who won), its reason, the match time and one row per player with
// units trained, units lost, buildings built and resources gathered. Reasons that come from the
// engine are text and are shown as text.
import type { MatchResult, PlayerStats } from '../engine/match_end.js';

export interface ResultPlayerInfo {
  id: number;
  name: string;
  teamId: number;
}

export interface ResultRow {
  id: number;
  name: string;
  team: number;
  isLocal: boolean;
  won: boolean;
  /** Four figures, or null when the engine reported none. */
  stats: Pick<PlayerStats, 'unitsTrained' | 'unitsLost' | 'buildingsBuilt' | 'resourcesGathered'> | null;
}

export type Verdict = 'victory' | 'defeat' | 'stalemate' | 'watched';

export interface ResultView {
  verdict: Verdict;
  title: string;
  reason: string;
  time: string;
  rows: ResultRow[];
}

const TICKS_PER_SECOND = 20;

/** A match time as m:ss, or h:mm:ss from an hour on. */
export function matchTime(tick: number): string {
  const total = Math.max(0, Math.floor(tick / TICKS_PER_SECOND));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = String(total % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}

export function resultView(result: MatchResult, players: ResultPlayerInfo[], localPlayerId: number): ResultView {
  const seated = players.filter((p) => p.id >= 0 && p.id < 8);
  const byId = new Map(seated.map((p) => [p.id, p]));
  const winnerTeam = byId.get(result.winner)?.teamId;
  const local = byId.get(localPlayerId);
  const stalemate = result.state === 'stalemate';
  // -2: a surrender whose seat the engine did not name.
  const surrendered = result.surrendered ?? (result.reason === 'surrender' || result.state === 'surrender' ? -2 : undefined);

  let verdict: Verdict;
  if (stalemate) verdict = 'stalemate';
  else if (!local) verdict = 'watched';
  else if (result.state === 'VICTORY') verdict = 'victory';
  else if (result.state === 'DEFEAT') verdict = 'defeat';
  else verdict = winnerTeam !== undefined && winnerTeam === local.teamId ? 'victory' : 'defeat';

  let reason: string;
  const winnerName = byId.get(result.winner)?.name;
  if (stalemate) reason = result.reason || 'Neither side can win any more.';
  else if (verdict === 'watched') reason = winnerName ? `${winnerName} won.` : 'Nobody won.';
  else if (surrendered !== undefined)
    reason =
      verdict === 'defeat'
        ? surrendered === localPlayerId || surrendered === -2
          ? 'You surrendered.'
          : 'Your side surrendered.'
        : 'Your enemy surrendered.';
  else if (result.reason) reason = result.reason;
  else reason = verdict === 'victory' ? 'Every enemy has been defeated.' : 'Your last buildings and units have fallen.';

  const title = { victory: 'Victory', defeat: 'Defeat', stalemate: 'Stalemate', watched: 'Match over' }[verdict];
  const stats = new Map((result.players ?? []).map((s) => [s.id, s]));
  const rows = seated.map((p) => {
    const s = stats.get(p.id);
    return {
      id: p.id,
      name: p.name,
      team: p.teamId,
      isLocal: p.id === localPlayerId,
      won: !stalemate && winnerTeam !== undefined && p.teamId === winnerTeam,
      stats: s
        ? { unitsTrained: s.unitsTrained, unitsLost: s.unitsLost, buildingsBuilt: s.buildingsBuilt, resourcesGathered: s.resourcesGathered }
        : null,
    };
  });
  return { verdict, title, reason, time: matchTime(result.tick), rows };
}
