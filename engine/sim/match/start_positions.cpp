/*
 * Deals start tiles to players by trying every split of the starts among the teams.
 * assignStartsToTeams groups the members, asks symmetricStartPairing which starts mirror each
 * other, scores each split and returns the tiles in member order. The work is done in integers
 * with fixed tie rules and no state is kept between calls, so equal input gives equal output on
 * every peer.
 */
#include "sim/match/start_positions.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace korvath::sim {
namespace {

// Leaves out the square root to keep comparisons exact, and multiplies in 64 bits because the
// square of a difference above 46340 does not fit an int.
long long distSq(const TilePoint& a, const TilePoint& b) {
  const long long dx = a.x - b.x;
  const long long dy = a.y - b.y;
  return dx * dx + dy * dy;
}

}  // namespace

std::optional<std::vector<int>> symmetricStartPairing(const std::vector<TilePoint>& starts, int width, int height) {
  // The order is the preference: the first map that fits is used. On a 64 x 64 board the half-turn
  // sends (10, 12) to (53, 51).
  const std::function<TilePoint(const TilePoint&)> maps[] = {
      [&](const TilePoint& p) { return TilePoint{width - 1 - p.x, height - 1 - p.y}; },
      [&](const TilePoint& p) { return TilePoint{width - 1 - p.x, p.y}; },
      [&](const TilePoint& p) { return TilePoint{p.x, height - 1 - p.y}; },
      [&](const TilePoint& p) { return TilePoint{width - 1 - p.y, height - 1 - p.x}; },
      [&](const TilePoint& p) { return TilePoint{p.y, p.x}; },
  };
  const int n = static_cast<int>(starts.size());
  for (const auto& image : maps) {
    std::vector<int> pair(static_cast<std::size_t>(n), -1);
    bool fits = true;
    for (int i = 0; i < n && fits; ++i) {
      const TilePoint m = image(starts[static_cast<std::size_t>(i)]);
      // Starting at 10 with a strict comparison enforces both the limit of 9 and the lowest index
      // on ties.
      long long best = 10;
      for (int j = 0; j < n; ++j) {
        const long long d = distSq(m, starts[static_cast<std::size_t>(j)]);
        if (d < best) {
          best = d;
          pair[static_cast<std::size_t>(i)] = j;
        }
      }
      // A start without a partner rejects the map at once; its -1 must not reach the next loop,
      // which uses partners as indices.
      fits = pair[static_cast<std::size_t>(i)] >= 0;
    }
    // Partners must name each other: 0 to 1 with 1 to 2 is rejected. A start near its own image
    // may be its own partner.
    for (int i = 0; i < n && fits; ++i) fits = pair[static_cast<std::size_t>(pair[static_cast<std::size_t>(i)])] == i;
    if (fits) return pair;
  }
  return std::nullopt;
}

std::vector<TilePoint> assignStartsToTeams(const std::vector<TeamMember>& members, const std::vector<TilePoint>& starts,
                                           int width, int height) {
  const int n = static_cast<int>(members.size());
  std::vector<TilePoint> out;
  // With fewer starts than members the result is shorter than `members`.
  auto mapOrder = [&] {
    out.clear();
    for (int i = 0; i < n && i < static_cast<int>(starts.size()); ++i) out.push_back(starts[static_cast<std::size_t>(i)]);
    return out;
  };

  // Teams by id, members of each by player id.
  std::vector<int> teamIds;
  for (const auto& m : members)
    if (std::find(teamIds.begin(), teamIds.end(), m.teamId) == teamIds.end()) teamIds.push_back(m.teamId);
  std::stable_sort(teamIds.begin(), teamIds.end());
  std::vector<std::vector<int>> teamMembers(teamIds.size());  // indices into members
  for (std::size_t t = 0; t < teamIds.size(); ++t) {
    for (int i = 0; i < n; ++i)
      if (members[static_cast<std::size_t>(i)].teamId == teamIds[t]) teamMembers[t].push_back(i);
    std::stable_sort(teamMembers[t].begin(), teamMembers[t].end(), [&](int a, int b) {
      return members[static_cast<std::size_t>(a)].playerId < members[static_cast<std::size_t>(b)].playerId;
    });
  }
  bool someTeamOfTwo = false;
  for (const auto& t : teamMembers) someTeamOfTwo = someTeamOfTwo || t.size() >= 2;
  // The limit of 8 bounds the search: the worst case, one pair and six single players, has 8! / 2
  // = 20160 splits.
  if (n < 2 || n > 8 || static_cast<int>(starts.size()) < n || teamIds.size() < 2 || !someTeamOfTwo) return mapOrder();

  // Computed over all starts, although only the first n are dealt out; a partner beyond those
  // never counts as a mirror pair.
  const std::optional<std::vector<int>> pairing = symmetricStartPairing(starts, width, height);
  const int teams = static_cast<int>(teamIds.size());
  std::vector<int> teamOf(static_cast<std::size_t>(n), -1), best;
  // Free places per team. They add up to n, so each branch of the search ends with every start
  // given to a team, and `best` is filled by the first one.
  std::vector<int> room(static_cast<std::size_t>(teams));
  for (int t = 0; t < teams; ++t) room[static_cast<std::size_t>(t)] = static_cast<int>(teamMembers[static_cast<std::size_t>(t)].size());
  int bestMirror = std::numeric_limits<int>::max();
  long long bestSum = std::numeric_limits<long long>::max();

  // Gives start i to each team that still has room, then recurses. With two teams of two there are
  // six splits, beginning with 0, 0, 1, 1.
  std::function<void(int)> dfs = [&](int i) {
    if (i == n) {
      int mirror = 0;
      long long sum = 0;
      for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b) {
          if (teamOf[static_cast<std::size_t>(a)] != teamOf[static_cast<std::size_t>(b)]) continue;
          if (pairing && (*pairing)[static_cast<std::size_t>(a)] == b) ++mirror;
          sum += distSq(starts[static_cast<std::size_t>(a)], starts[static_cast<std::size_t>(b)]);
        }
      if (mirror < bestMirror || (mirror == bestMirror && sum < bestSum)) {
        bestMirror = mirror;
        bestSum = sum;
        best = teamOf;
      }
      return;
    }
    for (int t = 0; t < teams; ++t) {
      if (room[static_cast<std::size_t>(t)] == 0) continue;
      --room[static_cast<std::size_t>(t)];
      teamOf[static_cast<std::size_t>(i)] = t;
      dfs(i + 1);
      // Only the place is given back; teamOf[i] is overwritten by the next team tried.
      ++room[static_cast<std::size_t>(t)];
    }
  };
  dfs(0);

  out.assign(static_cast<std::size_t>(n), TilePoint{});
  for (int t = 0; t < teams; ++t) {
    std::size_t k = 0;
    for (int i = 0; i < n; ++i) {
      if (best[static_cast<std::size_t>(i)] != t) continue;
      // `k` walks the team's members in id order. If `best` is 0, 1, 1, 0, the members of team 0
      // get starts 0 and 3.
      out[static_cast<std::size_t>(teamMembers[static_cast<std::size_t>(t)][k++])] = starts[static_cast<std::size_t>(i)];
    }
  }
  return out;
}

}  // namespace korvath::sim
