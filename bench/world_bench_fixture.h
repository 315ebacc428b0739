// The workload shared by the native and the WebAssembly world benchmarks: a world of n
// entities shaped like a match (every one positioned, three in four moving, half with health),
// a two-component query into a reused list, and a walk over every entity.
#pragma once

#include <vector>

#include "sim/core/components.h"
#include "sim/core/world.h"

namespace korvath::bench {

inline void fillWorld(sim::World& world, int n) {
  for (int i = 0; i < n; ++i) {
    sim::Entity& e = world.createEntity();
    e.add<sim::Position>(i % 256, i / 256);
    e.add<sim::Owner>(i % 8, "dwarf");
    if (i % 4 != 0) e.add<sim::Movement>(2.5);
    if (i % 2 == 0) e.add<sim::Health>(100);
  }
}

// The per-tick shape of a movement system: query (position, movement) into a list kept across
// ticks, then read both records of each result.
inline double pairQuery(const sim::World& world, std::vector<sim::Entity*>& out) {
  world.query<sim::Position, sim::Movement>(out);
  double sum = 0;
  for (const sim::Entity* e : out) sum += e->get<sim::Position>()->pixelX + e->get<sim::Movement>()->speed;
  return sum;
}

// The world's cached list for one name, with a second record looked up per entity.
inline double cachedQuery(const sim::World& world) {
  double sum = 0;
  for (const sim::Entity* e : world.cached<sim::Movement>()) sum += e->get<sim::Position>()->pixelY;
  return sum;
}

// Every entity, in id order, reading its position.
inline double fullIteration(const sim::World& world) {
  double sum = 0;
  for (const sim::Entity* e : world.getAllEntitiesUnsorted())
    if (const auto* p = e->get<sim::Position>()) sum += p->pixelX;
  return sum;
}

}  // namespace korvath::bench
