// AIScoutManager: where a computer player believes the enemy base is, and the scouts that find
// it.
//
// Counted in its own calls (one per think). Every round((400 when thinkInterval >= 40, else 200)
// x (1.5 - exploration)) thinks, starting with the first call, it re-detects the enemy base and
// sends a scout to the first unexplored quadrant of the map (all four count as unexplored again
// once every one was visited): an idle worker while the army has at most 2 units, else the newest
// military unit; with multiScout or exploration > 0.7 a second military unit takes another
// quadrant once the army exceeds 4 (exploration > 0.7) or 10 units. Every round(1200 x (1.5 -
// adaptability)) thinks the known base is forgotten when no enemy is within 10 tiles of it (in
// "scouted" mode only when that spot is seen now).
//
// Base detection in "scouted" mode counts only enemies the team sees (TeamSight, never the fog
// grid); in "omniscient" mode every enemy. The base is the floored mean position of the enemy
// buildings counted, or of the units when no base is known yet. With tracksEnemyComp the enemy
// roles are counted and their strength summed; after more than 600 thinks without a sighting the
// estimate halves (dropped below 1).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ai/ai_config.h"
#include "ai/ai_threat.h"
#include "ai/ai_ticks.h"
#include "sim/systems/sim_context.h"

namespace korvath::ai {

class AIScoutManager {
 public:
  AIScoutManager(sim::SimContext& ctx, int playerId, const AIConfig& config);

  void setEnemy(int playerId) { enemy_ = playerId; }
  void setPersonality(const AIPersonality* p) { personality_ = p; }
  void update();
  // Before an attack: the lowest-health military unit goes to the known base (needs more than 2).
  void scoutForAttack();

  std::optional<sim::GridPoint> knownEnemyBase() const { return base_; }
  void forgetBase() { base_.reset(); }
  ThinkCount thinks() const { return thinks_; }
  ThinkCount scoutInterval() const;
  ThinkCount forgetInterval() const;
  const std::vector<std::pair<std::string, int>>& enemyRoles() const { return roles_; }
  double enemyStrengthEstimate() const { return strength_; }
  // Quadrant centres in order, and which were explored.
  std::vector<sim::GridPoint> quadrantCentres() const;
  const std::vector<bool>& explored() const { return explored_; }
  // Detects the base now (what the interval does), without sending scouts.
  void detectBase();

 private:
  bool isEnemy(int owner) const;
  bool sendScout(sim::EntityId exclude, sim::EntityId& sent);

  sim::SimContext& ctx_;
  int playerId_;
  const AIConfig& config_;
  int enemy_ = -1;
  const AIPersonality* personality_ = nullptr;
  TeamSight sight_;
  ThinkCount thinks_;
  ThinkCount lastSighting_;
  std::optional<sim::GridPoint> base_;
  std::vector<bool> explored_ = std::vector<bool>(4, false);
  std::vector<std::pair<std::string, int>> roles_;
  double strength_ = 0;
};

}  // namespace korvath::ai
