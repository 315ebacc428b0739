// What a computer player knows of its enemies: the sight of its team and the threat map.
//
// TeamSight works out which tiles the player and its allies see right now from their own sight
// sources (units and complete buildings with a fog revealer): the sight radius plus buffs and the
// high-ground bonus of the observer's level, shortened toward higher ground by the uphill penalty.
// It never reads the fog grid, which belongs to the viewer of one machine and differs between
// peers.
//
// AIThreatMap keeps 8 x 8-tile cells of enemy threat and totals of the enemy army. In "omniscient"
// mode every enemy entity counts; in "scouted" mode only those the team sees, each sighting kept
// as a snapshot that goes on counting while out of sight, dropped when its spot is seen again
// without it, and halved after 600 ticks unseen (gone below 0.25).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/ai_ticks.h"
#include "sim/core/entity.h"
#include "sim/systems/sim_context.h"

namespace korvath::ai {

inline constexpr int THREAT_CELL = 8;
inline constexpr AITicks SNAPSHOT_FADE{600};

class TeamSight {
 public:
  TeamSight(const sim::SimContext& ctx, int playerId) : ctx_(ctx), playerId_(playerId) {}
  // Recomputes the seen tiles from the team's sight sources now.
  void refresh();
  bool sees(int x, int y) const;
  // Whether an entity is seen: its tile is seen and it is not invisible.
  bool sees(const sim::Entity& e) const;

 private:
  const sim::SimContext& ctx_;
  int playerId_;
  int width_ = 0, height_ = 0;
  std::vector<std::uint8_t> seen_;
};

struct ThreatCell {
  double threat = 0;
  AITicks lastSeen{-1000000};
  std::vector<std::pair<std::string, int>> roles;
};

class AIThreatMap {
 public:
  // intelMode: "scouted" or "omniscient".
  AIThreatMap(const sim::SimContext& ctx, int playerId, std::string intelMode);

  void update(AITicks tick);
  AITicks lastUpdate() const { return lastUpdate_; }
  const std::string& intelMode() const { return mode_; }

  // The cell with the lowest threat among the cells around known enemy buildings (walls and road
  // tiles do not count; first found on ties), as its centre tile; none without such a building.
  std::optional<sim::GridPoint> weakPoint() const;
  // Up to n such points in ascending threat, at least 3 cells apart in both axes.
  std::vector<sim::GridPoint> weakPoints(int n) const;
  double threatAt(int x, int y) const;
  // Enemy army by role name (ascending name), strength = sum of damage x health.
  const std::vector<std::pair<std::string, int>>& enemyRoleCounts() const { return roleCounts_; }
  double enemyStrength() const { return enemyStrength_; }
  double ownStrength() const { return ownStrength_; }
  bool enemyHasDefences() const { return enemyDefences_; }
  // Share of the enemy army (by count) in a role name; 0 without an army.
  double enemyShare(std::string_view role) const;
  // The counter weight of a unit type against the known enemy (role rules, or the damage/armour
  // matrix when `matrix`), with counter strength s.
  double counterWeight(std::string_view unitTypeId, double s, bool matrix) const;
  // Enemy entities the map counts now (ids, ascending): the seen ones plus the remembered ones.
  std::vector<sim::EntityId> knownEnemies() const;
  const TeamSight& sight() const { return sight_; }

 private:
  struct Snapshot {
    sim::EntityId id = 0;
    int owner = -1;
    sim::GridPoint at;
    std::string role;  // "building" for buildings
    std::string kind;  // a building's type
    double threat = 0;
    double strength = 0;
    double weight = 1;
    std::string armorType, damageType;
    bool building = false;
    bool dealsDamage = false;
    AITicks seen;
  };
  bool isEnemy(int owner) const;
  Snapshot snapshotOf(const sim::Entity& e, AITicks tick) const;
  int cellIndex(int x, int y) const;

  const sim::SimContext& ctx_;
  int playerId_;
  std::string mode_;
  TeamSight sight_;
  AITicks lastUpdate_{-1000000};
  int cellsW_ = 0, cellsH_ = 0;
  std::vector<ThreatCell> cells_;
  std::vector<Snapshot> snapshots_;  // ascending id
  std::vector<std::pair<std::string, int>> roleCounts_;
  std::vector<std::pair<std::string, double>> armorComp_, damageComp_;
  double enemyStrength_ = 0;
  double ownStrength_ = 0;
  bool enemyDefences_ = false;
};

}  // namespace korvath::ai
