// Naval expansion of a computer player, a part of AIEconomyManager (its members are defined in
// ai_naval_economy.cpp): a ferry that carries one worker by transport to an island gold mine and
// has it raise a town hall there.
//
// The ferry starts when the naval programme is on and the last expansion check wanted a new town
// hall but found no free gold mine on the main town hall's land. Its target is the nearest gold
// mine (Euclidean from the main town hall, at most `ferryMineReach` tiles, map order on ties) with
// no town hall of anyone within 20 tiles, on other land. It takes the lowest-id idle own naval
// transport with an empty hold (one is trained at a dock when there is none) and marks it
// reserved for the expansion, so the army leaves it alone, and the free worker nearest to it.
// Then, one step every `ferryInterval` thinks:
//   "boarding": the transport waits on the water by the home shore, the worker boards;
//   "crossing": the transport sails to the water by the island's shore nearest the mine and
//               unloads;
//   "landing":  once the worker stands on the island, the town hall is placed by the general
//               finder around the mine within the worker's reachable area, paid in full as every
//               build; the transport is released.
// A step that takes more than `ferryStepTimeout` thinks, a lost worker or transport, or a town
// hall nobody can place ends the ferry; the target mine is then remembered as unreachable (the
// error tracker forgets it with its blacklist) and the transport released. No random draws.
#pragma once

#include <string>

#include "ai/ai_ticks.h"
#include "sim/core/entity.h"
#include "sim/core/resources.h"

namespace korvath::ai {

struct NavalFerry {
  std::string phase;  // "" (none), "boarding", "crossing", "landing"
  sim::EntityId workerId = 0;
  sim::EntityId transportId = 0;
  sim::GridPoint mine;          // the island mine's centre
  sim::GridPoint embarkWater;   // where the transport waits by the home shore
  sim::GridPoint landingWater;  // where it unloads by the island
  ThinkCount phaseStart;
  int ferries = 0;  // ferries started
  int landed = 0;   // town halls placed by a ferry
};

}  // namespace korvath::ai
