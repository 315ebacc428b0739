/*
 * Turns a raw start event into a checked attacker and target tile, and answers shared questions
 * about an entity's centre, owner, hostility and hidden state. readSpecialStart puts each number
 * through payloadInt before it looks up the entity, so a malformed event ends as no value rather
 * than a bad lookup. The two emitters report a hit on the event bus and change no entity.
 */
#include "sim/systems/special/special_common.h"

#include <cmath>

#include "shared/constants.h"
#include "sim/core/components.h"
#include "sim/core/rounding.h"
#include "sim/systems/commands/ownership.h"
#include "sim/systems/unit_nav.h"

namespace korvath::sim {

std::optional<int> payloadInt(const EventPayload& p, const char* key, int lo, int hi) {
  if (!p.is_object()) return std::nullopt;
  const auto it = p.find(key);
  if (it == p.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  // Negating the range test also refuses NaN, for which these comparisons are false. A payload of
  // 3.0 passes as 3, while 3.5 differs from its floor and is refused.
  if (!(v >= lo && v <= hi) || v != std::floor(v)) return std::nullopt;
  return static_cast<int>(v);
}

std::optional<SpecialStart> readSpecialStart(const SimContext& ctx, const EventPayload& p) {
  if (!ctx.world || !ctx.tileMap) return std::nullopt;
  const auto id = payloadInt(p, "entityId", 1, 2147483647);
  const auto tx = payloadInt(p, "targetGridX", 0, ctx.tileMap->width() - 1);
  const auto ty = payloadInt(p, "targetGridY", 0, ctx.tileMap->height() - 1);
  if (!id || !tx || !ty) return std::nullopt;
  Entity* e = ctx.world->getEntity(*id);
  if (!e || !e->has<Position>()) return std::nullopt;
  // An entity without Health passes; only one that has Health at 0 or below counts as dead.
  if (const auto* h = e->get<Health>(); h && h->current <= 0) return std::nullopt;
  return SpecialStart{e, *tx, *ty};
}

Vec2 footprintCentrePx(const Entity& e) {
  const auto* p = e.get<Position>();
  if (!p) return {};
  int w = 1, h = 1;
  if (const auto* b = e.get<Building>()) {
    w = b->width > 0 ? b->width : 1;
    h = b->height > 0 ? b->height : 1;
  } else if (e.has<UnitType>()) {
    const Footprint fp = unitFootprint(e);
    w = fp.w;
    h = fp.h;
  }
  // Dividing by 2.0 keeps the half tile of odd sizes: a width of 3 puts the centre 1.5 tiles right
  // of pixelX.
  return {p->pixelX + w * COMPONENT_TILE_SIZE / 2.0, p->pixelY + h * COMPONENT_TILE_SIZE / 2.0};
}

bool isHiddenWorker(const Entity& e) {
  const auto* g = e.get<Gatherer>();
  const auto* b = e.get<Builder>();
  return (g && g->isHidden) || (b && b->isHidden);
}

std::optional<int> ownerId(const Entity& e) {
  const auto* o = e.get<Owner>();
  if (!o) return std::nullopt;
  return o->playerId;
}

bool hostileTo(const SimContext& ctx, int a, int b) { return ctx.players && isHostile(*ctx.players, a, b); }

void emitDamageNumber(EventBus& bus, const Entity& target, double amount) {
  const double shown = detRound(amount);
  // Rounding comes before this test, so 0.4 shows nothing and 0.6 shows as 1.
  if (!(shown >= 1)) return;
  const Vec2 c = footprintCentrePx(target);
  bus.emit("combat-number", {{"entityId", target.id()}, {"amount", shown}, {"kind", "damage"}, {"x", c.x}, {"y", c.y}});
}

void emitEntityAttacked(EventBus& bus, const Entity& target, EntityId attackerId, int attackerPlayerId) {
  // An unowned target is reported under NEUTRAL_PLAYER_ID, so targetPlayerId is filled in either
  // way.
  const auto owner = ownerId(target);
  bus.emit("entity-attacked", {{"targetEntityId", target.id()},
                               {"attackerEntityId", attackerId},
                               {"targetPlayerId", owner ? *owner : NEUTRAL_PLAYER_ID},
                               {"attackerPlayerId", attackerPlayerId}});
}

}  // namespace korvath::sim
