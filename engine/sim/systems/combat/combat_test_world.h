// Tests only: a small world with the grids combat reads, the combat and projectile systems (and
// movement when asked), and helpers that place fighters.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/core/components.h"
#include "sim/nav/nav_test_util.h"
#include "sim/systems/combat/combat_system.h"
#include "sim/systems/death/death_system.h"
#include "sim/systems/combat/projectile_system.h"
#include "sim/systems/movement/movement_system.h"
#include "sim/systems/test_world.h"

namespace korvath::sim::combattest {

class CombatWorld : public ::testing::Test, public TestWorld {
 protected:
  void build(int w, int h, bool withMovement = false, bool withDeath = false) {
    buildGrids(std::make_unique<TileMap>(navtest::mapFromRows(std::vector<std::string>(h, std::string(w, '.')))));
    players.clear();
    players.emplace_back(0, "dwarf", 0);
    players.emplace_back(1, "goblin", 1);
    // Table cases build a new map into the same (cleared) world: the systems stay and read the
    // context afresh.
    if (combat) return;
    if (withMovement) world.emplaceSystem<MovementSystem>(1, sim);
    combat = &world.emplaceSystem<CombatSystem>(5, sim);
    projectiles = &world.emplaceSystem<ProjectileSystem>(6, sim);
    if (withDeath) world.emplaceSystem<DeathSystem>(7, sim);
  }

  // A fighter: position, health, owner, movement, combat (and occupancy, spatial entry).
  Entity& fighter(int x, int y, int owner, double damage, double range, double attackSpeed, bool ranged = false,
                  double hp = 1000, std::string damageType = "slash") {
    Entity& e = world.createEntity();
    e.add<Position>(x, y);
    e.add<Health>(hp, 0, 0, 0, "medium");
    e.add<Owner>(owner, owner == 0 ? "dwarf" : "goblin");
    e.add<Movement>(2.5);
    e.add<Combat>(damage, range, attackSpeed, false, ranged, 0, std::move(damageType));
    ground->occupy(x, y, static_cast<std::uint32_t>(e.id()));
    spatial->insert(static_cast<std::uint32_t>(e.id()), x, y);
    return e;
  }
  // A target that never fights back.
  Entity& dummy(int x, int y, int owner = 1, double hp = 100000, double armor = 0, std::string armorType = "medium") {
    Entity& e = world.createEntity();
    e.add<Position>(x, y);
    e.add<Health>(hp, armor, 0, 0, std::move(armorType));
    e.add<Owner>(owner, owner == 0 ? "dwarf" : "goblin");
    e.add<UnitType>("test_dummy");
    spatial->insert(static_cast<std::uint32_t>(e.id()), x, y);
    return e;
  }
  void buff(Entity& e, const std::string& stat, double modifier) {
    auto* b = e.get<Buff>();
    if (!b) b = &e.add<Buff>();
    BuffEntry entry;
    entry.id = "test_" + stat;
    entry.stat = stat;
    entry.modifier = modifier;
    entry.remainingTicks = 100000;
    b->buffs.push_back(entry);
  }
  void target(Entity& attacker, const Entity& t) { attacker.get<Movement>()->attackTargetId = t.id(); }
  // The ticks (counted from 1) at which `victim`'s health dropped, over n ticks.
  std::vector<int> hitTicks(const Entity& victim, int n) {
    std::vector<int> out;
    double last = victim.get<Health>()->current;
    for (int i = 1; i <= n; ++i) {
      ticks(1);
      const double now = victim.get<Health>()->current;
      if (now < last) out.push_back(i);
      last = now;
    }
    return out;
  }
  static double hp(const Entity& e) { return e.get<Health>()->current; }

  // Null until the first build(), which also uses it as the sign that the systems are already in
  // place.
  CombatSystem* combat = nullptr;
  ProjectileSystem* projectiles = nullptr;
};

}  // namespace korvath::sim::combattest
