// `korvath-sim snapshot dump|lerp|fog|corruption`: the render snapshot, the fog of war and the
// corruption layer on fixed worlds, printed as JSON so that native and WebAssembly runs can be
// compared byte for byte.
//   dump                       the fixture world's rows as the engine wrote them
//   lerp ALPHA                 the fixture after one more tick, interpolated at ALPHA
//   fog UNITS SIZE TICK        one fog update of a crowd (viewer allied with all) at cycle TICK
//   corruption TICKS           an undead crypt, a goblin hall and a ratmen burrow spreading for
//                              TICKS ticks, then receding for TICKS more after the crypt is gone
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "command.h"
#include "sim/core/components.h"
#include "sim/core/js_number.h"
#include "sim/core/match_context.h"
#include "sim/core/snapshot.h"
#include "sim/core/snapshot_fixture.h"
#include "sim/core/world.h"
#include "sim/map/corruption_map.h"
#include "sim/map/tile_map.h"
#include "sim/systems/corruption_systems.h"
#include "sim/systems/day_night.h"
#include "sim/systems/fog_of_war.h"

namespace korvath::tools {
namespace {

using namespace korvath::sim;

// FNV-1a over n bytes. The third parameter lets a caller continue from an earlier result, so
// several buffers fold into one hash; with n of 0 the incoming hash is returned unchanged.
std::uint32_t fnvBytes(const void* data, std::size_t n, std::uint32_t h = 2166136261u) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 16777619u;
  }
  return h;
}

// Reads args[i] as a whole number in [lo, hi]. *out is written only on success, so a rejected
// argument leaves the caller's value alone.
bool wholeArg(const std::vector<std::string>& args, std::size_t i, double lo, double hi, double* out) {
  double v;
  // The tests run left to right: the index before the access, then the range before the cast, so
  // the conversion to int64 sees only values between the bounds. Writing the range as !(v >= lo &&
  // v <= hi) also rejects NaN. An input of 7.5 truncates to 7, differs from itself and is refused.
  if (i >= args.size() || !parseNumber(args[i], &v) || !(v >= lo && v <= hi) || static_cast<double>(static_cast<std::int64_t>(v)) != v) {
    return false;
  }
  *out = v;
  return true;
}

int usage() {
  std::fprintf(stderr,
               "korvath-sim snapshot: expected dump | lerp ALPHA | fog UNITS(0-20000) SIZE(8-512) TICK | corruption TICKS(1-2000)\n");
  return 2;
}

int dump() {
  MatchContext ctx;
  // Declared between the context and the world, so destruction runs in reverse: the world goes
  // first, then the scope, then the context both refer to.
  MatchContextScope scope(ctx);
  World world(ctx);
  buildSnapshotFixture(world);
  MatchSnapshots snaps;
  snaps.encodeAfterUpdate(world);
  // The rows are decoded from the encoded bundle and its string table rather than read from the
  // world, so the printed text also exercises the encoder.
  std::printf("%s\n", dumpSnapshotRows(decodeSnapshotBundle(snaps.bundle(), snaps.strings())).dump().c_str());
  return 0;
}

int lerp(double alpha) {
  MatchContext ctx;
  MatchContextScope scope(ctx);
  World world(ctx);
  buildSnapshotFixture(world);
  MatchSnapshots snaps;
  // Encoded once before and once after the fixture advances, using the same MatchSnapshots, so
  // that the view has two states to blend between.
  snaps.encodeAfterUpdate(world);
  advanceSnapshotFixture(world);
  snaps.encodeAfterUpdate(world);
  std::printf("%s\n", dumpSnapshotRows(snaps.renderView(world, alpha, true)).dump().c_str());
  return 0;
}

int fog(int units, int size, std::int64_t tick) {
  MatchContext ctx;
  MatchContextScope scope(ctx);
  World world(ctx);
  buildCrowdFixture(world, units, size);
  TileMap map(size, size);
  FogOfWar f(size, size);
  DayNightCycle cycle;
  // The cycle is moved to the requested tick before the fog system runs, because the system is
  // handed this cycle and the penalty and phase printed below come from it too.
  cycle.update(tick);
  FogOfWarOptions options;
  options.isAllied = [](int, int) { return true; };
  // recompute() is called directly on the new system; the world itself is never updated here, so
  // the output reflects one fog pass over the crowd as it was built.
  world.emplaceSystem<FogOfWarSystem>(0, f, map, cycle, 0, options).recompute();
  int visible = 0;
  std::vector<std::uint8_t> field;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      visible += f.isVisible(x, y);
      // Distances are appended row by row and narrowed to one byte each. The hash depends on that
      // order, so swapping the two loops would change distanceHash for the same fog.
      field.push_back(static_cast<std::uint8_t>(f.getVisibleDistance(x, y)));
    }
  nlohmann::json out = {{"visible", visible},
                        {"penalty", cycle.getSightPenalty()},
                        {"phase", std::string(dayPhaseName(cycle.getPhase()))},
                        {"stateHash", fnvBytes(f.states().data(), f.states().size())},
                        {"distanceHash", fnvBytes(field.data(), field.size())}};
  std::printf("%s\n", out.dump().c_str());
  return 0;
}

// Condenses the layer into tile counts per style plus one hash, so a difference in a single tile
// shows up without printing the whole grid.
nlohmann::json layerSummary(const CorruptionMap& layer) {
  int tiles[5] = {0, 0, 0, 0, 0};
  for (std::size_t i = 0; i < layer.level.size(); ++i)
    if (layer.level[i] > 0 && layer.style[i] < 5) ++tiles[layer.style[i]];
  // The three arrays are chained through one running hash: level, style, then owner. Owner holds
  // 16-bit values, so its element count is scaled to bytes.
  std::uint32_t h = fnvBytes(layer.level.data(), layer.level.size());
  h = fnvBytes(layer.style.data(), layer.style.size(), h);
  h = fnvBytes(layer.owner.data(), layer.owner.size() * sizeof(std::int16_t), h);
  return {{"active", layer.activeCount()},
          {"undead", tiles[CORRUPTION_STYLE_UNDEAD]},
          {"ratmen", tiles[CORRUPTION_STYLE_RATMEN]},
          {"goblin", tiles[CORRUPTION_STYLE_GOBLIN]},
          {"hash", h},
          {"version", layer.version}};
}

int corruption(int ticks) {
  MatchContext ctx;
  MatchContextScope scope(ctx);
  World world(ctx);
  TileMap map(64, 64);
  for (int x = 20; x < 44; ++x) map.setTile(x, 40, Terrain::WATER);
  // Painted after the water row, so tile (31, 40) ends up as dirt and leaves a one-tile gap in the
  // strip that runs from x = 20 to 43.
  for (int y = 0; y < 64; ++y) map.setTile(31, y, Terrain::DIRT);
  CorruptionMap layer(map);
  auto building = [&world](int player, const char* race, const char* type, int x, int y, int size) -> Entity& {
    Entity& e = world.createEntity();
    e.add<Position>(x, y);
    e.add<Owner>(player, race);
    e.add<BuildingType>(type);
    e.add<Building>(size, size, type).isComplete = true;
    e.add<FogRevealer>(7);
    return e;
  };
  // The reference is kept because the crypt's id is needed later to destroy it; the other two
  // buildings stay for the whole run.
  Entity& crypt = building(0, "undead", "undead_crypt", 20, 20, 3);
  building(1, "goblin", "goblin_barracks", 36, 22, 3);
  building(2, "ratmen", "ratmen_burrow", 26, 44, 2);
  world.emplaceSystem<CorruptionSystem>(CORRUPTION_PRIORITY, layer, map, nullptr);
  world.emplaceSystem<ScrapSpawnSystem>(SCRAP_SPAWN_PRIORITY, layer, [](int, int) { return true; });
  for (int i = 0; i < ticks; ++i) world.update(0.05);
  nlohmann::json out = nlohmann::json::object();
  // Summarised before the crypt is destroyed, as the second loop goes on changing the same layer
  // object.
  out["grown"] = layerSummary(layer);
  std::vector<Entity*> piles;
  world.query<ScrapNode, Position>(piles);
  auto list = nlohmann::json::array();
  for (const Entity* p : piles) list.push_back({p->get<Position>()->gridX, p->get<Position>()->gridY, p->get<ScrapNode>()->variant});
  out["scrap"] = list;
  world.destroyEntity(crypt.id());
  for (int i = 0; i < ticks; ++i) world.update(0.05);
  out["receded"] = layerSummary(layer);
  std::printf("%s\n", out.dump().c_str());
  return 0;
}

// Each mode needs its exact argument count, and whatever fails to match or parse falls through to
// usage(), which returns 2. The bounds given to wholeArg keep the later casts to int lossless.
int snapshotCommand(const std::vector<std::string>& args) {
  if (args.empty()) return usage();
  const std::string& mode = args[0];
  double a = 0, b = 0, c = 0;
  if (mode == "dump" && args.size() == 1) return dump();
  if (mode == "lerp" && args.size() == 2) {
    if (!parseNumber(args[1], &a)) return usage();
    return lerp(a);
  }
  if (mode == "fog" && args.size() == 4 && wholeArg(args, 1, 0, 20000, &a) && wholeArg(args, 2, 8, 512, &b) &&
      wholeArg(args, 3, 0, 1e12, &c)) {
    return fog(static_cast<int>(a), static_cast<int>(b), static_cast<std::int64_t>(c));
  }
  if (mode == "corruption" && args.size() == 2 && wholeArg(args, 1, 1, 2000, &a)) return corruption(static_cast<int>(a));
  return usage();
}

const SimCommand registration("snapshot", "dump | lerp ALPHA | fog UNITS SIZE TICK | corruption TICKS", snapshotCommand);

}  // namespace
}  // namespace korvath::tools
