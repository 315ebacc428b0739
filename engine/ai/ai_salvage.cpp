/*
 * Loads the salvage limits once and uses them to turn spare goblin workers into scrap gatherers. A
 * call of manageScrapSalvage collects the player's piles, counts the workers already salvaging,
 * derives a cap and then issues one gather command per chosen worker. The list of taken piles
 * links these steps: it starts with the targets of running salvagers and grows with each command,
 * so two workers are not sent to one pile.
 */
#include "ai/ai_salvage.h"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ai/ai_economy.h"
#include "ai/ai_queries.h"
#include "rules/embedded_data.h"
#include "sim/systems/commands/command.h"

namespace korvath::ai {
namespace {

using sim::Entity;

AISalvageRules readSalvageRules() {
  const nlohmann::json root = nlohmann::json::parse(rules::embeddedRuleFile("ai_salvage.json"));
  const auto fail = [](const std::string& what) { throw std::logic_error("[AI] ai_salvage.json: " + what); };
  if (!root.is_object()) fail("not an object");
  for (const auto& item : root.items())
    if (item.key() != "salvageReach" && item.key() != "workersPerSalvager")
      fail("unknown field \"" + item.key() + "\"");
  const auto whole = [&](const char* name, int least) {
    const auto it = root.find(name);
    // A fractional number is refused as well as a missing or too small one. The minimum of 1 for
    // workersPerSalvager also keeps the division in manageScrapSalvage from dividing by zero.
    if (it == root.end() || !it->is_number_integer() || it->get<int>() < least)
      fail(std::string("\"") + name + "\" must be a whole number of at least " + std::to_string(least));
    return it->get<int>();
  };
  AISalvageRules r;
  r.salvageReach = whole("salvageReach", 0);
  r.workersPerSalvager = whole("workersPerSalvager", 1);
  return r;
}

}  // namespace

const AISalvageRules& aiSalvageRules() {
  // Parsed on the first call and kept; if parsing throws, the next call tries again.
  static const AISalvageRules rules = readSalvageRules();
  return rules;
}

int AIEconomyManager::manageScrapSalvage() {
  const sim::Player* p = me();
  if (config_.maxSalvageWorkers <= 0 || !p || p->race != "goblin") return 0;
  // Piles of this player, and the ones its salvagers are already on.
  std::vector<const Entity*> piles;
  for (const Entity* n : ctx_.world->cached<sim::ScrapNode>())
    if (n->get<sim::ScrapNode>()->ownerPlayerId == playerId_ && n->has<sim::Position>()) piles.push_back(n);
  if (piles.empty()) return 0;
  int salvaging = 0;
  std::vector<sim::EntityId> taken;
  for (const Entity* e : ctx_.world->cached<sim::Gatherer>()) {
    if (ownerOf(*e) != playerId_ || !isAliveEntity(*e)) continue;
    const auto* g = e->get<sim::Gatherer>();
    if (!isSalvagingScrap(*g)) continue;
    // A worker carrying scrap home counts towards the cap even when it has no target pile to
    // reserve.
    ++salvaging;
    if (g->targetEntityId) taken.push_back(*g->targetEntityId);
  }
  // Integer division rounds down: at one salvager per 6 workers, 17 workers allow 2 and 5 allow
  // none.
  const int cap =
      std::min(config_.maxSalvageWorkers, countWorkers(ctx_, playerId_) / aiSalvageRules().workersPerSalvager);
  int sent = 0;
  const int reach = aiSalvageRules().salvageReach;
  // Idle workers first, then gold gatherers with nothing in hand (not inside a mine), these only
  // while no gold mine has room (the mines are full, so the gold lost is the least).
  const bool goldToSpare = !anyMineHasRoom(mines());
  for (int pass = 0; pass < (goldToSpare ? 2 : 1); ++pass) {
    scratch_ = ctx_.world->cached<sim::Gatherer>();
    for (Entity* e : scratch_) {
      if (salvaging + sent >= cap) return sent;
      if (!isFreeWorker(*e)) continue;
      const auto* g = e->get<sim::Gatherer>();
      const bool idle = g->state == "idle";
      const bool goldInHand = g->resourceType == "gold" && g->carryAmount <= 0 &&
                              (g->state == "moving_to_resource" || g->state == "waiting_at_mine");
      // The first pass takes idle workers alone and the second refuses them, so the passes never
      // compete for one worker.
      if (pass == 0 ? !idle : (idle || !goldInHand)) continue;
      const sim::GridPoint at = tileOf(*e);
      const Entity* best = nullptr;
      int bestD = 0;
      for (const Entity* n : piles) {
        if (std::find(taken.begin(), taken.end(), n->id()) != taken.end()) continue;
        const sim::GridPoint np = tileOf(*n);
        const int d = std::max(std::abs(np.x - at.x), std::abs(np.y - at.y));
        // Distance is the larger of the two axis offsets, so 3 across and 5 down is 5. On a tie
        // the pile listed first stays.
        if (d > reach || (best && d >= bestD)) continue;
        best = n;
        bestD = d;
      }
      if (!best) continue;
      const sim::GridPoint np = tileOf(*best);
      sim::Command c;
      c.type = sim::CommandType::GATHER;
      c.playerId = playerId_;
      c.entityIds = {e->id()};
      c.targetX = np.x;
      c.targetY = np.y;
      issue(c);
      taken.push_back(best->id());
      ++sent;
    }
  }
  return sent;
}

}  // namespace korvath::ai
