// Snapshot exports: where the render snapshot's sixteen buffers sit in WebAssembly memory, the
// string table the client resolves hashes through, and a fixture world whose rows the engine
// dumps itself so that the client's reader can be checked against the writer.
//
// Pointers stay valid for the life of the snapshot source (the buffers are allocated once);
// the client must rebuild its typed views whenever the memory grows. Every export catches
// failures: numbers answer 0, texts answer the error form of wasm_result.h.
#include <emscripten/emscripten.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "sim/core/match_context.h"
#include "sim/core/snapshot.h"
#include "sim/core/snapshot_fixture.h"
#include "sim/core/world.h"
#include "sim/map/tile_map.h"
#include "sim/systems/day_night.h"
#include "sim/systems/fog_of_war.h"
#include "wasm_result.h"

namespace {

using namespace korvath::sim;

struct FixtureSource {
  MatchContext ctx;
  std::unique_ptr<World> world;
  std::unique_ptr<MatchSnapshots> snapshots;
  SnapshotView view;
};

// The benchmark workload: a crowd on a square map, its snapshot bundle and one viewer's fog.
struct BenchWorkload {
  MatchContext ctx;
  std::unique_ptr<World> world;
  std::unique_ptr<TileMap> map;
  SnapshotBundle bundle;
  StringTable strings;
  std::unique_ptr<FogOfWar> fog;
  DayNightCycle cycle;
  FogOfWarSystem* fogSystem = nullptr;
};

std::unique_ptr<BenchWorkload>& bench() {
  static std::unique_ptr<BenchWorkload> b;
  return b;
}

std::unique_ptr<FixtureSource>& fixture() {
  static std::unique_ptr<FixtureSource> f;
  return f;
}

const SnapshotView* currentView() {
  const auto& f = fixture();
  return f ? &f->view : nullptr;
}

}  // namespace

extern "C" {

// Builds the fixture world and encodes it once; returns the number of entity rows (0 on failure).
EMSCRIPTEN_KEEPALIVE int korvath_snapshot_fixture_build() {
  try {
    auto f = std::make_unique<FixtureSource>();
    MatchContextScope scope(f->ctx);
    f->world = std::make_unique<World>(f->ctx);
    buildSnapshotFixture(*f->world);
    f->snapshots = std::make_unique<MatchSnapshots>();
    f->snapshots->encodeAfterUpdate(*f->world);
    f->view = decodeSnapshotBundle(f->snapshots->bundle(), f->snapshots->strings());
    fixture() = std::move(f);
    return fixture()->view.entityCount();
  } catch (...) {
    fixture().reset();
    return 0;
  }
}

// One more tick of the fixture: moves and wounds the walker and re-encodes in place.
EMSCRIPTEN_KEEPALIVE int korvath_snapshot_fixture_advance() {
  try {
    auto& f = fixture();
    if (!f) return 0;
    MatchContextScope scope(f->ctx);
    advanceSnapshotFixture(*f->world);
    f->snapshots->encodeAfterUpdate(*f->world);
    return f->view.entityCount();
  } catch (...) {
    return 0;
  }
}

// Byte address of buffer i (0 core, 1 + t side table t); 0 when there is none.
EMSCRIPTEN_KEEPALIVE std::uintptr_t korvath_snapshot_buffer_ptr(int i) {
  const SnapshotView* v = currentView();
  if (!v || i < 0 || i >= SNAPSHOT_BUFFER_COUNT) return 0;
  return reinterpret_cast<std::uintptr_t>(v->buffers[static_cast<std::size_t>(i)]);
}

// Length of buffer i in floats.
EMSCRIPTEN_KEEPALIVE int korvath_snapshot_buffer_length(int i) {
  const SnapshotView* v = currentView();
  if (!v || i < 0 || i >= SNAPSHOT_BUFFER_COUNT) return 0;
  return static_cast<int>(v->lengths[static_cast<std::size_t>(i)]);
}

// The string table entries from position `from` on: a result text whose value is
// [[hash, text], ...] (free it with korvath_result_free).
EMSCRIPTEN_KEEPALIVE char* korvath_snapshot_strings(int from) {
  return korvath::wasm::guardJson([from] {
    const SnapshotView* v = currentView();
    auto list = nlohmann::json::array();
    if (v && v->strings) {
      const auto& entries = v->strings->entries();
      for (std::size_t k = from < 0 ? 0 : static_cast<std::size_t>(from); k < entries.size(); ++k) {
        list.push_back({entries[k].first, entries[k].second});
      }
    }
    return list;
  });
}

// The engine's own dump of the rows it wrote, as a result text.
EMSCRIPTEN_KEEPALIVE char* korvath_snapshot_dump() {
  return korvath::wasm::guardJson([] {
    const SnapshotView* v = currentView();
    if (!v) throw std::runtime_error("no snapshot source: build the fixture first");
    return dumpSnapshotRows(*v);
  });
}

// Grows the module's memory by about `bytes` (kept until the next call): lets a test check that
// views survive growth.
EMSCRIPTEN_KEEPALIVE int korvath_snapshot_test_grow(int bytes) {
  static std::unique_ptr<char[]> ballast;
  try {
    ballast.reset();
    if (bytes > 0) {
      ballast = std::make_unique<char[]>(static_cast<std::size_t>(bytes));
      ballast[static_cast<std::size_t>(bytes) - 1] = 1;
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

// Benchmark workload: `units` units (viewer 0 allied with everyone) on a mapSize square map.
EMSCRIPTEN_KEEPALIVE int korvath_snapshot_bench_setup(int units, int mapSize) {
  try {
    if (units < 0 || units > 100000 || mapSize < 1 || mapSize > 1024) return 0;
    auto b = std::make_unique<BenchWorkload>();
    MatchContextScope scope(b->ctx);
    b->world = std::make_unique<World>(b->ctx);
    b->map = std::make_unique<TileMap>(mapSize, mapSize);
    b->fog = std::make_unique<FogOfWar>(mapSize, mapSize);
    buildCrowdFixture(*b->world, units, mapSize);
    b->bundle = allocateBundle();
    FogOfWarOptions options;
    options.isAllied = [](int, int) { return true; };
    b->fogSystem = &b->world->emplaceSystem<FogOfWarSystem>(0, *b->fog, *b->map, b->cycle, 0, options);
    bench() = std::move(b);
    return units;
  } catch (...) {
    bench().reset();
    return 0;
  }
}

// Encodes the workload `reps` times; returns the rows of the last encoding.
EMSCRIPTEN_KEEPALIVE int korvath_snapshot_bench_encode(int reps) {
  auto& b = bench();
  if (!b) return 0;
  int rows = 0;
  for (int i = 0; i < reps; ++i) rows = encodeSnapshot(*b->world, b->bundle, i + 1, b->strings);
  return rows;
}

// Recomputes the viewer's fog `reps` times; returns the visible tile count.
EMSCRIPTEN_KEEPALIVE int korvath_snapshot_bench_fog(int reps) {
  auto& b = bench();
  if (!b) return 0;
  for (int i = 0; i < reps; ++i) b->fogSystem->recompute();
  int visible = 0;
  for (const FogState s : b->fog->states()) visible += s == FogState::VISIBLE;
  return visible;
}

}  // extern "C"
