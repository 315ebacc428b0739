// The army's home duties between attacks: clearing critters off the base, chasing lingering
// enemies out of the exclusion zone, ground and naval patrols, and posts behind the wall line.
//
// The members of AIArmyManager that run them live in ai_army_patrols.cpp; the route and post
// computations are free functions here so that the group manager and tests can use them. Their
// values are read strictly from the "guard" section of rules/data/ai_army.json.
//
// Deterministic: no random draws; units are walked in ascending id, candidates come from the
// spatial grid (ascending id), angles come from detAtan2 and every tie goes to the earlier
// candidate in a stated order.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ai/ai_ticks.h"
#include "sim/core/entity.h"
#include "sim/core/resources.h"
#include "sim/systems/sim_context.h"

namespace korvath::ai {

struct AIGuardRules {
  // Critters within this many tiles of the town hall, or of a gold mine near it, are in the way.
  int critterBaseRadius = 16;
  int critterMineRadius = 5;
  int critterHunters = 2;
  // Enemy units that stay this long within the radius of the town hall are chased off by the
  // nearest idle units; the chase ends once the enemy (or a chaser) is beyond the leash.
  int exclusionRadius = 22;
  int exclusionLeash = 30;
  int exclusionLingerTicks = 40;
  int exclusionChasers = 2;
  // More armed intruders than this are an army on its way, not a scout: nobody is sent out.
  int exclusionMaxIntruders = 3;
  // Ground patrols without army groups: this many units once the army has at least the minimum.
  int groundPatrolUnits = 2;
  int groundPatrolMinArmy = 4;
  // Route points: toward the enemy this far from the town hall; beyond the mines and the gates.
  int patrolReach = 20;
  int patrolMineOffset = 4;
  int patrolGateOffset = 3;
  // Routes are worked out again this often (the base grows, walls rise).
  int patrolRouteRefreshTicks = 600;
  // Naval patrols: coast water within this radius of the town hall, one point per sector.
  int navalPatrolRadius = 30;
  int navalPatrolSectors = 6;
  // A unit farther than this (Chebyshev) from its wall post is sent back when idle.
  int postDrift = 2;
};
const AIGuardRules& aiGuardRules();

// The tiles reachable on foot from the town hall as the navigation grid stands now, buildings
// and walls included (4-connected, from the walkable tiles within 4 of the hall's centre tile):
// row-major, 1 for a reachable tile. Every route point and post lies on it, so that no order to
// one fails for want of a path (a failed path counts toward the army's switch to transports).
std::vector<std::uint8_t> homeReach(const sim::SimContext& ctx, sim::GridPoint home);

// Wall posts are worked out again this often, as walls and other buildings rise.
inline constexpr AITicks WALL_POST_REFRESH{200};

// A patrol loop through the base's approaches: the rally point, a point beyond each gold mine
// within 30 tiles, a point outside each wall gate and one toward the enemy (`toward`), each moved
// to the nearest tile within 6 rings that is reachable from home (homeReach); points within 3 tiles of an earlier one
// are dropped; with fewer than three, points on the four sides of the hall at half the reach are
// added. The points go round the hall by angle, starting at the rally point (else the first).
std::vector<sim::GridPoint> groundPatrolRoute(const sim::SimContext& ctx, sim::GridPoint home,
                                              std::optional<sim::GridPoint> rally,
                                              const std::vector<sim::GridPoint>& gates,
                                              std::optional<sim::GridPoint> toward, const AIGuardRules& rules);

// A loop along the home coast: the water body nearest the town hall (first water tile on rings
// up to the radius), and in each angular sector around the hall the coast water tile nearest to
// it (water next to land, reached through water within the radius), a point within 3 tiles of
// the one before dropped. Empty without water, or with fewer than two points. `water`, when given, gets the tiles searched
// (row-major, 1 for a tile of that water).
std::vector<sim::GridPoint> navalPatrolRoute(const sim::SimContext& ctx, sim::GridPoint home,
                                             const AIGuardRules& rules, std::vector<std::uint8_t>* water = nullptr);

// Where a unit stands in defence behind the wall line.
enum class PostKind { RANGED, MELEE, SIEGE };
struct WallPost {
  sim::GridPoint at;
  PostKind kind = PostKind::RANGED;
  double lineDistance = 0;  // the distance of the wall (or gate) it stands behind from the hall
  bool operator==(const WallPost&) const = default;
};
// Ranged posts on the tiles 1-3 behind each wall (from the wall toward the hall, the middle one
// first), melee posts one tile inside each gate (the gate's tile and two to each side along the
// line), siege posts 5 tiles behind every third wall. A post is a tile of `reach` (homeReach)
// that is no wall or gate tile and lies nearer the hall than its wall; posts are unique, in the
// walls' order.
std::vector<WallPost> wallPosts(const sim::SimContext& ctx, sim::GridPoint home, const std::vector<sim::GridPoint>& walls,
                                const std::vector<sim::GridPoint>& gates, const std::vector<std::uint8_t>& reach);

// What the army manager keeps for these duties.
struct GuardState {
  struct Chase {
    sim::EntityId target = 0;
    bool critter = false;
    std::vector<std::pair<sim::EntityId, sim::GridPoint>> units;  // chaser, where it came from
  };
  std::vector<Chase> chases;
  AITicks lastChaseTick{-1000000};
  std::vector<std::pair<sim::EntityId, AITicks>> intruders;  // first seen in the zone, ascending id
  std::vector<sim::GridPoint> groundRoute;
  AITicks groundRouteTick{-1000000};
  int groundNext = 0;
  std::vector<sim::EntityId> groundPatrol;
  std::vector<sim::GridPoint> navalRoute;
  bool navalRouteComputed = false;
  std::vector<std::uint8_t> navalWater;  // the water the route lies on, row-major
  int navalNext = 0;
  std::vector<sim::GridPoint> walls, gates;  // the last wall line given
  sim::GridPoint wallHome{-1, -1};             // the hall the posts were worked out for
  std::vector<WallPost> posts;
  AITicks postsTick{-1000000};
  std::vector<std::uint8_t> reach;  // homeReach when the posts were worked out
  std::vector<std::pair<sim::EntityId, std::size_t>> postOf;  // unit -> index into posts, ascending id
};

}  // namespace korvath::ai
