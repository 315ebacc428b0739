// Passive income: what quarries, oil rigs, lumber groves, banks and loot hoards give their owners
// without workers, and the bounty a loot hoard's owner is paid for enemy units it kills.
//
// Each system walks its buildings in ascending id, counts ticks in the building's own
// accumulator and, at its interval, credits the owner's stock and gathered totals and shows the
// gain as a floating text (presentation only). Only complete buildings of a player with a record
// earn; research levels are read from the owner's `<race>_<line>_<n>` upgrades each tick.
//
// Promises: deterministic (ascending id, half-up rounding, no randomness); nothing is credited
// twice and nothing is taken from a reserve that is not credited; once warm a tick allocates
// nothing unless a floating text is shown.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "sim/core/entity.h"
#include "sim/core/event_bus.h"
#include "sim/core/player.h"
#include "sim/core/system.h"
#include "sim/core/world.h"
#include "sim/systems/sim_context.h"

namespace korvath::sim {

// The grove research multiplies the harvest interval and the yield, and adds a share on top.
inline constexpr double LUMBER_GROVE_SPEED_FACTOR = 0.75;
inline constexpr double LUMBER_GROVE_EFFICIENCY_FACTOR = 1.25;
inline constexpr double LUMBER_GROVE_BONUS_SHARE = 0.3;

// The level of the player's own research line `<race>_<line>_<n>` (n of 1 to 3; 0 without any).
int raceLineLevel(const Player& p, std::string_view line);
// Whether the player has the research `<race>_<name>`.
bool hasRaceUpgrade(const Player& p, std::string_view name);

// Quarries: every QUARRY_MINE_INTERVAL ticks (QUARRY_SPEED_INTERVALS with the speed line) a
// quarry with stone left mines QUARRY_BASE_YIELD per stone tile it covers, raised by
// QUARRY_YIELD_BONUS of the yield line (rounded); what it takes from its tiles is credited with
// QUARRY_SURVEY_BONUS of the surveying line on top (rounded).
class QuarrySystem : public System {
 public:
  explicit QuarrySystem(SimContext& ctx) : ctx_(ctx) {}
  void update(double dt) override;
  std::string_view className() const override { return "QuarrySystem"; }

 private:
  SimContext& ctx_;
};

// Oil rigs: with both the drilling and the distribution research, every OIL_DRILL_INTERVALS_TICKS
// of the drilling level a rig with oil left gives OIL_DISTRIBUTION_AMOUNTS of the distribution
// level (at most what it holds), credited with OIL_SURVEY_BONUS of the surveying line on top. A
// rig whose owner lacks either line keeps its accumulator at 0.
class OilDrillSystem : public System {
 public:
  explicit OilDrillSystem(SimContext& ctx) : ctx_(ctx) {}
  void update(double dt) override;
  std::string_view className() const override { return "OilDrillSystem"; }

 private:
  SimContext& ctx_;
};

// Lumber groves: every LUMBER_GROVE_HARVEST_INTERVAL ticks (floor of 0.75 of it with
// `<race>_grove_speed`) a grove with lumber left harvests LUMBER_GROVE_BASE_YIELD per tree tile it
// covers (floor of 1.25 times that with `<race>_grove_efficiency`), at most its reserve, credited
// with floor of 0.3 of it on top with `<race>_grove_bonus`.
class LumberGroveSystem : public System {
 public:
  explicit LumberGroveSystem(SimContext& ctx) : ctx_(ctx) {}
  void update(double dt) override;
  std::string_view className() const override { return "LumberGroveSystem"; }

 private:
  SimContext& ctx_;
};

// Banks and loot hoards: every INCOME_TICK_INTERVAL ticks the owner of a complete building with
// an income generator receives its `goldPerTick`. Bounty: when a seated player's unit dies (not a
// building, summon or critter, and with a gold cost), the player who killed it — the owner of the
// killing entity, when that owner is a seated player hostile to the victim's owner — receives
// floor(gold cost x the sum of the bounty rates of its complete income buildings). Nobody else
// is ever paid: not the victim's allies or team-mates, not the creeps, not the neutral player.
class IncomeSystem : public System {
 public:
  explicit IncomeSystem(SimContext& ctx) : ctx_(ctx) {}
  void init() override;
  void destroy() override;
  void update(double dt) override;
  std::string_view className() const override { return "IncomeSystem"; }

 private:
  void onEntityDied(const EventPayload& p);

  SimContext& ctx_;
  std::optional<ListenerHandle> died_;
};

// The player a dead unit's bounty goes to: the owner of `killerEntityId` when that entity is still
// in the world and its owner is a seated player (0-7) with a record who is hostile to
// `victimOwner`; none otherwise.
std::optional<int> bountyReceiver(const World& world, const std::vector<Player>& players, int victimOwner,
                                  std::optional<EntityId> killerEntityId);

// The gold a dead entity of this type is worth as bounty: its unit definition's gold cost, or
// its hero definition's for `hero_<heroId>`; 0 when unknown.
double bountyGoldCost(std::string_view unitTypeId);

}  // namespace korvath::sim
