/*
 * Drives a computer player from a tick counter that starts at an offset, so that players with the
 * same interval think on different ticks. On a think tick the enemy review and the resource bonus
 * come before the mind's own turn, so it decides with the current target and stock. The chosen
 * enemy is held here, in the mind and in the shared registry, where allied drivers read it while
 * scoring.
 */
#include "ai/ai_system.h"

#include <algorithm>
#include <cmath>

#include "ai/ai_brain.h"
#include "ai/ai_queries.h"
#include "sim/core/components.h"
#include "sim/systems/commands/ownership.h"
#include "sim/systems/production/production_rules.h"

namespace korvath::ai {
namespace {

using sim::Entity;

// Minimum ranges of the min-max normalisation, and the reach of the incoming-threat count.
constexpr double RANGE_BUILDINGS = 10;
constexpr double RANGE_ARMY = 30000;
constexpr double RANGE_TIER = 2;
constexpr double RANGE_WORKERS = 10;
constexpr double RANGE_DISTANCE = 40;
constexpr double THREAT_FLOOR = 500;
constexpr double THREAT_RADIUS_SQ = 784;  // 28 tiles
constexpr double ALLIED_FOCUS_BONUS = 0.06;

// Maps the lowest value to 0 and the others by their distance from it. The minimum range keeps
// small differences small: 3 and 5 buildings become 0 and 0.2, not 0 and 1. Equal values, or a
// single candidate, give 0.
void normalise(std::vector<double>& v, double minRange) {
  if (v.empty()) return;
  const double lo = *std::min_element(v.begin(), v.end());
  const double hi = *std::max_element(v.begin(), v.end());
  const double range = hi - lo;
  for (double& x : v) x = range == 0 ? 0 : (x - lo) / std::max(range, minRange);
}

}  // namespace

std::pair<AITicks, int> chooseThinkOffset(const AIRegistry& registry, int playerId, int thinkInterval) {
  const int interval = std::max(1, thinkInterval);
  const std::int64_t start = static_cast<std::int64_t>(playerId) * interval / 8;  // floor for ids >= 0
  for (std::int64_t t = start; t < start + interval; ++t) {
    // The phase is the number of updates until the first think. Player 2 with interval 40 starts
    // at 10 and has phase 30; if that is taken, 11 gives 29. It runs from 1 to the interval, which
    // leaves 0 free to mean none.
    const int phase = interval - static_cast<int>(t % interval);
    if (!registry.phaseTaken(interval, phase)) return {AITicks(t), phase};
  }
  return {AITicks(start + playerId), 0};
}

// The difficulty is read from setup_, because the parameter has been moved from by then; setup_
// must stay declared before config_.
AISystem::AISystem(sim::SimContext& ctx, AIRegistry& registry, AISystemSetup setup, const MindFactory& makeMind)
    : ctx_(ctx), registry_(registry), setup_(std::move(setup)), config_(getAIConfig(setup_.difficulty)) {
  const int me = setup_.playerId;
  for (int e : setup_.enemies)
    if (e != me) enemies_.push_back(e);
  // Keeps the list from being empty, so front() is valid. Without another player's id the only
  // entry is the player's own.
  if (enemies_.empty()) enemies_.push_back(setup_.enemies.empty() ? me : setup_.enemies.front());
  primaryEnemy_ = enemies_.front();
  if (ctx_.players)
    for (int e : enemies_)
      if (sim::isHostile(*ctx_.players, me, e)) {
        primaryEnemy_ = e;
        break;
      }

  const auto [start, phase] = chooseThinkOffset(registry_, me, config_.thinkInterval);
  if (phase > 0) registry_.takePhase(config_.thinkInterval, phase);
  counter_ = start;

  if (sim::Player* p = ctx_.player(me)) {
    p->gatherMultiplier = config_.gatherBonus;
    p->buildSpeedMultiplier = config_.buildSpeedMultiplier;
    p->resources.gold += config_.startingResourceBonus.gold;
    p->resources.lumber += config_.startingResourceBonus.lumber;
    p->resources.stone += config_.startingResourceBonus.stone;
    // The floors come after the bonus and are not added to it: 100 gold with a bonus of 50 and a
    // floor of 200 ends at 200.
    p->resources.gold = std::max(p->resources.gold, config_.minResourceFloor.gold);
    p->resources.lumber = std::max(p->resources.lumber, config_.minResourceFloor.lumber);
    p->resources.stone = std::max(p->resources.stone, config_.minResourceFloor.stone);
  }

  AIMindSetup mindSetup{&ctx_, me, primaryEnemy_, &config_, setup_.mapType, setup_.allowSurrender};
  if (makeMind)
    mind_ = makeMind(mindSetup);
  else
    mind_ = std::make_unique<AIBrain>(ctx_, me, primaryEnemy_, config_, setup_.mapType, setup_.allowSurrender);
  registry_.setTarget(me, primaryEnemy_);
}

void AISystem::update(double) {
  ++counter_;
  if (mind_->hasSurrendered() || !counter_.isMultipleOf(config_.thinkTicks())) return;
  // A window is used because the review tick need not be a multiple of the interval. With interval
  // 45 the think at 630 has remainder 30 and triggers the review, while 675 has 75 and does not.
  if (enemies_.size() > 1 && counter_.mod(ENEMY_REVIEW_INTERVAL) < config_.thinkInterval) choosePrimaryEnemy();
  const ResourceTriple& bonus = config_.resourceCheatPerMinute;
  if ((bonus.gold > 0 || bonus.lumber > 0 || bonus.stone > 0) && counter_.isMultipleOf(RESOURCE_BONUS_INTERVAL))
    addResourceBonus(bonus);
  mind_->think(counter_);
}

void AISystem::addResourceBonus(const ResourceTriple& amounts) {
  sim::Player* p = ctx_.player(setup_.playerId);
  if (!p) return;
  p->resources.gold += amounts.gold;
  p->resources.lumber += amounts.lumber;
  p->resources.stone += amounts.stone;
}

void AISystem::setEnemies(const std::vector<int>& enemies) {
  std::vector<int> next;
  for (int e : enemies)
    if (e != setup_.playerId) next.push_back(e);
  // A list with nobody else in it leaves the old enemies in place, but they are still scored
  // again.
  if (!next.empty()) enemies_ = std::move(next);
  choosePrimaryEnemy();
}

std::vector<EnemyScore> AISystem::scoreEnemies() const {
  std::vector<EnemyScore> out;
  if (!ctx_.players || !ctx_.world) return out;
  const int me = setup_.playerId;
  std::vector<int> candidates;
  for (int e : enemies_) {
    const sim::Player* p = ctx_.player(e);
    if (p && p->isAlive && sim::isHostile(*ctx_.players, me, e)) candidates.push_back(e);
  }
  const int width = ctx_.tileMap ? ctx_.tileMap->width() : 0;
  const int height = ctx_.tileMap ? ctx_.tileMap->height() : 0;
  double ownX = width / 2.0, ownY = height / 2.0;
  if (const Entity* th = findTownHall(ctx_, me)) {
    ownX = th->get<sim::Position>()->gridX;
    ownY = th->get<sim::Position>()->gridY;
  }
  const std::size_t n = candidates.size();
  std::vector<double> buildings(n), army(n), workers(n), tier(n), distance(n), threat(n);
  for (std::size_t i = 0; i < n; ++i) {
    const int c = candidates[i];
    buildings[i] = countBuildings(ctx_, c);
    workers[i] = countWorkers(ctx_, c);
    tier[i] = sim::townHallTier(ctx_, c);
    if (const Entity* th = findTownHall(ctx_, c)) {
      const double dx = th->get<sim::Position>()->gridX - ownX, dy = th->get<sim::Position>()->gridY - ownY;
      distance[i] = std::sqrt(dx * dx + dy * dy);
    } else {
      // Without a town hall to measure to, a middling distance stands in: 22 on a 48 x 40 map.
      distance[i] = (width + height) / 4.0;
    }
    for (const Entity* u : ctx_.world->cached<sim::Combat>()) {
      if (ownerOf(*u) != c || !u->has<sim::UnitType>() || !u->has<sim::Health>() || !u->has<sim::Position>()) continue;
      const double hp = u->get<sim::Health>()->current;
      if (hp <= 0) continue;
      const double power = u->get<sim::Combat>()->damage * hp;
      const auto* pos = u->get<sim::Position>();
      const bool inside = pos->gridX >= 0 && pos->gridY >= 0 && pos->gridX < width && pos->gridY < height;
      // Army strength leaves out workers, traders and units off the map. The threat below counts
      // them too if they are within 28 tiles. A unit with damage 10 and 60 health adds 600 to the
      // army and 6 to the threat.
      if (inside && !isWorker(*u) && !isTrader(*u)) army[i] += power;
      const double dx = pos->gridX - ownX, dy = pos->gridY - ownY;
      if (dx * dx + dy * dy <= THREAT_RADIUS_SQ) threat[i] += power / 100;
    }
  }
  normalise(buildings, RANGE_BUILDINGS);
  normalise(army, RANGE_ARMY);
  normalise(tier, RANGE_TIER);
  normalise(workers, RANGE_WORKERS);
  normalise(distance, RANGE_DISTANCE);
  const double largestThreat = n ? *std::max_element(threat.begin(), threat.end()) : 0;
  // The floor stops a lone scout from looking like a full threat: if 50 is the largest, it scores
  // 0.1 and not 1.
  const double threatScale = std::max(THREAT_FLOOR, largestThreat);
  const TargetingWeights w = mind_->targetingWeights();
  const double weightSum = w.proximity + w.strength + w.retaliation;
  for (std::size_t i = 0; i < n; ++i) {
    const double power = 0.35 * buildings[i] + 0.35 * army[i] + 0.15 * tier[i] + 0.15 * workers[i];
    // Opportunism tilts the choice towards weak enemies. At power 0.8 an opportunism of 0.75 gives
    // 0.35, and one of 0.25 gives 0.65.
    const double appeal = w.opportunism * (1 - power) + (1 - w.opportunism) * power;
    double score = (w.proximity * (1 - distance[i]) + w.strength * appeal + w.retaliation * (threat[i] / threatScale)) /
                   weightSum;
    for (const auto& [ai, target] : registry_.targets())
      if (ai != me && target == candidates[i] && sim::isAllied(*ctx_.players, me, ai)) {
        // Given once, however many allies already target this enemy.
        score += ALLIED_FOCUS_BONUS;
        break;
      }
    out.push_back({candidates[i], score});
  }
  return out;
}

void AISystem::choosePrimaryEnemy() {
  const std::vector<EnemyScore> scores = scoreEnemies();
  if (scores.empty()) return;
  const EnemyScore* best = &scores.front();
  for (const EnemyScore& s : scores)
    if (s.score > best->score) best = &s;
  if (best->playerId == primaryEnemy_) return;
  const EnemyScore* current = nullptr;
  for (const EnemyScore& s : scores)
    if (s.playerId == primaryEnemy_) current = &s;
  // The margin prevents flipping between near equals: with 0.50 for the current enemy and a margin
  // of 0.10, a rival at 0.58 is not enough. A current enemy that is no longer a candidate has no
  // score and is replaced at once.
  if (current && scores.size() > 1 && best->score < current->score + mind_->targetingWeights().switchMargin) return;
  primaryEnemy_ = best->playerId;
  mind_->setEnemy(primaryEnemy_);
  registry_.setTarget(setup_.playerId, primaryEnemy_);
}

}  // namespace korvath::ai
