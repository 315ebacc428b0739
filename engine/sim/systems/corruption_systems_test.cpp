/*
 * Places buildings in a small world, ticks it and reads back what the corruption systems did to
 * the layer, navigation speeds, gold and scrap piles. The systems share one CorruptionMap, which
 * the spread fills and the scrap rules read. Buildings go in before the systems, because the first
 * tick runs 24 spread passes at once and so leaves a grown patch to test against. Cases that need
 * no map stand outside the fixture.
 */
#include "sim/systems/corruption_systems.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim/core/components.h"
#include "sim/core/match_context.h"
#include "sim/core/player.h"
#include "sim/core/world.h"
#include "sim/map/corruption_map.h"
#include "sim/map/tile_map.h"
#include "sim/nav/nav_grid.h"

namespace korvath::sim {
namespace {

// Each test gets a fresh 40×40 map whose default terrain takes corruption, and adds just the
// systems it needs.
class CorruptionTest : public ::testing::Test {
 protected:
  // The footprint runs from (x, y) to (x + w − 1, y + h − 1), so a 3×3 building at 18 covers 18 to
  // 20. It is marked complete at once because unfinished buildings spread nothing, and `sight`
  // feeds the spread radius.
  Entity& building(int player, const char* race, const char* type, int x, int y, int w, int h, double sight) {
    Entity& e = world.createEntity();
    e.add<Position>(x, y);
    e.add<Owner>(player, race);
    e.add<BuildingType>(type);
    e.add<Building>(w, h, type).isComplete = true;
    e.add<FogRevealer>(sight);
    return e;
  }
  // Ticks until (and including) the next spread pass.
  void pass() {
    // Ten ticks in a row contain exactly one spread pass wherever the tick counter stands, so
    // callers need not line up with it.
    for (int i = 0; i < CORRUPTION_PASS_INTERVAL; ++i) world.update(0.05);
  }

  // The declaration order matters: ctx must exist before the scope and world that use it, and map
  // before the layer built on it. Destruction runs the other way.
  MatchContext ctx;
  MatchContextScope scope{ctx};
  World world{ctx};
  TileMap map{40, 40};
  CorruptionMap layer{map};
};

TEST(CorruptionRadius, BySizeSightAndRole) {
  struct Case {
    const char* type;
    int w, h;
    double sight;
    int radius;
  };
  // The 4×4 crypt gives 4 + 5 = 9, cut to 8, and the 1×1 one gives 1, raised to 3. By size and
  // sight the node would get 2 + 3 = 5, so 12 shows that its type decides.
  for (const Case& c : std::vector<Case>{{"undead_crypt", 3, 3, 7, 7},  // round(6.5) = 7
                                         {"undead_crypt", 1, 1, 0, 3},
                                         {"undead_crypt", 4, 4, 10, 8},
                                         {"ratmen_corruption_node", 2, 2, 6, 12},
                                         {"goblin_wall", 1, 1, 1, 2},
                                         {"goblin_path", 1, 1, 1, 2}}) {
    EXPECT_EQ(corruptionRadius(c.type, c.w, c.h, c.sight), c.radius) << c.type;
  }
}

TEST_F(CorruptionTest, PrewarmGrowsAFullPatchWithinTheRadius) {
  building(0, "undead", "undead_crypt", 18, 18, 3, 3, 7);
  // Both tiles lie within radius 7 of the footprint, 6 above it and 5 to its right, so terrain
  // alone keeps them bare.
  map.setTile(19, 12, Terrain::DIRT);
  map.setTile(25, 19, Terrain::WATER);
  world.emplaceSystem<CorruptionSystem>(CORRUPTION_PRIORITY, layer, map, nullptr);
  world.update(0.05);
  struct Case {
    int x, y;
    int level;
  };
  for (const Case& c : std::vector<Case>{{19, 19, 255},  // under the building
                                         {12, 19, 255},  // 6 left of the footprint
                                         {11, 19, 255},  // 7: the rim
                                         {10, 19, 0},    // 8: outside
                                         {15, 15, 255},  // dx = dy = 3
                                         {13, 13, 0},    // dx = dy = 5: 50 > 49
                                         {19, 12, 0},    // dirt
                                         {24, 19, 0},    // next to water
                                         {25, 19, 0}}) {
    EXPECT_EQ(layer.levelAt(c.x, c.y), c.level) << c.x << "," << c.y;
  }
  EXPECT_EQ(layer.styleAt(12, 19), CORRUPTION_STYLE_UNDEAD);
  EXPECT_EQ(layer.ownerAt(12, 19), 0);
  world.update(0.05);  // the next tick's suppression reaches the tiles the prewarm grew
  EXPECT_EQ(layer.doodadFade[static_cast<std::size_t>(layer.index(19, 19))], 0);  // under the building
  EXPECT_EQ(layer.doodadFade[static_cast<std::size_t>(layer.index(12, 19))], 255);
}

TEST_F(CorruptionTest, GrowthStartsAtTheBuildingAndRisesBy64) {
  building(0, "undead", "undead_crypt", 18, 18, 3, 3, 7);
  auto& sys = world.emplaceSystem<CorruptionSystem>(CORRUPTION_PRIORITY, layer, map, nullptr);
  // Calling the steps directly, without world.update, avoids the 24-pass prewarm, so the level can
  // be checked after each single pass.
  sys.suppressDecorations();
  sys.spreadPass();
  EXPECT_EQ(layer.levelAt(19, 19), 64);
  EXPECT_EQ(layer.levelAt(17, 19), 64);  // next to a seed tile
  // Four tiles left of the footprint: inside the radius, but growth has to travel outward from
  // tile to tile.
  EXPECT_EQ(layer.levelAt(14, 19), 0);
  sys.spreadPass();
  EXPECT_EQ(layer.levelAt(19, 19), 128);
  // Three more passes make five, and 5 × 64 = 320, so reading 255 shows that the level stops at
  // its cap.
  sys.spreadPass();
  sys.spreadPass();
  sys.spreadPass();
  EXPECT_EQ(layer.levelAt(19, 19), 255);
}

TEST_F(CorruptionTest, APatchRecedesFromItsRimInward) {
  Entity& crypt = building(0, "undead", "undead_crypt", 18, 18, 3, 3, 7);
  world.emplaceSystem<CorruptionSystem>(CORRUPTION_PRIORITY, layer, map, nullptr);
  world.update(0.05);
  ASSERT_EQ(layer.levelAt(11, 19), 255);
  world.destroyEntity(crypt.id());
  pass();
  EXPECT_EQ(layer.levelAt(11, 19), 191);  // the rim loses 64
  EXPECT_EQ(layer.levelAt(19, 19), 255);  // the interior holds
  // Starts at 1 for the pass already made above. The limit of 200 turns a patch that never
  // vanishes into a failed check instead of an endless loop.
  int passes = 1;
  while (layer.activeCount() > 0 && passes < 200) {
    pass();
    ++passes;
  }
  EXPECT_EQ(layer.activeCount(), 0u);
  EXPECT_GT(passes, 8);  // more passes than one tile's 4 steps: it eats inward
  EXPECT_EQ(layer.styleAt(19, 19), 0);
  EXPECT_EQ(layer.ownerAt(19, 19), -1);
}

TEST_F(CorruptionTest, TheStyleAlreadyOnATileKeepsTheCover) {
  // The dark-elf spire has the lower id, so it claims the shared tiles first each pass.
  Entity& spire = building(1, "dark_elf", "dark_elf_spire", 22, 18, 3, 3, 7);
  // Held back so that the crypt corrupts the shared tiles first. The crypt reaches x = 19 and the
  // spire x = 15, so tile 17, five from each footprint, is open to both.
  spire.get<Building>()->isComplete = false;
  building(0, "undead", "undead_crypt", 10, 18, 3, 3, 7);
  world.emplaceSystem<CorruptionSystem>(CORRUPTION_PRIORITY, layer, map, nullptr);
  world.update(0.05);
  ASSERT_EQ(layer.styleAt(17, 19), CORRUPTION_STYLE_UNDEAD);
  spire.get<Building>()->isComplete = true;
  for (int i = 0; i < 10; ++i) pass();
  EXPECT_EQ(layer.styleAt(17, 19), CORRUPTION_STYLE_UNDEAD);
  EXPECT_EQ(layer.levelAt(17, 19), 255);
  // Three tiles right of the spire and out of the crypt's reach, which proves that the spire did
  // spread and merely failed to take tile 17.
  EXPECT_EQ(layer.styleAt(27, 19), CORRUPTION_STYLE_DARK_ELF);
}

TEST_F(CorruptionTest, RatmenCorruptionSpeedsUpItsOwner) {
  NavGrid nav(map);
  building(2, "ratmen", "ratmen_burrow", 18, 18, 2, 2, 5);
  world.emplaceSystem<CorruptionSystem>(CORRUPTION_PRIORITY, layer, map, &nav);
  world.update(0.05);
  ASSERT_EQ(layer.styleAt(16, 18), CORRUPTION_STYLE_RATMEN);
  // The last argument is the player asking, here the burrow's owner. Tile (2, 2) is far outside
  // the patch and keeps the plain speed of 1.
  EXPECT_DOUBLE_EQ(nav.getSpeedModifier(16, 18, 2), 1.15);
  EXPECT_DOUBLE_EQ(nav.getSpeedModifier(2, 2, 2), 1);
}

TEST_F(CorruptionTest, GoblinScrapyardRefundsAndSpeedsProduction) {
  std::vector<Player> players;
  players.emplace_back(0, "goblin");
  players.emplace_back(1, "goblin");
  Entity& barracks = building(0, "goblin", "goblin_barracks", 18, 18, 3, 3, 5);
  barracks.add<ProductionQueue>();
  world.emplaceSystem<CorruptionSystem>(CORRUPTION_PRIORITY, layer, map, nullptr);
  auto& scrap = world.emplaceSystem<GoblinScrapSystem>(GOBLIN_SCRAP_PRIORITY, layer, players);
  // One tick serves both systems: the prewarm grows the scrapyard, and the production bonus is
  // already there when the tick ends.
  world.update(0.05);
  ASSERT_EQ(layer.styleAt(16, 19), CORRUPTION_STYLE_GOBLIN);
  ASSERT_NE(barracks.get<Buff>(), nullptr);
  EXPECT_DOUBLE_EQ(barracks.get<Buff>()->getStatBonus("productionSpeed"), 0.25);

  auto peon = [&](int player, int x) -> Entity& {
    Entity& e = world.createEntity();
    e.add<Position>(x, 19);
    e.add<Owner>(player, "goblin");
    e.add<UnitType>("goblin_peon");  // 50 gold
    return e;
  };
  const double gold = players[0].resources.gold;
  Entity& mine = peon(0, 16);
  // Only the id is sent, so owner, type and tile have to come from the living entity.
  world.context().eventBus().emit("entity-died", {{"entityId", mine.id()}});
  EXPECT_DOUBLE_EQ(players[0].resources.gold, gold + 10);
  // The death payload alone is enough once the entity is gone.
  world.context().eventBus().emit("entity-died", {{"entityId", 9999}, {"playerId", 0}, {"isBuilding", false},
                                                   {"unitTypeId", "goblin_brawler"}, {"gridX", 16}, {"gridY", 19}});
  EXPECT_DOUBLE_EQ(players[0].resources.gold, gold + 10 + 16);
  // Player 1 is a goblin too and the tile is the same as before, so ownership is the only thing
  // that denies the refund.
  EXPECT_EQ(scrap.refundDeath(peon(1, 16)), 0);  // someone else's scrapyard
  EXPECT_EQ(scrap.refundDeath(peon(0, 2)), 0);   // off corruption
}

TEST_F(CorruptionTest, ScrapPilesGrowOnTheOwnersScrapyardOnly) {
  building(0, "goblin", "goblin_barracks", 18, 18, 3, 3, 5);
  world.emplaceSystem<CorruptionSystem>(CORRUPTION_PRIORITY, layer, map, nullptr);
  // The callback calls every tile free, even those under the barracks, so the footprint check
  // below tests the system's own choice of tile.
  world.emplaceSystem<ScrapSpawnSystem>(SCRAP_SPAWN_PRIORITY, layer, [](int, int) { return true; });
  for (int i = 0; i < 60; ++i) world.update(0.05);
  std::vector<Entity*> piles;
  world.query<ScrapNode, Position>(piles);
  ASSERT_EQ(piles.size(), 1u);
  const auto* p = piles[0]->get<Position>();
  EXPECT_EQ(layer.styleAt(p->gridX, p->gridY), CORRUPTION_STYLE_GOBLIN);
  const bool underBuilding = p->gridX >= 18 && p->gridX < 21 && p->gridY >= 18 && p->gridY < 21;
  EXPECT_FALSE(underBuilding);
  EXPECT_EQ(piles[0]->get<ScrapNode>()->ownerPlayerId, 0);

  // The style stays goblin, so the change of owner alone must remove the pile.
  layer.owner[static_cast<std::size_t>(layer.index(p->gridX, p->gridY))] = 1;  // now another player's
  // The id is copied first because the pile is about to be destroyed, after which `piles[0]` and
  // `p` must not be used.
  const EntityId pileId = piles[0]->id();
  for (int i = 0; i < 10; ++i) world.update(0.05);
  EXPECT_EQ(world.getEntity(pileId), nullptr);
}

TEST(ScrapSpawner, OnlyGoblinBuildingsThatSeed) {
  MatchContext ctx;
  MatchContextScope scope(ctx);
  World world(ctx);
  struct Case {
    const char* type;
    bool spawner;
  };
  // The wall has the goblin_ prefix but is on the excluded list, while the dwarf building fails on
  // the prefix.
  for (const Case& c : std::vector<Case>{{"goblin_barracks", true}, {"goblin_wall", false}, {"dwarf_barracks", false}}) {
    Entity& e = world.createEntity();
    EXPECT_EQ(ensureScrapSpawnerForBuilding(e, c.type), c.spawner) << c.type;
    EXPECT_EQ(e.has<ScrapSpawner>(), c.spawner);
  }
}

}  // namespace
}  // namespace korvath::sim
