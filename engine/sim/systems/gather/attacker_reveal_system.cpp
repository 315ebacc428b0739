/*
 * Turns attack events into short-lived revealer entities owned by the attacked player. The
 * listener only queues pairs of ids; update() takes the whole queue and settles each attack
 * against the world as it is then, so entities that died in between are passed over. init() must
 * run with a world set for events to arrive, and destroy() takes the listener off again.
 */
#include "sim/systems/gather/attacker_reveal_system.h"

#include <algorithm>
#include <cmath>

#include "shared/constants.h"
#include "sim/core/components.h"
#include "sim/core/player.h"
#include "sim/core/world.h"
#include "sim/systems/fog_of_war.h"

namespace korvath::sim {
namespace {

int ownerOf(const Entity& e) {
  const auto* o = e.get<Owner>();
  return o ? o->playerId : NEUTRAL_PLAYER_ID;
}

// A whole, positive id that fits an entity id; none otherwise.
std::optional<EntityId> idField(const EventPayload& p, const char* key) {
  const auto it = p.find(key);
  if (it == p.end() || !it->is_number()) return std::nullopt;
  const double v = it->get<double>();
  // The range is tested before the cast, because converting a double that does not fit is
  // undefined. The negated form also rejects NaN, and 2.5 fails the whole-number test.
  if (!(v >= 1 && v <= 4294967295.0) || v != std::floor(v)) return std::nullopt;
  return static_cast<EntityId>(v);
}

}  // namespace

AttackerRevealSystem::AttackerRevealSystem(SimContext& ctx) : ctx_(ctx) {}

void AttackerRevealSystem::init() {
  if (!world) return;
  listener_ = world->context().eventBus().on("entity-attacked", [this](const EventPayload& p) {
    if (!p.is_object()) return;
    const auto attacker = idField(p, "attackerEntityId");
    const auto target = idField(p, "targetEntityId");
    if (attacker && target) queueAttack(*attacker, *target);
  });
}

void AttackerRevealSystem::destroy() {
  if (listener_ && world) world->context().eventBus().off("entity-attacked", *listener_);
  listener_.reset();
}

void AttackerRevealSystem::queueAttack(EntityId attackerId, EntityId targetId) {
  if (queue_.size() >= ATTACKER_REVEAL_QUEUE_CAP) return;
  queue_.push_back({attackerId, targetId});
}

void AttackerRevealSystem::update(double) {
  if (!world) return;
  // Events raised while handling go to the next tick.
  working_.swap(queue_);
  // After the swap this is last tick's emptied buffer, so the two vectors trade their storage
  // instead of allocating.
  queue_.clear();
  for (const Attack& a : working_) handle(a);
  working_.clear();
}

void AttackerRevealSystem::handle(const Attack& a) {
  const Entity* attacker = world->getEntity(a.attacker);
  const Entity* target = world->getEntity(a.target);
  if (!attacker || !target || !attacker->has<Position>()) return;
  const int victim = ownerOf(*target);
  const int attackerOwner = ownerOf(*attacker);
  if (victim == attackerOwner || victim < 0) return;
  const Player* player = ctx_.player(victim);
  if (!player || player->isAI) return;
  const RevealerDisc centre = footprintCentre(*attacker);
  // An existing flare of the attacked player on that tile is kept alive.
  world->query<Revealed, FogRevealer, Position, Owner>(scratch_);
  for (Entity* e : scratch_) {
    if (e->has<Health>() || ownerOf(*e) != victim) continue;
    const auto* p = e->get<Position>();
    if (p->gridX != centre.cx || p->gridY != centre.cy) continue;
    auto* r = e->get<Revealed>();
    // Taking the maximum means a new attack can lengthen a flare but not cut it short.
    r->remainingTicks = std::max(r->remainingTicks, ATTACKER_REVEAL_TICKS);
    return;
  }
  // Must follow the flare search: a flare is itself a revealer of the victim covering this tile,
  // so testing vision first would return before its time was extended.
  if (playerHasVisionAt(*world, victim, centre.cx, centre.cy)) return;
  Entity& flare = world->createEntity();
  flare.add<Position>(centre.cx, centre.cy);
  flare.add<Owner>(victim, player->race);
  flare.add<FogRevealer>(ATTACKER_REVEAL_RADIUS);
  flare.add<Revealed>(ATTACKER_REVEAL_TICKS);
}

}  // namespace korvath::sim
