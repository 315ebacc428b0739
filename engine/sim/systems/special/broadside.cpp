/*
 * Decides when a warship fires sideways and to which side. The update picks the casters whose turn
 * it is, the check rules out ships that are not ready, the count compares the two sides, and the
 * winner is handed to beginCone. From there the wind-up and the damage belong to ConeAttackSystem;
 * only the cooldown is kept here.
 */
#include "sim/systems/special/broadside.h"

#include <cmath>

#include "rules/unit_defs.h"
#include "sim/core/components.h"
#include "sim/core/det_math.h"
#include "sim/core/world.h"
#include "sim/systems/special/cone_attack.h"
#include "sim/systems/special/special_common.h"

namespace korvath::sim {
namespace {

constexpr double TILE = COMPONENT_TILE_SIZE;

// The spell must be both marked for auto-cast and present in the spell list; a mark alone does not
// count.
bool hasAutoBroadside(const Spellcaster& caster) {
  if (!caster.autoCastSpells.contains(NAVAL_BROADSIDE_SPELL)) return false;
  for (const auto& s : caster.spells)
    if (s.id == NAVAL_BROADSIDE_SPELL) return true;
  return false;
}

double facingAngle(const Entity& e) {
  const auto* m = e.get<Movement>();
  return angleOr(0, 0, m ? m->direction : Direction::DOWN);
}

}  // namespace

// Role, cooldown ticks, wind-up ticks, half angle, search range in tiles, damage scale. The half
// angles are about 28 and 32 degrees, so the two side arcs cannot overlap and targets ahead or
// astern count for neither.
const std::array<BroadsideConfig, 2> BROADSIDE_CONFIG = {{
    {"naval_ranged", 100, 12, DET_PI / 6.4, 5, 1},
    {"naval_heavy", 100, 14, DET_PI / 5.6, 6, 1},
}};

const BroadsideConfig* broadsideConfig(std::string_view role) {
  for (const auto& c : BROADSIDE_CONFIG)
    if (c.role == role) return &c;
  return nullptr;
}

BroadsideCount BroadsideSystem::countSides(const Entity& ship, const BroadsideConfig& cfg) {
  BroadsideCount out;
  const auto owner = ownerId(ship);
  if (!ctx_.spatial || !owner) return out;
  const Vec2 c = footprintCentrePx(ship);
  const double facing = facingAngle(ship);
  // With facing 0, a target at dx = 0, dy = -64 has bearing -π/2 and counts for port.
  const double port = facing - DET_PI / 2, starboard = facing + DET_PI / 2;
  const double reach = cfg.rangeTiles * TILE;
  // Units sit in the spatial grid by their top-left tile: search a little wider than the range.
  ctx_.spatial->queryRadiusInto(nearby_, c.x / TILE, c.y / TILE, cfg.rangeTiles + 2);
  for (const std::uint32_t id : nearby_) {
    const Entity* t = world->getEntity(static_cast<EntityId>(id));
    if (!t || t == &ship || !t->has<Position>()) continue;
    const auto* h = t->get<Health>();
    const auto to = ownerId(*t);
    // Ownerless entities never trigger a broadside, although the cone may hit them once it fires.
    if (!h || h->current <= 0 || !to || !hostileTo(ctx_, *owner, *to)) continue;
    if (t->has<Invulnerable>() || t->has<Flying>()) continue;
    if (t->has<Invisible>() && !t->has<Revealed>()) continue;
    if (const auto* st = t->get<Stealth>(); st && st->isSubmerged) continue;
    const Vec2 tc = footprintCentrePx(*t);
    const double dx = tc.x - c.x, dy = tc.y - c.y;
    // Written as a negated test so that a NaN distance is rejected too.
    if (!(dx * dx + dy * dy <= reach * reach)) continue;
    const double bearing = detAtan2(dy, dx);
    if (angleDistance(bearing, port) <= cfg.halfAngle)
      ++out.port;
    else if (angleDistance(bearing, starboard) <= cfg.halfAngle)
      ++out.starboard;
  }
  return out;
}

void BroadsideSystem::update(double) {
  if (!world) return;
  // The match's tick (the one this update plays), so the check days survive a save and reload.
  const std::int64_t tick = world->tickCount() + 1;
  world->query<Spellcaster, Combat, Position>(scratch_);
  for (Entity* e : scratch_)
    if (((e->id() + tick) & 3) == 0) check(*e);
}

void BroadsideSystem::check(Entity& ship) {
  const auto* type = ship.get<UnitType>();
  const Combat& combat = *ship.get<Combat>();
  if (!type || !ship.has<Naval>() || ship.has<ConeAttack>() || !(combat.damage > 0)) return;
  if (const auto* h = ship.get<Health>(); h && h->current <= 0) return;
  if (!hasAutoBroadside(*ship.get<Spellcaster>())) return;
  const auto* cd = ship.get<SpellCooldown>();
  if (cd && cd->isOnCooldown(std::string(NAVAL_BROADSIDE_SPELL))) return;
  const rules::UnitDef* def = rules::getUnitDef(type->unitTypeId);
  const BroadsideConfig* cfg = def ? broadsideConfig(def->role) : nullptr;
  if (!cfg) return;
  const BroadsideCount n = countSides(ship, *cfg);
  if (n.port == 0 && n.starboard == 0) return;
  const double facing = facingAngle(ship);
  ConeSpec shot;
  // Both counts being zero was ruled out above, so a tie here means targets on both sides.
  shot.angle = n.starboard > n.port ? facing + DET_PI / 2 : facing - DET_PI / 2;
  shot.halfAngle = cfg->halfAngle;
  shot.lengthTiles = combat.range;
  shot.damage = combat.damage * cfg->damageScale;
  shot.windUpTicks = cfg->windUpTicks;
  shot.fireSound = "ship_cannon";
  // The cooldown starts only once a cone has really begun.
  if (!beginCone(ship, shot)) return;
  SpellCooldown* cooldown = ship.get<SpellCooldown>();
  if (!cooldown) cooldown = &ship.add<SpellCooldown>();
  cooldown->startCooldown(std::string(NAVAL_BROADSIDE_SPELL), cfg->cooldownTicks);
}

}  // namespace korvath::sim
