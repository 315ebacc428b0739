/*
 * Answers what combat asks about one or two entities by reading their components and the unit and
 * building tables, keeping no state between calls. Geometry starts from combatBoxOf, whose tile
 * box feeds the edge distance, centre and nearest-tile helpers. Ranges, rates, projectile kinds
 * and scores are worked out on their own, with fallbacks for missing or non-finite data.
 */
#include "sim/systems/combat/combat_rules.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "rules/building_defs.h"
#include "rules/unit_defs.h"
#include "sim/nav/flow_field.h"
#include "sim/systems/unit_nav.h"

namespace korvath::sim {

CombatBox combatBoxOf(const Entity& e) {
  CombatBox b;
  if (const auto* p = e.get<Position>()) {
    b.x = p->gridX;
    b.y = p->gridY;
  }
  if (const auto* bd = e.get<Building>()) {
    // A size of 0 or less counts as 1, so the inclusive far edge b.x + b.w - 1 never falls before
    // b.x, an order std::clamp needs in nearestBoxTile.
    b.w = std::max(1, bd->width);
    b.h = std::max(1, bd->height);
  } else {
    const Footprint fp = unitFootprint(e);
    b.w = fp.w;
    b.h = fp.h;
  }
  return b;
}

double boxEdgeDistance(const CombatBox& a, const CombatBox& b) {
  return edgeDistToBox(a.x, a.y, a.w, a.h, b.x, b.y, b.x + b.w - 1, b.y + b.h - 1);
}

void boxCentrePixels(const CombatBox& b, double& px, double& py) {
  // Dividing by 2.0 keeps the half tile: a box at x 4 with w 3 is centred at 5.5 tiles, where
  // integer division would give 5.
  px = (b.x + b.w / 2.0) * COMPONENT_TILE_SIZE;
  py = (b.y + b.h / 2.0) * COMPONENT_TILE_SIZE;
}

void nearestBoxTile(const CombatBox& b, int x, int y, int& nx, int& ny) {
  nx = std::clamp(x, b.x, b.x + b.w - 1);
  ny = std::clamp(y, b.y, b.y + b.h - 1);
}

// An attackSpeed of 0.5 with a bonus of -0.45 gives 0.05, which is raised to 0.1, so the wait is
// 10 seconds instead of 20.
double attackCooldownSeconds(double attackSpeed, double bonus) {
  double rate = attackSpeed + bonus;
  if (!(rate >= MIN_ATTACK_RATE)) rate = MIN_ATTACK_RATE;  // also catches NaN
  return 1 / rate;
}

const rules::UnitDef* unitDefOf(const Entity& e) {
  const auto* t = e.get<UnitType>();
  return t ? rules::getUnitDef(t->unitTypeId) : nullptr;
}

const rules::BuildingDef* buildingDefOf(const Entity& e) {
  const auto* b = e.get<Building>();
  return b ? rules::getBuildingDef(b->buildingType) : nullptr;
}

bool isUnrevealedInvisible(const Entity& e) { return e.has<Invisible>() && !e.has<Revealed>(); }

bool isSubmergedUnrevealed(const Entity& e) {
  const auto* s = e.get<Stealth>();
  return s && s->isSubmerged && s->canSubmerge && !e.has<Revealed>();
}

bool isMeleeLand(const Entity& attacker, const Combat& c) {
  return !c.isRanged && !isFlyer(attacker) && !isNavalEntity(attacker);
}

double effectiveRange(const Entity& attacker, const Combat& c, const Entity& target) {
  double range = std::isfinite(c.range) ? c.range : 0;
  if (isNavalEntity(target) && isMeleeLand(attacker, c) && range < MELEE_NAVAL_REACH) range = MELEE_NAVAL_REACH;
  return range;
}

namespace {
bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }
}  // namespace

std::string_view projectileTypeFor(const Entity& shooter) {
  if (const auto* b = shooter.get<Building>()) {
    const std::string_view id = b->buildingType;
    return contains(id, "cannon_tower") || contains(id, "boom_tower") ? "cannon" : "bolt";
  }
  const auto* t = shooter.get<UnitType>();
  if (!t) return "bolt";
  const std::string_view id = t->unitTypeId;
  const rules::UnitDef* def = rules::getUnitDef(id);
  const std::string_view role = def ? std::string_view(def->role) : std::string_view();
  // The order of these tests decides: naval roles win over the id list, the list over the siege
  // and caster roles, and the goblin_ prefix is reached only when nothing above matched.
  if (role == "naval_ranged" || role == "naval_heavy") return "cannon";
  if (role == "naval_stealth") return "torpedo";
  if (id == "lizardmen_bastiladon" || id == "lizardmen_carnosaur" || id == "dark_elf_shadow_engine" ||
      id == "high_elf_crystal_walker" || id == "high_elf_siege_beast")
    return "magic";
  if (role == "siege") return "cannon";
  if (role == "caster" || role == "healer") return "magic";
  if (role == "air_fighter") return "bolt";
  if (role == "heavy_flyer") return id == "goblin_sky_shredder" ? "cluster_bomb" : "bomb";
  if (id == "dwarf_steam_tank") return "cannon";
  if (id == "merc_harpy_windcaller") return "magic";
  if (id.substr(0, 7) == "goblin_") return "bomb";
  return "bolt";
}

double projectileSpeedFor(std::string_view projectileType, double range) {
  if (!std::isfinite(range)) range = 0;
  // A cannon at range 5 works out at 7 and is raised to 8; at range 10 it flies at 14.
  if (projectileType == "cannon" || projectileType == "torpedo") return std::max(8.0, 1.4 * range);
  return std::max(10.0, 2.5 * range);
}

int threatOf(const Entity& e) {
  if (e.has<UnitType>()) {
    const rules::UnitDef* def = unitDefOf(e);
    const auto* c = e.get<Combat>();
    const std::string_view role = def ? std::string_view(def->role) : std::string_view();
    // Splash is tested before the role, so a caster with an aoeRadius above 0 scores 10, not 8.
    if (role == "siege" || (c && c->aoeRadius > 0)) return 10;
    if (role == "caster" || role == "healer") return 8;
    if (c && c->isRanged) return 6;
    if (role == "worker" || role == "naval_worker") return 3;
    if (role == "trader" || role == "naval_trader") return 1;
    if (c && c->damage > 0) return 4;
    return 1;
  }
  if (e.has<Building>() && e.has<Combat>()) return 7;
  return 1;
}

double raceMultiplier(const Combat& c, std::string_view targetRace) {
  double m = 1;
  if (!c.raceDamageBonuses.is_array()) return m;
  // Malformed entries are skipped rather than ending the loop, and matching ones multiply: 1.5 and
  // 2 for the same race give 3.
  for (const auto& bonus : c.raceDamageBonuses) {
    if (!bonus.is_object()) continue;
    const auto race = bonus.find("race");
    const auto mult = bonus.find("multiplier");
    if (race == bonus.end() || mult == bonus.end() || !race->is_string() || !mult->is_number()) continue;
    const double v = mult->get<double>();
    if (std::isfinite(v) && race->get_ref<const std::string&>() == targetRace) m *= v;
  }
  return m;
}

}  // namespace korvath::sim
