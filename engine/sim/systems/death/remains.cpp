#include "sim/systems/death/remains.h"

#include <cstddef>

#include "shared/constants.h"
#include "sim/core/components.h"
#include "sim/core/world.h"

namespace korvath::sim {
namespace {

// Decays every record in `list` (ascending id) and destroys the spent ones, then destroys the
// records with the least time left (equal times: lower id) until at most `cap` remain. Destroyed
// entries are set to null in `list`.
template <class Record>
void decayAndCap(World& world, std::vector<Entity*>& list, double speed, std::size_t cap) {
  std::size_t alive = 0;
  for (Entity*& e : list) {
    Record& r = *e->get<Record>();
    r.decayTimer -= speed;
    if (r.decayTimer <= 0) {
      world.destroyEntity(e->id());
      e = nullptr;
    } else {
      ++alive;
    }
  }
  while (alive > cap) {
    Entity** least = nullptr;
    for (Entity*& e : list)
      if (e && (!least || e->get<Record>()->decayTimer < (*least)->get<Record>()->decayTimer)) least = &e;
    world.destroyEntity((*least)->id());
    *least = nullptr;
    --alive;
  }
}

}  // namespace

void RubbleSystem::update(double) {
  if (!world) return;
  world->query<Rubble>(scratch_);
  decayAndCap<Rubble>(*world, scratch_, decaySpeed_ ? *decaySpeed_ : 1.0, MAX_RUBBLE);
}

void CorpseSystem::update(double) {
  if (!world) return;
  world->query<Corpse>(scratch_);
  // Hero corpses wait for their hero; they neither decay nor count against the cap.
  std::size_t keep = 0;
  for (Entity* e : scratch_)
    if (!e->has<HeroCorpse>()) scratch_[keep++] = e;
  scratch_.resize(keep);
  decayAndCap<Corpse>(*world, scratch_, decaySpeed_ ? *decaySpeed_ : 1.0, MAX_CORPSES);
}

}  // namespace korvath::sim
