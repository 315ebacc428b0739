// A small fixed world for checking snapshot readers against the encoder, and the engine's own
// dump of the rows it wrote. Both languages read the same bundle: the dump is what the engine
// says it wrote, the reader's answers must match it field for field.
#pragma once

#include <nlohmann/json.hpp>

#include "sim/core/snapshot.h"

namespace korvath::sim {

class World;

// Fills an empty world with a few entities that between them set most fields, flags and side
// tables: a selected worker that walks a waypoint route, a building in production, a caster
// hero, a projectile, a corpse, a critter, rubble, a pool, a trader, a summon and a tunnel end.
void buildSnapshotFixture(World& world);
// Moves the fixture's walker and wounds it, as one tick of play would.
void advanceSnapshotFixture(World& world);

// `units` units of eight owners spread over a mapSize × mapSize map, every tenth one a 2 × 2
// building: the workload the snapshot and fog benchmarks measure. Positions come from a fixed
// sequence, so every build gets the same world.
void buildCrowdFixture(World& world, int units, int mapSize);

// {"header": [16], "rows": [[27] ...], "side": {"buildings": [[12] ...], ...}, "strings": [[hash, text] ...]}.
nlohmann::json dumpSnapshotRows(const SnapshotView& view);

}  // namespace korvath::sim
