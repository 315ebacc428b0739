/*
 * Turns a breath order into a BreathAttack record and plays it out tick by tick. Starting fixes
 * the line, element, damage and duration in the record, so the sweep does not follow the dragon if
 * it moves or turns later. Each update advances the front, asks the spatial grid for candidates
 * near the line and tests them exactly. The record also remembers who was hit, which is what
 * limits a target to one hit per breath, and it is removed when its ticks run out.
 */
#include "sim/systems/special/breath_attack.h"

#include <algorithm>
#include <cmath>

#include "rules/unit_defs.h"
#include "sim/core/components.h"
#include "sim/core/world.h"
#include "sim/systems/combat/damage.h"
#include "sim/systems/special/special_common.h"

namespace korvath::sim {
namespace {

constexpr double TILE = COMPONENT_TILE_SIZE;

}  // namespace

// Rows are matched by the exact unit type. A type without a row breathes "fire" and leaves no
// debuff.
const std::array<BreathDebuff, 4> BREATH_DEBUFFS = {{
    {"wood_elf_dragon", "nature", "breath_poison", "poison", -4, 200},
    {"high_elf_dragon", "frost", "breath_frost", "speed", -2, 100},
    {"dark_elf_dragon", "shadow", "breath_shadow", "damage", -5, 120},
    {"undead_bone_dragon", "death", "breath_death", "poison", -6, 160},
}};

const BreathDebuff* breathDebuff(std::string_view unitTypeId) {
  for (const auto& d : BREATH_DEBUFFS)
    if (d.unitTypeId == unitTypeId) return &d;
  return nullptr;
}

void BreathAttackSystem::init() {
  listener_ = world->context().eventBus().on("breath-attack-start", [this](const EventPayload& p) {
    if (auto s = readSpecialStart(ctx_, p)) startBreathAttack(*s->entity, s->targetGridX, s->targetGridY);
  });
}

// Takes the callback, which captures this, off the bus before the system goes away.
void BreathAttackSystem::destroy() {
  if (listener_ && world) world->context().eventBus().off("breath-attack-start", *listener_);
  listener_.reset();
}

bool BreathAttackSystem::startBreathAttack(Entity& dragon, int tx, int ty) {
  const auto* pos = dragon.get<Position>();
  if (!pos || dragon.has<BreathAttack>()) return false;
  const auto* type = dragon.get<UnitType>();
  const rules::UnitDef* def = type ? rules::getUnitDef(type->unitTypeId) : nullptr;
  // A range of 3 gives 4 tiles; a range of 6 would give 7 and is cut to 5.
  const double lengthTiles = def ? std::min(static_cast<double>(def->range) + 1, BREATH_MAX_TILES) : BREATH_DEFAULT_TILES;
  const double sx = pos->pixelX + TILE, sy = pos->pixelY + TILE;
  const Vec2 aim = tileCentrePx(tx, ty);
  const auto* m = dragon.get<Movement>();
  // Just the direction of the target tile counts: the breath runs its full length even if the tile
  // is nearer. If the tile's centre is the source itself, the facing is used, or DOWN without
  // Movement.
  const Vec2 dir = unitVectorOr(aim.x - sx, aim.y - sy, m ? m->direction : Direction::DOWN);
  const auto* combat = dragon.get<Combat>();
  const BreathDebuff* debuff = type ? breathDebuff(type->unitTypeId) : nullptr;
  BreathAttack& b = dragon.add<BreathAttack>();
  b.sourcePixelX = sx;
  b.sourcePixelY = sy;
  b.targetPixelX = sx + dir.x * lengthTiles * TILE;
  b.targetPixelY = sy + dir.y * lengthTiles * TILE;
  b.element = debuff ? std::string(debuff->element) : std::string("fire");
  b.damage = combat ? combat->damage : BREATH_DEFAULT_DAMAGE;
  b.breathLength = lengthTiles;
  b.totalTicks = BREATH_TICKS;
  b.remainingTicks = BREATH_TICKS;
  if (type) b.unitTypeId = type->unitTypeId;
  if (const auto owner = ownerId(dragon)) b.ownerPlayerId = *owner;
  EventBus& bus = world->context().eventBus();
  bus.emit("play-sound", {{"soundId", "dragon_breath"}, {"x", sx}, {"y", sy}});
  bus.emit("breath-attack-vfx", {{"entityId", dragon.id()},
                                 {"sourceX", b.sourcePixelX},
                                 {"sourceY", b.sourcePixelY},
                                 {"targetX", b.targetPixelX},
                                 {"targetY", b.targetPixelY},
                                 {"element", b.element},
                                 {"ticks", b.totalTicks}});
  return true;
}

void BreathAttackSystem::update(double) {
  if (!world) return;
  world->query<BreathAttack>(scratch_);
  for (Entity* e : scratch_) {
    // A dead dragon's breath stands still: it neither hits nor counts down.
    if (const auto* h = e->get<Health>(); h && h->current <= 0) continue;
    sweep(*e);
    // Checked after the sweep, so the last tick still hits with the front at full length.
    if (e->get<BreathAttack>()->remainingTicks <= 0) e->remove<BreathAttack>();
  }
}

void BreathAttackSystem::sweep(Entity& dragon) {
  BreathAttack& b = *dragon.get<BreathAttack>();
  // Counting down first means the front has already moved on the first tick: 19 of 20 ticks left
  // gives progress 0.05, or 0.2 tiles of a 4-tile breath.
  b.remainingTicks -= 1;
  b.progress = b.totalTicks > 0 ? static_cast<double>(b.totalTicks - b.remainingTicks) / b.totalTicks : 1;
  const double lengthPx = b.breathLength * TILE;
  // This return comes after the countdown, so a breath without a spatial grid still expires. The
  // negated test also stops a NaN length.
  if (!ctx_.spatial || !(lengthPx > 0)) return;
  // The end point was set at source plus direction × length, so dividing by the length gives back
  // the unit axis.
  const double ax = (b.targetPixelX - b.sourcePixelX) / lengthPx;
  const double ay = (b.targetPixelY - b.sourcePixelY) / lengthPx;
  const double front = b.progress * lengthPx;
  const double halfWidth = BREATH_HALF_WIDTH_TILES * TILE;
  const double midX = (b.sourcePixelX + b.targetPixelX) / 2 / TILE;
  const double midY = (b.sourcePixelY + b.targetPixelY) / 2 / TILE;
  // A circle around the middle of the line serves as a coarse filter: 2 + 0.75 + 2 = 4.75 tiles
  // for a 4-tile breath. The extra 2 leaves room for footprint centres that lie away from the tile
  // an entity is filed under.
  ctx_.spatial->queryRadiusInto(nearby_, midX, midY, b.breathLength / 2 + BREATH_HALF_WIDTH_TILES + 2);
  const BreathDebuff* debuff = breathDebuff(b.unitTypeId);
  EventBus& bus = world->context().eventBus();
  for (const std::uint32_t id : nearby_) {
    const auto tid = static_cast<EntityId>(id);
    if (tid == dragon.id() || b.damagedEntities.contains(tid)) continue;
    Entity* t = world->getEntity(tid);
    if (!t || !t->has<Position>() || t->has<Invulnerable>()) continue;
    Health* h = t->get<Health>();
    const auto owner = ownerId(*t);
    if (!h || h->current <= 0 || !owner || !hostileTo(ctx_, b.ownerPlayerId, *owner)) continue;
    const Vec2 c = footprintCentrePx(*t);
    const double rx = c.x - b.sourcePixelX, ry = c.y - b.sourcePixelY;
    // Dot and cross product with the unit axis split the offset into distance along the line and
    // distance from it. A target 2 tiles ahead and 0.5 to the side of a 4-tile breath is reached
    // on tick 10, when the front is at 2.
    const double along = rx * ax + ry * ay;
    const double across = std::fabs(rx * ay - ry * ax);
    // The whole stretch behind the front counts, so an enemy that steps into it late is still hit.
    if (!(along >= 0 && along <= front && across <= halfWidth)) continue;
    // Damage 20 against armour 5 deals 15; against armour 30 it still deals 1.
    const double dealt = std::max(1.0, b.damage - h->armor);
    DamageHit hit;
    hit.attackerEntityId = dragon.id();
    hit.attackerPlayerId = b.ownerPlayerId;
    hit.damageType = b.element;
    hit.clampAtZero = false;
    applyDamage(*t, dealt, hit);
    b.damagedEntities.insert(tid);
    if (debuff) {
      // The Buff component is added on first need. Health is not checked again after the damage,
      // so a target killed by this hit gets the entry too.
      Buff* buff = t->get<Buff>();
      if (!buff) buff = &t->add<Buff>();
      BuffEntry entry;
      entry.id = std::string(debuff->debuffId);
      entry.stat = std::string(debuff->stat);
      entry.modifier = debuff->modifier;
      entry.remainingTicks = debuff->durationTicks;
      entry.sourceEntityId = dragon.id();
      buff->addBuff(entry);
    }
    // Reports the amount after armour, the same value passed to applyDamage.
    emitDamageNumber(bus, *t, dealt);
    emitEntityAttacked(bus, *t, dragon.id(), b.ownerPlayerId);
  }
}

}  // namespace korvath::sim
