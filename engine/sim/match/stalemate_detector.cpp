/*
 * Decides when a match is a stalemate and words the reason. check() tests the time limit on every
 * call, and at each check interval the time since the last activity, then army movement, then the
 * economy. The army and deadlock tests need a condition to hold over several checks, so they keep
 * snapshots and a start tick between calls. The first reason found latches the detector, and later
 * calls return nothing.
 */
#include "sim/match/stalemate_detector.h"

#include "sim/core/components.h"
#include "sim/core/constants.h"
#include "sim/core/det_math.h"

namespace korvath::sim {
namespace {

bool livingSeat(const std::vector<Player>& players, int id) {
  const Player* p = getPlayerById(players, id);
  return p && p->isAlive && p->id >= 0 && p->id != CREEP_PLAYER_ID;
}

// An entity without Health counts as alive.
bool alive(const Entity& e) {
  const auto* h = e.get<Health>();
  return !h || h->current > 0;
}

// A fighting unit: combat, and not a building, worker, critter, projectile or corpse.
bool isMilitary(const Entity& e) {
  return e.has<Combat>() && !e.has<Building>() && !e.has<Gatherer>() && !e.has<Critter>() && !e.has<Projectile>() &&
         !e.has<Corpse>() && alive(e);
}

}  // namespace

StalemateSettings watchModeStalemateSettings(std::int64_t timeoutTicks, bool languageModelOpponent) {
  StalemateSettings s;
  s.timeoutTicks = timeoutTicks;
  if (languageModelOpponent) s.activityTimeoutTicks = 24000;
  // Movement is compared across this many check intervals: 12 at the default interval of 600 ticks
  // is 7200 ticks. With snapshots starting at tick 12000, the earliest report is at tick 19200.
  s.armyStuckSnapshots = languageModelOpponent ? 20 : 12;
  s.minArmyForStuck = 3;
  s.minTickForStuck = 12000;
  return s;
}

std::optional<std::string> StalemateDetector::fire(std::string reason) {
  fired_ = true;
  return reason;
}

std::optional<std::string> StalemateDetector::check(std::int64_t tick, const World& world,
                                                    const std::vector<Player>& players) {
  if (fired_) return std::nullopt;
  if (tick >= settings_.timeoutTicks) return fire("Absolute game time limit reached");
  // An interval of zero or less leaves only the time limit active and keeps the modulo from
  // dividing by zero.
  if (settings_.checkInterval <= 0 || tick % settings_.checkInterval != 0) return std::nullopt;
  // Activity is stamped with the tick of this check, not of the event, so it must be applied
  // before the timeout is measured.
  if (activityPending_) {
    lastActivityTick_ = tick;
    activityPending_ = false;
  }
  if (tick - lastActivityTick_ >= settings_.activityTimeoutTicks)
    return fire("No combat or production activity for " + std::to_string((tick - lastActivityTick_) / TICKS_PER_SECOND) +
                " seconds");
  if (tick >= settings_.minTickForStuck)
    if (auto reason = armyTest(world, players)) return fire(*reason);
  if (deadlocked(world, players)) {
    // Keeps the first deadlocked check as the start. With 1200 ticks and an interval of 600, a
    // deadlock first seen at 6000 is reported at 7200; one check without it starts the count over.
    if (!deadlockSince_) deadlockSince_ = tick;
    if (tick - *deadlockSince_ >= settings_.deadlockTicks)
      return fire("Resource deadlock \u2014 all players have no gold, no workers, and no production for " +
                  std::to_string((tick - *deadlockSince_) / TICKS_PER_SECOND) + " seconds");
  } else {
    deadlockSince_.reset();
  }
  return std::nullopt;
}

std::optional<std::string> StalemateDetector::armyTest(const World& world, const std::vector<Player>& players) {
  std::map<EntityId, std::pair<double, double>> snapshot;
  std::map<int, int> armies;
  // Each living seat starts at zero so that a seat without any army still fails the minimum below.
  for (const Player& p : players)
    if (livingSeat(players, p.id)) armies[p.id] = 0;
  for (const Entity* e : world.getEntitiesWith({ComponentType::Combat, ComponentType::Owner, ComponentType::Position})) {
    const int owner = e->get<Owner>()->playerId;
    if (!isMilitary(*e) || !armies.contains(owner)) continue;
    ++armies[owner];
    const auto* pos = e->get<Position>();
    snapshot[e->id()] = {pos->pixelX / TILE_SIZE, pos->pixelY / TILE_SIZE};
  }
  for (const auto& [id, count] : armies)
    if (count < settings_.minArmyForStuck) {
      // One seat under the minimum drops the whole history, so the snapshots kept are from
      // consecutive checks.
      snapshots_.clear();
      return std::nullopt;
    }
  snapshots_.push_back(std::move(snapshot));
  // Comparing n intervals takes n + 1 snapshots, so a setting of 12 needs 13.
  const std::size_t full = static_cast<std::size_t>(settings_.armyStuckSnapshots) + 1;
  while (snapshots_.size() > full) snapshots_.erase(snapshots_.begin());
  if (snapshots_.size() < full) return std::nullopt;
  for (std::size_t i = 1; i < snapshots_.size(); ++i) {
    double sum = 0;
    int common = 0;
    // Averages the distance moved by units present in both snapshots, over all seats together;
    // units that died or were just trained are left out.
    for (const auto& [id, now] : snapshots_[i]) {
      const auto before = snapshots_[i - 1].find(id);
      if (before == snapshots_[i - 1].end()) continue;
      sum += detHypot(now.first - before->second.first, now.second - before->second.second);
      ++common;
    }
    // A pair without a unit in both is an army that changed entirely: not standing still.
    if (common == 0 || sum / common >= settings_.armyStuckDisplacementTiles) {
      // Keeps only the newest snapshot, so the stationary stretch is measured again from here.
      snapshots_.erase(snapshots_.begin(), snapshots_.end() - 1);
      return std::nullopt;
    }
  }
  return "Military units stationary for " +
         std::to_string(settings_.armyStuckSnapshots * settings_.checkInterval / TICKS_PER_SECOND) + " seconds";
}

// One living seat with enough gold, a living worker or a non-empty production queue is enough to
// rule out a deadlock for the whole match.
bool StalemateDetector::deadlocked(const World& world, const std::vector<Player>& players) const {
  for (const Player& p : players)
    if (livingSeat(players, p.id) && p.resources.gold >= settings_.deadlockGold) return false;
  for (const Entity* e : world.getEntitiesWith({ComponentType::Owner})) {
    if (!livingSeat(players, e->get<Owner>()->playerId) || !alive(*e)) continue;
    if (e->has<Gatherer>()) return false;
    if (const auto* q = e->get<ProductionQueue>(); q && !q->queue.empty()) return false;
  }
  return true;
}

}  // namespace korvath::sim
