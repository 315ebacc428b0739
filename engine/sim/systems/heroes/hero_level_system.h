// Heroes: how a hero entity is assembled, how it gains experience from deaths around it and
// levels up within its cap, and how its owner spends the ability and stat points it earns.
//
// A hero is a unit of type `hero_<heroId>` with the hero components laid onto it: the hero record,
// a buff list, a spell cooldown, an inventory, an equipment record, its rage or energy pool, and a
// spellcaster when it has mana. Units trained at an altar get them when "unit-trained" is
// handled; the factories' spawnHero makes the unit and lays them on at once.
//
// Experience: when an entity dies (its death record is emitted while it is still in the world),
// every living hero of a player not allied with the dead entity's owner (its own owner, team-mates
// and seats of its team are allied) within its definition's `xpRadius` tiles (Euclidean) of the
// dead entity's tile gains the kill's value, in ascending id. A hero levels while its
// experience reaches the next level's cost and its level is below the cap — the campaign
// mission's cap when the match has a mission number, never above the normal cap; at the cap its
// experience stops one short of the next level.
//
// Learning an active ability adds its spell to the hero's spellcaster. This engine has no spell
// definitions yet, so such an ability is learned (its point spent, its mana pool made) and also
// listed in the hero record's `uncastableAbilities`, where the interface shows it as not castable;
// nothing learned is ever dropped.
//
// Promises: deterministic (ascending id, no randomness); every request is checked against the
// hero record and refused without change when it does not hold; outside payloads of the wrong
// shape are ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/defs.h"
#include "sim/core/components.h"
#include "sim/core/entity.h"
#include "sim/core/event_bus.h"
#include "sim/core/system.h"
#include "sim/core/world.h"
#include "sim/systems/sim_context.h"

namespace korvath::sim {

// Lays the hero components onto a unit of the hero's type (those it already carries are kept)
// and emits "hero-trained" {heroId, entityId, playerId}. A hero record already present is left as
// it is and nothing is emitted; returns whether the components were laid on.
bool attachHeroComponents(World& world, Entity& e, const rules::HeroDef& def);

// What a saved hero brings back: its level and the choices it made.
struct HeroProgress {
  int level = 1;
  std::vector<std::string> learnedAbilities;
  HeroStats spentStats;
};

// Replays saved progress onto a fresh hero: the gains of every level up to `progress.level`
// (at most the normal cap), the points those levels earned, then each listed ability and stat
// point by the ordinary rules (what those rules refuse is skipped); the hero ends at full health.
// Emits nothing.
void restoreHeroProgress(Entity& e, const rules::HeroDef& def, const HeroProgress& progress);

class HeroLevelSystem : public System {
 public:
  // `missionNumber`: the campaign mission being played (its level cap applies), none otherwise.
  explicit HeroLevelSystem(SimContext& ctx, std::optional<int> missionNumber = std::nullopt)
      : ctx_(ctx), missionNumber_(missionNumber) {}
  void init() override;
  void destroy() override;
  void update(double) override {}
  std::string_view className() const override { return "HeroLevelSystem"; }

  void setMissionNumber(std::optional<int> missionNumber) { missionNumber_ = missionNumber; }
  int levelCap() const;

  // Adds `xp` to a hero and levels it as far as the cap allows, emitting "hero-leveled-up" per
  // level; nothing for an entity without a hero record or a known definition, or xp <= 0.
  void grantXp(Entity& hero, double xp);

  // The requests of the hero commands; each returns whether it was applied.
  bool learnAbility(EntityId heroEntityId, std::string_view heroId, std::string_view abilityId);
  bool spendStatPoint(EntityId heroEntityId, std::string_view heroId, std::string_view stat);

 private:
  void onEntityDied(const EventPayload& p);
  void onUnitTrained(const EventPayload& p);

  SimContext& ctx_;
  std::optional<int> missionNumber_;
  std::vector<std::pair<std::string, ListenerHandle>> listeners_;
  std::vector<Entity*> heroes_;
};

}  // namespace korvath::sim
