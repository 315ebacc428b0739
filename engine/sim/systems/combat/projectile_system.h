// ProjectileSystem: flies every projectile one step per tick and resolves its hit.
//
// Kinds: homing shots (bolts, cannon balls, torpedoes, magic) that follow their target and hit
// on arrival, optionally with a sideways curve; bombs that land where their target was and go
// off after a fuse of 30 ticks; cluster bomblets that fly to their own ground tile and land
// there. A hit deals direct damage to the target, then splash within `aoeRadius`, then pierce to
// the nearest enemy behind; every resolution emits "projectile-resolved" with the pending damage
// the projectile added at launch, so the combat system takes off exactly that.
//
// Promises: projectiles in ascending id; splash and pierce through the spatial grid; distances
// in binary64 in the written order, the curve through the deterministic sine; a projectile whose
// target vanished never deals damage (a bomb lands where it is instead).
#pragma once

#include <cstdint>
#include <vector>

#include "sim/core/system.h"
#include "sim/systems/sim_context.h"

namespace korvath::sim {

struct Projectile;
struct Position;

inline constexpr int BOMB_FUSE_TICKS = 30;
inline constexpr int POISON_DART_TICKS = 200;
inline constexpr double POISON_DART_MODIFIER = -5;
inline constexpr double PIERCE_REACH_SQ = 4;
inline constexpr double PIERCE_SEARCH_TILES = 6;

class ProjectileSystem : public System {
 public:
  explicit ProjectileSystem(SimContext& ctx);

  void update(double dt) override;
  std::string_view className() const override { return "ProjectileSystem"; }

  struct Counters {
    std::int64_t resolved = 0;
    std::int64_t spatialQueries = 0;
    std::int64_t candidatesExamined = 0;
  };
  const Counters& counters() const { return counters_; }
  void resetCounters() { counters_ = Counters{}; }
  // Projectiles alive after the last tick.
  std::size_t liveCount() const { return live_; }

 private:
  void step(Entity& e, Projectile& p, Position& pos, double dt);
  void land(Entity& e, Projectile& p, Position& pos);
  void detonate(Entity& e, Projectile& p, Position& pos);
  void hit(Entity& e, Projectile& p, Entity& target);
  void directDamage(Projectile& p, Entity& target);
  void areaDamage(Projectile& p, Entity& target, int cx, int cy);
  void pierce(Projectile& p, Entity& target, int cx, int cy);
  void damageRocks(int cx, int cy, double radius, double amount);
  void resolve(Entity& e, Projectile& p, bool damaged);
  void payPillage(const Projectile& p, const Entity& victim);
  void emitAttacked(const Projectile& p, const Entity& target);
  void damageNumber(const Entity& target, double amount, bool crit);
  bool alliedToSource(const Projectile& p, const Entity& e) const;
  bool sourceIsHero(const Projectile& p) const;

  SimContext& ctx_;
  Counters counters_;
  std::size_t live_ = 0;
  std::vector<Entity*> projectiles_;
  std::vector<std::uint32_t> nearby_;
};

}  // namespace korvath::sim
