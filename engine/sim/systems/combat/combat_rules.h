// The small rules of combat that the combat and projectile systems share: boxes, centres and
// edge distances of entities, which states make an entity untargetable, which projectile a
// shooter launches and how fast it flies, threat scores and the attack rate's floor.
//
// Pure functions of the entities and the rule tables: deterministic, never throwing, allocating
// nothing.
#pragma once

#include <string_view>

#include "rules/defs.h"
#include "sim/core/components.h"
#include "sim/core/entity.h"
#include "sim/systems/special/special_common.h"

namespace korvath::sim {

// The lowest attack rate (attacks per second) any slow can bring a unit to: one attack every
// 10 seconds. Rates at or below zero (or not numbers) attack at this rate.
inline constexpr double MIN_ATTACK_RATE = 0.1;
// A melee land unit reaches a ship this far (tiles, edge distance).
inline constexpr double MELEE_NAVAL_REACH = 3;

// The tile box an entity covers: a building's footprint, else its unit footprint.
struct CombatBox {
  int x = 0, y = 0, w = 1, h = 1;
};
CombatBox combatBoxOf(const Entity& e);
// Euclidean gap between the nearest tiles of two boxes (0 when they touch or overlap).
double boxEdgeDistance(const CombatBox& a, const CombatBox& b);
// The centre of the box in world pixels.
void boxCentrePixels(const CombatBox& b, double& px, double& py);
// The tile of the box nearest to (x, y): the tile clamped into the box.
void nearestBoxTile(const CombatBox& b, int x, int y, int& nx, int& ny);

// Seconds between attacks at `attackSpeed` plus its buff bonus, with the rate raised to
// MIN_ATTACK_RATE when slows bring it below.
double attackCooldownSeconds(double attackSpeed, double bonus);

const rules::UnitDef* unitDefOf(const Entity& e);
const rules::BuildingDef* buildingDefOf(const Entity& e);

inline bool isFlyer(const Entity& e) { return e.has<Flying>(); }
inline bool isNavalEntity(const Entity& e) { return e.has<Naval>(); }
// isHiddenWorker (a worker inside a mine or a construction) comes from the special attacks' shared
// rules.
// Invisible and not revealed.
bool isUnrevealedInvisible(const Entity& e);
// A submerged stealth unit that is not revealed.
bool isSubmergedUnrevealed(const Entity& e);
// Not ranged, not flying, not naval.
bool isMeleeLand(const Entity& attacker, const Combat& c);
// Range against this target: at least MELEE_NAVAL_REACH for a melee land unit against a ship.
double effectiveRange(const Entity& attacker, const Combat& c, const Entity& target);

// The projectile a shooter launches (`bolt`, `cannon`, `torpedo`, `magic`, `bomb`, `cluster_bomb`).
std::string_view projectileTypeFor(const Entity& shooter);
// Tiles per second: cannon and torpedo max(8, 1.4 x range), others max(10, 2.5 x range).
double projectileSpeedFor(std::string_view projectileType, double range);

// Threat of a candidate in target scoring: units 10 for siege or splash, 8 casters and healers,
// 6 ranged, 3 workers, 1 traders, 4 others with damage, 1 otherwise; a shooting building 7;
// anything else 1.
int threatOf(const Entity& e);

// The product of the attacker's race damage bonuses whose race is the target owner's race.
double raceMultiplier(const Combat& c, std::string_view targetRace);

}  // namespace korvath::sim
