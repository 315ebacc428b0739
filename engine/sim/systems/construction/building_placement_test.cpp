// The placement rules as one table: each case sets up a small world and names the rule that must
// refuse (or none), so that both every rule and their order are checked.
#include "sim/systems/construction/building_placement.h"

#include <gtest/gtest.h>

#include <functional>

#include "sim/systems/commands/command_test_world.h"
#include "sim/systems/fog_of_war.h"

namespace korvath::sim {
namespace {

using cmdtest::CommandWorld;

// 40 x 40 grass: rock at (30, 5), gold at (20, 30), stone at (30, 20), trees at (34, 20), and a
// lake in the lower left corner (x 0-9, y 30-39) with oil at (2-3, 34-35).
std::vector<std::string> fixtureRows() {
  // Rows are indexed rows[y][x], the reverse of the (x, y) order used in the cases: the rock at
  // (30, 5) is rows[5][30].
  std::vector<std::string> rows(40, std::string(40, '.'));
  rows[5][30] = '#';
  rows[30][20] = 'g';
  rows[20][30] = 'S';
  rows[20][34] = 'T';
  // The lake leaves a shore along x 10 and y 29. A barracks at (10, 28) covers rows 28 to 30, so
  // its tile (10, 30) lies beside the water at (9, 30).
  for (int y = 30; y < 40; ++y)
    for (int x = 0; x < 10; ++x) rows[y][x] = '~';
  return rows;
}

// The third argument is the team: players 0 and 1 share team 0, so player 1's unit serves as the
// ally's in the table. Ids are not positions in this list, since player 8 sits at index 7.
std::vector<Player> fixtureSeats() {
  return {Player(0, "dwarf", 0),  Player(1, "goblin", 0),   Player(2, "goblin", 1),    Player(3, "ratmen", 1),
          Player(4, "high_elf", 1), Player(5, "lizardmen", 1), Player(6, "wood_elf", 1), Player(8, "creep", std::nullopt, true)};
}

// The base class brings the map, nav grid and players; this adds the corruption layer and the fog.
// The context points at this object's own corruption member, so a copied world would still refer
// to the first one's layer.
struct PlacementWorld : CommandWorld {
  PlacementWorld() : CommandWorld(fixtureRows(), fixtureSeats()), corruption(map), fog(map.width(), map.height()) {
    for (int y = 34; y < 36; ++y)
      for (int x = 2; x < 4; ++x) {
        map.setTile(x, y, Terrain::OIL);
        nav.onTerrainChanged(x, y);
      }
    sim.corruption = &corruption;
  }
  // Writes strength, style and owner straight into the layer, without any growth by the corruption
  // system. A later call overwrites an earlier one tile by tile, and nothing is clipped, so the
  // block must lie on the map.
  void corrupt(int x, int y, int w, int h, int style, int owner) {
    for (int yy = y; yy < y + h; ++yy)
      for (int xx = x; xx < x + w; ++xx) {
        const auto i = static_cast<std::size_t>(corruption.index(xx, yy));
        // 64 is a partly grown tile, short of the 128 at which corruption passes to its
        // neighbours, so the cases also show that weak corruption counts for placement.
        corruption.level[i] = 64;
        corruption.style[i] = static_cast<std::uint8_t>(style);
        corruption.owner[i] = static_cast<std::int16_t>(owner);
      }
  }
  CorruptionMap corruption;
  FogOfWar fog;
};

// Rows are filled by position, so a new field belongs at the end. The footprint size is not given
// here; the test takes it from the building's definition.
struct Case {
  const char* name;
  const char* type;
  int x, y, player;
  PlacementRefusal expected;
  // Rows that set a flag but need no setup write {} here, which replaces this default with an
  // empty function. The loop therefore tests setup before calling it.
  std::function<void(PlacementWorld&)> setup = [](PlacementWorld&) {};
  bool tunnelFlag = false;
  bool exploredFlag = false;
};

// The order of the rules is checked by worlds that break two of them at once: such a case expects
// the refusal of the earlier rule. Other cases come in pairs around a limit, such as 5 and 6 tiles
// from gold.
TEST(BuildingPlacementTest, EveryRuleInItsOrder) {
  using R = PlacementRefusal;
  // A barracks covers 3 x 3 tiles: from (10, 10) it reaches (12, 12), and from x 38 it would reach
  // x 40, past the last column 39. The two joined regions span x 0 to 11 and 12 to 16, so neither
  // holds the barracks alone. A town hall covers 4 x 4: from y 22 its last row is 25, 5 from the
  // gold in row 30, and from y 21 it is 24, 6 away.
  const Case cases[] = {
      {"plain grass", "dwarf_barracks", 10, 10, 0, R::NONE},
      {"a footprint past the map edge", "dwarf_barracks", 38, 10, 0, R::OUTSIDE_MAP},
      {"1. unexplored with the preview flag", "dwarf_barracks", 10, 10, 0, R::NOT_EXPLORED, {}, false, true},
      {"1. explored with the preview flag", "dwarf_barracks", 10, 10, 0, R::NONE,
       [](PlacementWorld& w) { w.fog.reveal(11, 11, 4); }, false, true},
      {"1 before 2: unexplored and outside the regions", "dwarf_barracks", 10, 10, 0, R::NOT_EXPLORED,
       [](PlacementWorld& w) { w.players[0].buildableRegions = std::vector<TileRect>{{0, 0, 5, 5}}; }, false, true},
      {"2. outside the buildable regions", "dwarf_barracks", 10, 10, 0, R::OUTSIDE_REGIONS,
       [](PlacementWorld& w) { w.players[0].buildableRegions = std::vector<TileRect>{{0, 0, 12, 12}}; }},
      {"2. inside two joined regions", "dwarf_barracks", 10, 10, 0, R::NONE,
       [](PlacementWorld& w) { w.players[0].buildableRegions = std::vector<TileRect>{{0, 0, 12, 20}, {12, 0, 5, 20}}; }},
      {"3. an unknown type takes the plain rule only", "no_such_building", 10, 10, 0, R::NONE,
       [](PlacementWorld& w) { w.unit("goblin_brawler", 2, 10, 10); }},
      {"3. an unknown type on rock", "no_such_building", 30, 5, 0, R::TERRAIN},
      {"4. an obelisk without a town hall (cap 0)", "lizardmen_obelisk", 10, 10, 5, R::OBELISK_CAP},
      {"4. an obelisk under the cap of one hall", "lizardmen_obelisk", 10, 10, 5, R::NONE,
       [](PlacementWorld& w) { w.building("lizardmen_town_hall", 5, 20, 10); }},
      {"4. a second fortress (a foundation counts)", "dwarf_fortress", 10, 10, 0, R::COUNT_LIMIT,
       [](PlacementWorld& w) { w.building("dwarf_fortress", 0, 20, 10, false); }},
      {"4. a bank without a completed town hall", "dwarf_bank", 10, 10, 0, R::COUNT_LIMIT,
       [](PlacementWorld& w) { w.building("dwarf_town_hall", 0, 20, 10, false); }},
      {"4. a second tunnel on a small map with the cap flag", "ratmen_gnawhole", 10, 10, 3, R::TUNNEL_CAP,
       [](PlacementWorld& w) { w.building("ratmen_gnawhole", 3, 20, 10); }, true},
      {"4. the same tunnel without the flag reaches the faction rules", "ratmen_gnawhole", 10, 10, 3,
       R::NEEDS_CORRUPTION, [](PlacementWorld& w) { w.building("ratmen_gnawhole", 3, 20, 10); }},
      {"5. an enemy unit on the footprint", "dwarf_barracks", 10, 10, 0, R::UNIT_IN_THE_WAY,
       [](PlacementWorld& w) { w.unit("goblin_brawler", 2, 12, 12); }},
      {"5. an ally's unit on the footprint", "dwarf_barracks", 10, 10, 0, R::UNIT_IN_THE_WAY,
       [](PlacementWorld& w) { w.unit("goblin_brawler", 1, 12, 12); }},
      {"5. an own unit on the footprint steps aside", "dwarf_barracks", 10, 10, 0, R::NONE,
       [](PlacementWorld& w) { w.unit("dwarf_miner", 0, 12, 12); }},
      {"5. a critter on the footprint", "dwarf_barracks", 10, 10, 0, R::UNIT_IN_THE_WAY,
       [](PlacementWorld& w) { w.unit("dwarf_miner", 0, 12, 12).add<Critter>(); }},
      {"5 before 8: a unit on a footprint that also overlaps", "dwarf_barracks", 10, 10, 0, R::UNIT_IN_THE_WAY,
       [](PlacementWorld& w) {
         // Both rules are broken here: the farm starts under the last tile of the barracks, and
         // the unit stands on its first. The expected refusal is the unit's, because rule 5 comes
         // before rule 8.
         w.building("dwarf_farm", 0, 12, 12);
         w.unit("goblin_brawler", 2, 10, 10);
       }},
      {"5. a town hall 5 tiles from gold", "dwarf_town_hall", 20, 22, 0, R::GOLD_NEAR_TOWN_HALL},
      {"5. a town hall 6 tiles from gold", "dwarf_town_hall", 20, 21, 0, R::NONE},
      {"5. a refinery 5 tiles from oil", "dwarf_refinery", 8, 31, 0, R::OIL_NEAR_REFINERY},
      {"5. another player's corruption", "dwarf_barracks", 10, 10, 0, R::FOREIGN_CORRUPTION,
       [](PlacementWorld& w) { w.corrupt(12, 12, 1, 1, CORRUPTION_STYLE_GOBLIN, 2); }},
      {"5. own corruption is no obstacle", "goblin_barracks", 10, 10, 2, R::NONE,
       [](PlacementWorld& w) { w.corrupt(12, 12, 1, 1, CORRUPTION_STYLE_GOBLIN, 2); }},
      {"5. a tunnel on foreign corruption is refused as off its own, not as foreign", "ratmen_gnawhole", 10, 10, 3,
       R::NEEDS_CORRUPTION,
       [](PlacementWorld& w) {
         w.corrupt(10, 10, 2, 2, CORRUPTION_STYLE_RATMEN, 3);
         // Overwrites one of the four tiles just corrupted with player 2 as owner. Called the
         // other way round, the whole footprint would belong to player 3 and the tunnel could be
         // placed, as in the next case.
         w.corrupt(10, 10, 1, 1, CORRUPTION_STYLE_RATMEN, 2);
       }},
      {"5. a tunnel on its own corruption", "ratmen_gnawhole", 10, 10, 3, R::NONE,
       [](PlacementWorld& w) { w.corrupt(10, 10, 2, 2, CORRUPTION_STYLE_RATMEN, 3); }},
      {"5. a ratmen barracks off corruption", "ratmen_barracks", 10, 10, 3, R::NEEDS_CORRUPTION},
      {"5. a ratmen barracks partly on its corruption", "ratmen_barracks", 10, 10, 3, R::NEEDS_CORRUPTION,
       [](PlacementWorld& w) { w.corrupt(10, 10, 3, 2, CORRUPTION_STYLE_RATMEN, 3); }},
      {"5. a ratmen barracks wholly on its corruption", "ratmen_barracks", 10, 10, 3, R::NONE,
       [](PlacementWorld& w) { w.corrupt(10, 10, 3, 3, CORRUPTION_STYLE_RATMEN, 3); }},
      {"5. a high-elf barracks without a crystal", "high_elf_barracks", 10, 10, 4, R::NEEDS_ENERGY_FIELD},
      {"5. a crystal 6 tiles away", "high_elf_barracks", 10, 10, 4, R::NONE,
       [](PlacementWorld& w) { w.building("high_elf_energy_crystal", 4, 16, 10); }},
      {"5. a crystal 6 tiles away on both axes is outside the circle", "high_elf_barracks", 10, 10, 4, R::NEEDS_ENERGY_FIELD,
       [](PlacementWorld& w) { w.building("high_elf_energy_crystal", 4, 16, 16); }},
      {"5. a crystal 9 tiles away", "high_elf_barracks", 10, 10, 4, R::NEEDS_ENERGY_FIELD,
       [](PlacementWorld& w) { w.building("high_elf_energy_crystal", 4, 19, 10); }},
      {"5. an unfinished crystal", "high_elf_barracks", 10, 10, 4, R::NEEDS_ENERGY_FIELD,
       [](PlacementWorld& w) { w.building("high_elf_energy_crystal", 4, 16, 10, false); }},
      {"5. an ally's crystal", "high_elf_barracks", 10, 10, 4, R::NEEDS_ENERGY_FIELD,
       [](PlacementWorld& w) { w.building("high_elf_energy_crystal", 3, 16, 10); }},
      {"5. a ratmen path in the open", "ratmen_path", 10, 10, 3, R::PATH_DETACHED},
      {"5. a ratmen path beside its corruption", "ratmen_path", 10, 10, 3, R::NONE,
       [](PlacementWorld& w) { w.corrupt(11, 10, 1, 1, CORRUPTION_STYLE_RATMEN, 3); }},
      {"5. a ratmen path touching corruption only at a corner", "ratmen_path", 10, 10, 3, R::PATH_DETACHED,
       [](PlacementWorld& w) { w.corrupt(11, 11, 1, 1, CORRUPTION_STYLE_RATMEN, 3); }},
      {"5. a ratmen path beside a finished path", "ratmen_path", 10, 10, 3, R::NONE,
       [](PlacementWorld& w) { w.building("ratmen_path", 3, 10, 11); }},
      {"5. a ratmen path beside an unfinished path", "ratmen_path", 10, 10, 3, R::PATH_DETACHED,
       [](PlacementWorld& w) { w.building("ratmen_path", 3, 10, 11, false); }},
      {"5. a land footprint over two height levels", "dwarf_barracks", 10, 10, 0, R::UNEVEN_GROUND,
       [](PlacementWorld& w) { w.map.setCliffLevel(12, 12, 1); }},
      {"5. a land footprint on one raised level", "dwarf_barracks", 10, 10, 0, R::NONE,
       [](PlacementWorld& w) {
         // The raised block spans 9 to 13 on both axes: the footprint, 10 to 12, and one tile
         // around it. The height itself is no obstacle, only a difference within the footprint.
         for (int y = 9; y < 14; ++y)
           for (int x = 9; x < 14; ++x) w.map.setCliffLevel(x, y, 2);
       }},
      {"6. a quarry on stone and grass", "dwarf_quarry", 30, 20, 0, R::NONE},
      {"6. a quarry without stone", "dwarf_quarry", 25, 25, 0, R::TERRAIN},
      {"6. a quarry on stone and rock", "dwarf_quarry", 29, 4, 0, R::TERRAIN,
       [](PlacementWorld& w) { w.map.setTile(29, 4, Terrain::STONE); }},
      {"6. a grove with a tree beside it", "wood_elf_spirit_tree", 32, 20, 6, R::NONE},
      {"6. a grove on a tree", "wood_elf_spirit_tree", 33, 19, 6, R::NONE},
      {"6. a grove without trees", "wood_elf_spirit_tree", 25, 25, 6, R::TERRAIN},
      {"6. an oil rig on oil", "dwarf_oil_rig", 2, 34, 0, R::NONE},
      {"6. an oil rig half on open water", "dwarf_oil_rig", 3, 34, 0, R::TERRAIN},
      {"6. an oil rig under an enemy ship", "dwarf_oil_rig", 2, 34, 0, R::UNIT_IN_THE_WAY,
       [](PlacementWorld& w) { w.unit("goblin_sludge_barge", 2, 2, 34); }},
      {"6. an oil rig on another rig", "dwarf_oil_rig", 2, 34, 0, R::OVERLAP,
       [](PlacementWorld& w) { w.building("dwarf_oil_rig", 2, 2, 35, false); }},
      {"6. a dock on the shore", "dwarf_dock", 8, 31, 0, R::NONE},
      {"6. a dock inland", "dwarf_dock", 20, 10, 0, R::TERRAIN},
      {"6. a dock out on the water", "dwarf_dock", 4, 31, 0, R::TERRAIN},
      {"6. a torch beside rock", "dwarf_torch", 29, 5, 0, R::PERIMETER},
      {"6. a torch beside a path", "dwarf_torch", 29, 10, 0, R::NONE,
       [](PlacementWorld& w) { w.building("dwarf_path", 0, 30, 10); }},
      {"6. a torch beside a wall", "dwarf_torch", 29, 10, 0, R::PERIMETER,
       [](PlacementWorld& w) { w.building("dwarf_wall", 0, 30, 10); }},
      {"7. another seat's farm beside rock", "goblin_farm", 28, 4, 1, R::PERIMETER},
      {"7. another seat's farm beside a farm", "goblin_farm", 26, 4, 1, R::NONE,
       [](PlacementWorld& w) { w.building("goblin_farm", 1, 28, 4); }},
      {"7. another seat's farm beside a barracks", "goblin_farm", 26, 4, 1, R::PERIMETER,
       [](PlacementWorld& w) { w.building("goblin_barracks", 1, 28, 4); }},
      {"7. another seat's wall beside a tower", "goblin_wall", 27, 10, 1, R::NONE,
       [](PlacementWorld& w) { w.building("goblin_tower", 1, 28, 10); }},
      {"7. another seat's tower beside a tower", "goblin_tower", 25, 10, 1, R::PERIMETER,
       [](PlacementWorld& w) { w.building("goblin_tower", 1, 27, 10); }},
      {"7. another seat's path beside a wall", "goblin_path", 27, 10, 1, R::NONE,
       [](PlacementWorld& w) { w.building("goblin_wall", 1, 28, 10); }},
      {"7. player 0's farm beside rock takes the plain rule", "dwarf_farm", 28, 4, 0, R::NONE},
      {"8. rock under the footprint", "dwarf_barracks", 29, 4, 0, R::TERRAIN},
      {"8. grass on the coast", "dwarf_barracks", 10, 28, 0, R::TERRAIN},
      {"8. on a foundation", "dwarf_barracks", 10, 10, 0, R::OVERLAP,
       [](PlacementWorld& w) { w.building("dwarf_farm", 1, 12, 12, false); }},
      {"8. beside rock is fine for a barracks", "dwarf_barracks", 27, 4, 0, R::NONE},
  };
  for (const Case& c : cases) {
    // A new world per case keeps one setup's units, buildings and corruption out of the next.
    PlacementWorld w;
    if (c.setup) c.setup(w);
    const rules::BuildingDef* def = rules::getBuildingDef(c.type);
    // An unknown type has no definition, so it is tried on a single tile; at (30, 5) that is
    // exactly the rock. The width is passed for both sides below, so a building in the table has
    // to be square.
    const int size = def ? def->width : 1;
    PlacementFlags flags;
    flags.checkTunnelCap = c.tunnelFlag;
    // The fog starts unexplored, so passing it is enough to expect NOT_EXPLORED. In the explored
    // case a reveal of radius 4 around the centre (11, 11) reaches all nine tiles.
    if (c.exploredFlag) flags.requireExploredBy = &w.fog;
    const PlacementRefusal got = placementRefusal(w.sim, c.x, c.y, size, size, c.type, c.player, flags);
    // Names are compared instead of enum values so that a failure prints both rules in words. This
    // relies on each refusal having a name of its own.
    EXPECT_EQ(placementRefusalName(got), placementRefusalName(c.expected)) << c.name;
    EXPECT_EQ(canPlaceBuildingByType(w.sim, c.x, c.y, size, size, c.type, c.player, flags),
              c.expected == PlacementRefusal::NONE)
        << c.name;
  }
}

// The table refuses the same two types at the same place with NEEDS_CORRUPTION and
// NEEDS_ENERGY_FIELD. With no corruption layer in the context both rules fall away and plain grass
// is enough.
TEST(BuildingPlacementTest, FactionRulesNeedACorruptionLayer) {
  PlacementWorld w;
  w.sim.corruption = nullptr;
  EXPECT_TRUE(canPlaceBuildingByType(w.sim, 10, 10, 3, 3, "ratmen_barracks", 3));
  EXPECT_TRUE(canPlaceBuildingByType(w.sim, 10, 10, 3, 3, "high_elf_barracks", 4));
}

TEST(BuildingPlacementTest, CapsByMapWidthAndTownHalls) {
  // Each limit is tried on its last width and on the first one beyond it: 96 gives 1, 97 gives 2.
  const struct {
    int width, tunnels;
  } widths[] = {{64, 1}, {96, 1}, {97, 2}, {128, 2}, {129, 3}, {164, 3}, {165, 4}, {256, 4}};
  for (const auto& c : widths) EXPECT_EQ(tunnelCapForMapWidth(c.width), c.tunnels) << c.width;
  // Halls above 3 add nothing: 5 halls give 3 x 6 = 18, and 4 with the research give 3 x 9 = 27. A
  // count below zero gives 0, not a negative cap.
  const struct {
    int halls;
    bool ambition;
    int cap;
  } halls[] = {{0, false, 0}, {1, false, 6}, {3, false, 18}, {5, false, 18}, {2, true, 18}, {4, true, 27}, {-1, true, 0}};
  for (const auto& c : halls) EXPECT_EQ(getObeliskCap(c.halls, c.ambition), c.cap) << c.halls << " " << c.ambition;
}

}  // namespace
}  // namespace korvath::sim
