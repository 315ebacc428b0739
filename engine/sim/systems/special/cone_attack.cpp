/*
 * Runs a blast in two phases around the ConeAttack component. Starting one, from the event, a
 * direct call or a broadside, stores a snapshot of source, axis, length and damage on the unit;
 * the update counts it down, fires it and removes it. While the component is present no second
 * cone can start on that unit. The init and destroy pair holds the event listener.
 */
#include "sim/systems/special/cone_attack.h"

#include <cmath>

#include "sim/core/det_math.h"
#include "sim/core/world.h"
#include "sim/systems/combat/damage.h"
#include "sim/systems/special/special_common.h"
#include "sim/systems/status/elemental_status.h"
#include "sim/systems/unit_nav.h"

namespace korvath::sim {
namespace {

constexpr double TILE = COMPONENT_TILE_SIZE;
// Added to the cone's length because the grid search goes by one point per entity, while inCone
// tests each footprint tile: a large body can have a tile in the cone with its grid point outside.
constexpr double CONE_SEARCH_MARGIN_TILES = 4;
constexpr double CONE_SHAKE_INTENSITY = 2;
constexpr int CONE_SHAKE_TICKS = 5;

}  // namespace

// Half angles, so the full spreads are 40 and 48 degrees.
const std::array<ConeAttackConfig, 2> CONE_ATTACK_CONFIG = {{
    {"dwarf_steam_cannon", 20, DET_PI / 9, 1, "bomb_fuse", "cannon_fire"},
    {"ratmen_spark_cannon", 16, DET_PI / 7.5, 1, "bomb_fuse", "cannon_fire"},
}};

const ConeAttackConfig* coneAttackConfig(std::string_view unitTypeId) {
  for (const auto& c : CONE_ATTACK_CONFIG)
    if (c.unitTypeId == unitTypeId) return &c;
  return nullptr;
}

// Copies all that the blast needs, so fire works from the values at the start of the wind-up: a
// unit that moves meanwhile still fires from where it began. The damage comes from the spec,
// already scaled by the caller, but type, bonus elements and air ability come from the combat
// record.
bool beginCone(Entity& unit, const ConeSpec& shot) {
  const auto* combat = unit.get<Combat>();
  if (unit.has<ConeAttack>() || !combat || !unit.has<Position>()) return false;
  const Vec2 src = footprintCentrePx(unit);
  ConeAttack& cone = unit.add<ConeAttack>();
  cone.sourcePixelX = src.x;
  cone.sourcePixelY = src.y;
  cone.angle = shot.angle;
  cone.halfAngle = shot.halfAngle;
  cone.lengthPx = shot.lengthTiles * TILE;
  cone.damage = shot.damage;
  cone.damageType = combat->damageType;
  cone.bonusElements = combat->bonusElements;
  cone.canHitAir = combat->canAttackAir;
  cone.totalTicks = shot.windUpTicks;
  cone.remainingTicks = shot.windUpTicks;
  if (const auto* u = unit.get<UnitType>()) cone.unitTypeId = u->unitTypeId;
  if (const auto owner = ownerId(unit)) cone.ownerPlayerId = *owner;
  cone.blastColor = cone.damageType == "lightning" ? "#7fd4ff" : "#ffa040";
  cone.fireSoundId = std::string(shot.fireSound);
  // A unit outside a world still gets its cone, just without sound or telegraph.
  if (unit.world()) {
    EventBus& bus = unit.world()->context().eventBus();
    if (!shot.windUpSound.empty()) bus.emit("play-sound", {{"soundId", shot.windUpSound}, {"x", src.x}, {"y", src.y}});
    bus.emit("cone-telegraph-vfx", {{"entityId", unit.id()},
                                    {"sourceX", src.x},
                                    {"sourceY", src.y},
                                    {"angle", cone.angle},
                                    {"halfAngle", cone.halfAngle},
                                    {"lengthPx", cone.lengthPx},
                                    {"ticks", cone.totalTicks},
                                    {"color", cone.blastColor}});
  }
  return true;
}

void ConeAttackSystem::init() {
  // The callback captures this system, so destroy has to take it off the bus before the object
  // goes away.
  listener_ = world->context().eventBus().on("cone-attack-start", [this](const EventPayload& p) {
    if (auto s = readSpecialStart(ctx_, p)) startConeAttack(*s->entity, s->targetGridX, s->targetGridY);
  });
}

void ConeAttackSystem::destroy() {
  // Does nothing when init never ran or destroy has already been called.
  if (listener_ && world) world->context().eventBus().off("cone-attack-start", *listener_);
  listener_.reset();
}

bool ConeAttackSystem::startConeAttack(Entity& unit, int tx, int ty) {
  const auto* type = unit.get<UnitType>();
  const ConeAttackConfig* cfg = type ? coneAttackConfig(type->unitTypeId) : nullptr;
  const auto* combat = unit.get<Combat>();
  if (!cfg || !combat || unit.has<ConeAttack>()) return false;
  const Vec2 src = footprintCentrePx(unit);
  const Vec2 dst = tileCentrePx(tx, ty);
  const auto* m = unit.get<Movement>();
  ConeSpec shot;
  // When the target is the unit's own centre there is no direction to take, so the facing decides,
  // or DOWN for a unit without Movement.
  shot.angle = angleOr(dst.x - src.x, dst.y - src.y, m ? m->direction : Direction::DOWN);
  shot.halfAngle = cfg->halfAngle;
  // A combat range of 6 with a bonus of 1 gives a cone 7 tiles long.
  shot.lengthTiles = combat->range + cfg->rangeBonusTiles;
  shot.damage = combat->damage;
  shot.windUpTicks = cfg->windUpTicks;
  shot.windUpSound = cfg->windUpSound;
  shot.fireSound = cfg->fireSound;
  return beginCone(unit, shot);
}

void ConeAttackSystem::update(double) {
  if (!world) return;
  world->query<ConeAttack>(scratch_);
  for (Entity* e : scratch_) {
    // A dead unit neither counts down nor fires; its cone stays as it is.
    if (const auto* h = e->get<Health>(); h && h->current <= 0) continue;
    ConeAttack& cone = *e->get<ConeAttack>();
    // A wind-up of 20 fires on the 20th update that gets here, when the count reaches 0. A wind-up
    // of 0 or 1 fires on the first.
    if (--cone.remainingTicks > 0) continue;
    fire(*e);
    // Has to follow fire, which reads the component by reference; removing it frees the unit for
    // its next cone.
    e->remove<ConeAttack>();
  }
}

// One footprint tile centre in the cone is enough. Buildings use their own size, at least 1 by 1,
// units their footprint, and anything else counts as a single tile. The target must have a
// Position, which fire checks beforehand.
bool ConeAttackSystem::inCone(const Entity& target, const ConeAttack& cone) const {
  const auto* p = target.get<Position>();
  int w = 1, h = 1;
  if (const auto* b = target.get<Building>()) {
    w = b->width > 0 ? b->width : 1;
    h = b->height > 0 ? b->height : 1;
  } else if (target.has<UnitType>()) {
    const Footprint fp = unitFootprint(target);
    w = fp.w;
    h = fp.h;
  }
  for (int dy = 0; dy < h; ++dy)
    for (int dx = 0; dx < w; ++dx) {
      // A building 2 tiles wide is tested at 0.5 and 1.5 tiles from its left edge.
      const double cx = p->pixelX + (dx + 0.5) * TILE;
      const double cy = p->pixelY + (dy + 0.5) * TILE;
      if (pointInCone(cone.sourcePixelX, cone.sourcePixelY, cone.angle, cone.halfAngle, cone.lengthPx, cx, cy))
        return true;
    }
  return false;
}

void ConeAttackSystem::fire(Entity& e) {
  const ConeAttack& cone = *e.get<ConeAttack>();
  EventBus& bus = world->context().eventBus();
  const bool heroSource = e.has<Hero>();
  // Without a grid nothing is hit, but the sound, shake and blast effect below still go out.
  if (ctx_.spatial) {
    const double radius = cone.lengthPx / TILE + CONE_SEARCH_MARGIN_TILES;
    ctx_.spatial->queryRadiusInto(nearby_, std::floor(cone.sourcePixelX / TILE), std::floor(cone.sourcePixelY / TILE),
                                  radius);
    for (const std::uint32_t id : nearby_) {
      if (static_cast<EntityId>(id) == e.id()) continue;
      Entity* t = world->getEntity(static_cast<EntityId>(id));
      if (!t || !t->has<Position>()) continue;
      Health* health = t->get<Health>();
      if (!health || health->current <= 0 || t->has<Invulnerable>() || isHiddenWorker(*t)) continue;
      if (t->has<Flying>() && !cone.canHitAir) continue;
      // Only an owner that is not hostile shields a target; one with no owner passes this test and
      // can be hit.
      if (const auto owner = ownerId(*t); owner && !hostileTo(ctx_, cone.ownerPlayerId, *owner)) continue;
      if (!inCone(*t, cone)) continue;
      const int dealt = resolveDamage(cone.damage, cone.damageType, *health);
      DamageHit hit;
      hit.attackerEntityId = e.id();
      hit.attackerPlayerId = cone.ownerPlayerId;
      hit.damageType = cone.damageType;
      // The elements are given what applyDamage returns, while the damage number shows the
      // resolved amount.
      const double taken = applyDamage(*t, dealt, hit);
      applyHitElements(*t, cone.damageType, cone.bonusElements, taken, heroSource);
      emitDamageNumber(bus, *t, dealt);
      emitEntityAttacked(bus, *t, e.id(), cone.ownerPlayerId);
      const Vec2 c = footprintCentrePx(*t);
      bus.emit("aoe-impact", {{"x", c.x},
                              {"y", c.y},
                              {"radius", 0.5},
                              {"damageType", cone.damageType},
                              {"sourceEntityId", e.id()},
                              {"targetEntityId", t->id()}});
    }
  }
  // Outside the target loop, so a blast is heard and seen once, even when it hits nobody.
  if (!cone.fireSoundId.empty())
    bus.emit("play-sound", {{"soundId", cone.fireSoundId}, {"x", cone.sourcePixelX}, {"y", cone.sourcePixelY}});
  bus.emit("screen-shake", {{"intensity", CONE_SHAKE_INTENSITY}, {"durationTicks", CONE_SHAKE_TICKS}});
  bus.emit("cone-blast-vfx", {{"entityId", e.id()},
                              {"sourceX", cone.sourcePixelX},
                              {"sourceY", cone.sourcePixelY},
                              {"angle", cone.angle},
                              {"halfAngle", cone.halfAngle},
                              {"lengthPx", cone.lengthPx},
                              {"color", cone.blastColor}});
}

}  // namespace korvath::sim
