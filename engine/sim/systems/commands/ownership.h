// Player relations shared by every rule system: who is allied with whom, who is hostile, and
// whose units a player may order.
//
// Every answer is read from the match's player list; ids without a record (spectators, ids a
// peer made up) are never allied with anyone but themselves, and never control anything but
// what they own.
#pragma once

#include <vector>

#include "sim/core/player.h"

namespace korvath::sim {

// True when a = b. False when either is the neutral player. Otherwise both are given a team
// number — the creep player -2, a player with a record its teamId, anyone else a number of its
// own below -2 — and they are allied when both numbers are at least -2 and equal.
bool isAllied(const std::vector<Player>& players, int a, int b);

// True when neither is the neutral player and they are not allied.
bool isHostile(const std::vector<Player>& players, int a, int b);

// True when actor = owner. False when either is the neutral or the creep player. Otherwise true
// only when the owner's record is controlled by the actor and the two are allied (the seat of a
// dropped team-mate that the actor inherited).
bool canControl(const std::vector<Player>& players, int actor, int owner);

}  // namespace korvath::sim
