// Which start position each competing player gets. With teams, starts are chosen so that team
// mates stand close together and never on mirror images of each other's starts.
#pragma once

#include <optional>
#include <vector>

#include "sim/map/tile_map.h"

namespace korvath::sim {

struct TeamMember {
  int playerId = 0;
  int teamId = 0;
};

// The pairing of starts under the first of these board maps that fits — half-turn, mirror
// across the vertical axis, across the horizontal axis, across the anti-diagonal, across the
// diagonal — where every start's image lies within 3 tiles (squared distance <= 9) of a start and
// the pairing is an involution. Each start's partner is the nearest start to its image (lowest
// index on ties). None when no map fits.
std::optional<std::vector<int>> symmetricStartPairing(const std::vector<TilePoint>& starts, int width, int height);

// The start of each member, in the order of `members` (competing players in ascending id).
// Without 2-8 members, enough starts, at least two teams and a team of two or more, member i
// gets start i. Otherwise every assignment of the first n starts to the teams (depth first,
// starts in order, teams by id) is scored: fewest mirror pairs inside one team, then the
// smallest sum of squared distances between team mates' starts; the first best wins, and each
// team's starts go, in start order, to its members in id order.
std::vector<TilePoint> assignStartsToTeams(const std::vector<TeamMember>& members, const std::vector<TilePoint>& starts,
                                           int width, int height);

}  // namespace korvath::sim
