// The oil economy of a computer player, a part of AIEconomyManager (its members are defined in
// ai_oil.cpp).
//
// On a map with oil patches, once a complete dock stands:
// - the race's refinery goes up on the shore (the coastal site finder, which leans toward the oil
//   patches), up to `refineries` of them and the role's cap;
// - with a complete refinery, one oil rig at a time is raised on the free patch nearest to it
//   that a naval worker can sail to ("ai-command-naval-build", paid in full before it leaves; a
//   patch whose rig was refused rests on the error tracker's blacklist);
// - naval workers are trained at complete docks, one queued at a time, up to `tankersPerRig` per
//   rig (and one while a free patch waits for its first rig), never beyond `maxTankers`;
// - an idle naval worker is sent to the complete rig with oil left that it can sail to and that
//   has the fewest naval workers on it (then the nearest, then the lowest id):
//   "ai-command-gather-oil".
// A dock is raised as a naval opportunity (outside OPENING and DEFEND) when a free oil patch lies
// within `dockOilReach` tiles of the main town hall and the player has at least
// `dockMinWorkers` workers, no dock and a coastal site on a water body of at least 40 tiles.
//
// Every building keeps the transport gold reserve, the building caps and the rule that the brain
// pays when it orders and the adapter refunds every failure. No random draws.
#pragma once

#include <vector>

#include "sim/core/entity.h"
#include "sim/systems/sim_context.h"

namespace korvath::ai {

// The oil and naval numbers of computer players ("naval" in rules/data/ai_economy.json, read
// strictly).
struct AINavalRules {
  int refineries = 1;         // refineries wanted (the role's cap still holds)
  int maxRigs = 4;            // rigs wanted at most (the role's cap still holds)
  int tankersPerRig = 2;      // naval workers per rig
  int maxTankers = 6;         // naval workers at most
  int tankersQueued = 1;      // naval workers in production queues at once
  int dockOilReach = 40;      // a free patch this near the main town hall makes a dock worth it
  int dockMinWorkers = 8;     // workers before a dock is raised for oil
  int ferryInterval = 10;     // thinks between two steps of the ferry to an island
  int ferryStepTimeout = 60;  // thinks a ferry step may take before the ferry gives up
  int ferryMineReach = 60;    // island mines at most this far from the main town hall
};
const AINavalRules& aiNavalRules();

// The oil patches (top-left tiles, map order) whose 2 x 2 tiles are still oil and carry no
// building.
std::vector<sim::TilePoint> freeOilPatches(const sim::SimContext& ctx);

// How many naval workers a player wants for `rigs` rigs (any state), with `freePatch` when a
// patch still waits for a rig the player may raise.
int oilTankersWanted(int rigs, bool freePatch, const AINavalRules& rules);

}  // namespace korvath::ai
