/*
 * Drives the fog memory through a strip of six tiles and compares what it remembers with the live
 * layer. The first test moves tiles between visible, fogged and hidden and syncs after each
 * change. The masking test attaches no fog, so its answers come straight from the live layer, and
 * the last test offers a fog of the wrong size.
 */
#include "sim/map/corruption_memory.h"

#include <gtest/gtest.h>

#include <vector>

#include "sim/map/tile_map.h"

namespace korvath::sim {
namespace {

// A 6 × 1 strip: the viewer's fog state per tile, bumped in version on every change.
struct StripFog {
  std::vector<int> state = std::vector<int>(6, 0);
  std::int64_t version = 0;
  // The callbacks hold a pointer to this object, so it must outlive the memory and stay in place.
  // allRevealed is left empty, which counts as not revealed.
  FogVisibility visibility() {
    return {6, 1, [this](int x, int) { return state[static_cast<std::size_t>(x)]; }, [this] { return version; }, {}};
  }
};

// Writes a tile in row 0 the way the layer's owner would. Raising version matters, since
// syncFogMemory would otherwise see no change.
void corrupt(CorruptionMap& layer, int x, int level, int style, int owner) {
  const auto i = static_cast<std::size_t>(layer.index(x, 0));
  layer.level[i] = static_cast<std::uint8_t>(level);
  layer.style[i] = static_cast<std::uint8_t>(style);
  layer.owner[i] = static_cast<std::int16_t>(owner);
  layer.activate(static_cast<int>(i));
  ++layer.version;
}

TEST(CorruptionMemory, FollowsSeenTilesKeepsFoggedOnesForgetsHidden) {
  TileMap map(6, 1);
  CorruptionMap layer(map);
  StripFog fog;
  CorruptionMemory memory(layer);
  ASSERT_TRUE(memory.attachFogMemory(fog.visibility()));
  // The viewer is player 0, and with no upgrade callback nothing is masked.
  memory.configureMasking(0, {});
  corrupt(layer, 1, 200, CORRUPTION_STYLE_UNDEAD, 1);
  corrupt(layer, 2, 200, CORRUPTION_STYLE_UNDEAD, 1);
  corrupt(layer, 4, 128, CORRUPTION_STYLE_GOBLIN, 0);  // the viewer's own
  // Tile 4 is hidden here but belongs to the viewer, so the sync copies it anyway.
  fog.state = {0, 2, 2, 0, 0, 0};
  ++fog.version;
  EXPECT_TRUE(memory.syncFogMemory());
  EXPECT_FALSE(memory.syncFogMemory());  // nothing changed
  EXPECT_EQ(memory.seenLevelAt(1, 0), 200);
  EXPECT_EQ(memory.seenLevelAt(4, 0), 128);  // own corruption is always seen

  // Tile 1 falls into fog, tile 2 back to hidden; the live layer changes under both.
  fog.state = {0, 1, 0, 0, 0, 0};
  ++fog.version;
  corrupt(layer, 1, 64, CORRUPTION_STYLE_UNDEAD, 1);
  corrupt(layer, 2, 64, CORRUPTION_STYLE_UNDEAD, 1);
  memory.syncFogMemory();
  EXPECT_EQ(memory.seenLevelAt(1, 0), 200);  // remembered
  EXPECT_EQ(memory.seenLevelAt(2, 0), 0);    // forgotten
  EXPECT_EQ(memory.seenOwnerAt(2, 0), -1);
  // The remembered level 200 passes the minimum of 96 and the live 64 would not, so the answer has
  // to come from the memory.
  EXPECT_TRUE(memory.isDeadTreeVisibleAt(1, 0));
  EXPECT_EQ(memory.treeTintFactionAt(4, 0), "goblin");

  // The snapshot ignores fog, so hidden tile 2 takes the live 64.
  memory.snapshotFogMemoryAll();
  EXPECT_EQ(memory.seenLevelAt(2, 0), 64);
}

TEST(CorruptionMemory, EnemyBlightIsMaskedByTheUpgrade) {
  TileMap map(6, 1);
  CorruptionMap layer(map);
  CorruptionMemory memory(layer);  // not attached: reads the live layer
  corrupt(layer, 0, 255, CORRUPTION_STYLE_UNDEAD, 1);
  corrupt(layer, 1, 255, CORRUPTION_STYLE_UNDEAD, 2);
  corrupt(layer, 2, 255, CORRUPTION_STYLE_DARK_ELF, 1);
  corrupt(layer, 3, 255, CORRUPTION_STYLE_UNDEAD, 3);
  // Owners 1 and 3 have the upgrade and 3 is an ally. Tile 0 is therefore masked, tile 1 shows
  // because owner 2 lacks the upgrade, tile 2 because it is not undead, and tile 3 because of the
  // alliance.
  memory.configureMasking(0, [](int p) { return p == 1 || p == 3; }, [](int a, int b) { return a == 0 && b == 3; });
  struct Case {
    int x;
    bool visible;
  };
  for (const Case& c : std::vector<Case>{{0, false}, {1, true}, {2, true}, {3, true}, {4, false}}) {
    EXPECT_EQ(memory.isCorruptionVisibleToLocal(c.x, 0), c.visible) << c.x;
  }
  // Tile 0 passes the style and level tests, so only the masking makes this false.
  EXPECT_FALSE(memory.isDeadTreeVisibleAt(0, 0));
  EXPECT_EQ(memory.treeTintFactionAt(0, 0), "");
}

TEST(CorruptionMemory, AFogOfAnotherSizeIsRefused) {
  TileMap map(6, 1);
  CorruptionMap layer(map);
  CorruptionMemory memory(layer);
  // stateAt is set, so the width of 5 against the layer's 6 is the sole reason for refusal.
  FogVisibility wrong{5, 1, [](int, int) { return 2; }, {}, {}};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(memory.attachFogMemory(wrong));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(CORRUPTION_FOG_MISMATCH_WARNING) + "\n");
  EXPECT_FALSE(memory.attached());
}

}  // namespace
}  // namespace korvath::sim
