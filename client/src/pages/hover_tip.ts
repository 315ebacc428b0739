// The hover text of the play view: what the entity under the cursor is and, for an enemy, how
// much one hit of each of the local player's fighting unit types does to it. The damage comes
// from the engine's own damage rules (through its resolve-damage export), from the definitions'
// base values: upgrades and buffs are not counted.
import type { DamageAnswer, DamageQuery } from '../engine/engine.js';

export interface HoverTarget {
  typeId: string;
  isBuilding: boolean;
  hp: number;
  maxHp: number;
  hostile: boolean;
}

export type DamageResolver = (query: DamageQuery) => DamageAnswer;

/** At most this many attacker lines. */
export const HOVER_ATTACKER_LINES = 3;

function label(typeId: string): string {
  const words = typeId.split('_');
  return words.map((w) => (w ? w[0]!.toUpperCase() + w.slice(1) : w)).join(' ');
}

/** The lines of the hover text; `attackerTypes` in the order they should be listed. */
export function hoverTipLines(target: HoverTarget, attackerTypes: readonly string[], resolve: DamageResolver): string[] {
  const lines = [`${label(target.typeId)} — ${Math.ceil(target.hp)} / ${Math.ceil(target.maxHp)}`];
  if (!target.hostile) return lines;
  const seen = new Set<string>();
  for (const attacker of attackerTypes) {
    if (seen.size >= HOVER_ATTACKER_LINES) break;
    if (seen.has(attacker)) continue;
    seen.add(attacker);
    const query: DamageQuery = { attackerUnitTypeId: attacker };
    if (target.isBuilding) query.targetBuildingTypeId = target.typeId;
    else query.targetUnitTypeId = target.typeId;
    try {
      const answer = resolve(query);
      lines.push(`${label(attacker)} deals ${answer.damage} to this target`);
    } catch {
      // A type the rule tables do not know (a prop, a creep building): nothing to say.
    }
  }
  return lines;
}
