// MovementSystem: advances every mobile entity along its tile path once per tick.
//
// It moves pixel positions at each unit's speed, commits tile changes to the occupancy maps and
// the spatial grid, resolves blocking between units (wait, crowd arrival, shove, swap, side-step,
// re-path, give up with a remembered goal), and carries out waypoints, patrols, follow orders,
// knockbacks, hops, trample, the direct steering of possessed units and the rescue of units left
// on ground they cannot stand on.
//
// Promises: deterministic — entities are visited in ascending id, no random number is drawn,
// angles come from the deterministic arctangent, every tie has a fixed scan order; every grid
// search is paid from the path budget and guarded by cooldowns and the re-path memo; once warm a
// tick allocates nothing except where a search runs or an event is emitted. Out-of-map tiles are
// never indexed (every grid read goes through bounds-checked queries).
//
// Giving up is final in the end: a unit blocked for 120 ticks keeps its destination as a goal
// retried 8 times, 30 ticks apart, and giving up again on a retry spends from the same 8. A unit
// whose next tile became impassable and for which no path is left stops rather than pressing on.
// A single step (nudge, side-step, spread) is never searched again: a unit stuck on one keeps the
// goal it had before it stepped aside.
//
// Tick order: (1) tick counter, path budget lanes combat / idle / order, flow-field cache tick;
// (2) knockbacks; (3) possessed units; (4) first pass: cooldowns, re-occupying, rescue, goal
// retries, patrol legs; (5) idle flyers; (6) follow orders; (7) stepping.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "sim/core/event_bus.h"
#include "sim/core/system.h"
#include "sim/nav/astar.h"
#include "sim/nav/movement.h"
#include "sim/nav/path_budget.h"
#include "sim/systems/movement/movement_path.h"
#include "sim/systems/sim_context.h"

namespace korvath::sim {

struct Position;
struct Movement;

inline constexpr int MOVE_REPATH_COOLDOWN = 5;
inline constexpr int MOVE_FOLLOW_REPATH_COOLDOWN = 10;
inline constexpr int MOVE_PATROL_FAIL_COOLDOWN = 20;
inline constexpr int MOVE_GOAL_RETRY_COOLDOWN = 30;
inline constexpr int MOVE_GOAL_RETRIES = 8;
inline constexpr int MOVE_SHOVE_GOAL_RETRIES = 3;
inline constexpr int MOVE_GIVE_UP_TICKS = 120;
inline constexpr int MOVE_CROWD_ARRIVAL_TICKS = 2;
inline constexpr int MOVE_SHOVE_TICKS = 3;
inline constexpr int MOVE_SWAP_TICKS = 5;
inline constexpr int MOVE_PERIODIC_REPATH_TICKS = 10;
inline constexpr int MOVE_LEAVING_MAX_WAIT = 3;
inline constexpr int MOVE_CROWD_POST_RANGE = 3;
inline constexpr int MOVE_REPATH_MEMO_CAP_RETRY = 20;
inline constexpr int MOVE_RESCUE_RINGS = 5;
inline constexpr int MOVE_WATER_RESCUE_RINGS = 15;
inline constexpr int MOVE_FLY_SPREAD_RINGS = 8;
inline constexpr int MOVE_HOP_TICKS_PER_TILE = 6;
inline constexpr int MOVE_KNOCKBACK_TICKS_PER_TILE = 6;
inline constexpr int MOVE_KNOCKBACK_MAX_TILES = 16;
inline constexpr double MOVE_FOLLOW_STOP_DISTANCE = 2.5;
inline constexpr int MOVE_BIG_SHOVE_NEAR = 5;
inline constexpr int MOVE_BIG_SHOVE_FAR = 6;
inline constexpr double MOVE_MIN_SPEED = 0.1;

// Trample damage on a victim: resolved as `blunt` against its armour and taken off its health
// through the combat rules' one hit function, the trampler recorded as the attacker. Returns the
// health taken.
double applyTrampleDamage(Entity& victim, const Entity& trampler, double amount);

class MovementSystem : public System {
 public:
  explicit MovementSystem(SimContext& ctx);

  void init() override;
  void destroy() override;
  void update(double dt) override;
  std::string_view className() const override { return "MovementSystem"; }

  // A knockback request: pushed tile by tile along (dirX, dirY) (each -1, 0 or 1) as far as each
  // step can be entered and is free, at most maxTiles tiles. False when nothing moved.
  bool knockbackAlong(EntityId id, int dirX, int dirY, int maxTiles);
  // A knockback to a given tile, if it can be entered and is free.
  bool knockbackTo(EntityId id, int targetX, int targetY);

  // Ticks run by this system.
  std::int64_t tick() const { return tick_; }

 private:
  // What one tick knows of a unit it is handling.
  struct Unit {
    Entity* e = nullptr;
    Position* pos = nullptr;
    Movement* mv = nullptr;
    MoveType type = MoveType::LAND;
    Footprint fp;
    OccupancyMap* occ = nullptr;
    std::uint32_t id = 0;
    std::optional<int> owner;
  };
  bool makeUnit(Entity* e, Unit& u) const;
  // Reads the unit's position and movement records again; false when either is gone.
  bool refresh(Unit& u) const;

  // ---- tick steps (movement_system.cpp)
  void knockbackStep();
  void firstPass(Unit& u);
  void idleFlyer(Entity* e);
  void followStep(Entity* e);
  void stepUnit(Unit& u, double dt);
  void arrive(Unit& u, bool finishedLongPath);
  bool startNextWaypoint(Unit& u);
  void patrolFlip(Unit& u);

  // ---- geometry and occupancy (movement_system.cpp)
  double stepPixels(const Unit& u, double dt) const;
  bool canEnter(const Unit& u, int fromX, int fromY, int toX, int toY) const;
  bool placementOk(const Unit& u, int x, int y) const;
  bool occupiedByOther(const Unit& u, int x, int y) const;
  bool gathererPassesThrough(const Unit& u, int x, int y) const;
  bool trampleThrough(const Unit& u, int x, int y) const;
  bool blockersLeaving(const Unit& u, int x, int y) const;
  bool blockedAt(const Unit& u, int x, int y) const;
  // Moves the unit onto a tile: footprint vacated and taken (only if empty for tramplers and
  // when `takeOccupancy` is false nothing is taken), grid and pixels, spatial grid, previous tile.
  void placeOnTile(Unit& u, int x, int y, bool snapPixels, bool takeOccupancy = true, bool onlyIfEmpty = false);
  void reoccupy(const Unit& u);
  std::optional<TilePoint> nearestFreeTile(const Unit& u) const;
  void rescueIfStranded(Unit& u, bool stop);
  bool nudgeIfStacked(Unit& u);
  bool flyingSpread(Unit& u);
  void releaseFlyReservation(Unit& u, bool keepIfAt);

  // ---- searches (movement_blocking.cpp)
  // The path found, in scratch that the next search overwrites; null when there is none.
  const Path* search(const Unit& u, int gx, int gy);
  const Path* memoSearch(Unit& u, int gx, int gy);
  bool memoDoomed(const Unit& u, int gx, int gy) const;
  bool repathChain(Unit& u);
  bool flowFieldRepath(Unit& u, int gx, int gy);
  bool straightRepath(Unit& u, int gx, int gy);
  bool gridRepath(Unit& u, int gx, int gy);

  // ---- blocking (movement_blocking.cpp)
  void blocked(Unit& u, int nx, int ny);
  bool crowdArrival(Unit& u, int nx, int ny);
  void shove(Unit& u, Unit& blocker, int nx, int ny);
  bool bigShove(Unit& mover, Unit& blocker);
  bool trySwap(Unit& u, Unit& other);
  bool sideStepAndRepath(Unit& u, int nx, int ny);
  std::optional<TilePoint> findSideStep(const Unit& u, int x, int y, int towardsX, int towardsY, const Unit* asker,
                                        bool sortForShove);
  void giveUp(Unit& u);
  bool settleAtOwnCrowd(Unit& u, int nx, int ny);
  void restShortOf(Unit& u, GridPoint end);
  void rememberGoal(Movement& m, int x, int y, int retries, int cooldown);

  // ---- special motion (movement_effects.cpp)
  void directStep(Entity* e, double dt);
  bool tryDirectMove(Unit& u, double dx, double dy);
  void startHop(Unit& u, int tx, int ty);
  void continueHop(Unit& u);
  void trample(Unit& u);
  bool isTrampleVictim(const Unit& trampler, const Entity& v) const;
  void beginKnockback(Unit& u, int tx, int ty, int tiles);
  void onKnockbackRequest(const EventPayload& p);
  void emitChargeTrail(const Unit& u, double toPixelX, double toPixelY);
  bool hostile(std::optional<int> a, std::optional<int> b) const;

  SimContext& ctx_;
  std::int64_t tick_ = 0;
  std::optional<ListenerHandle> knockbackListener_;
  // Scratch reused every tick.
  std::vector<Entity*> movers_;
  std::vector<Unit> units_;
  std::vector<Entity*> knocked_;
  std::vector<Entity*> possessed_;
  std::vector<std::uint32_t> nearby_;
  std::vector<std::uint32_t> occupants_;
  mutable std::vector<std::uint32_t> blockerScratch_;
  std::vector<std::uint32_t> victims_;
  Path searchPath_, repathPath_, linePath_;
  SmoothScratch smooth_;
};

}  // namespace korvath::sim
