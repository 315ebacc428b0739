#include "sim/systems/commands/ownership.h"

#include <gtest/gtest.h>

#include "shared/constants.h"

namespace korvath::sim {
namespace {

// Seats 0 and 1 share team 0; 2 and 3 team 1, 3 handed to 2 after dropping; 4 (team 2) claims to
// be controlled by 0; the creep player's record carries team 0 to show it never joins a team.
std::vector<Player> seats() {
  std::vector<Player> p = {Player(0, "dwarf", 0), Player(1, "goblin", 0), Player(2, "undead", 1),
                           Player(3, "human", 1), Player(4, "ratmen", 2), Player(CREEP_PLAYER_ID, "creep", 0, true)};
  p[3].controlledBy = 2;
  p[4].controlledBy = 0;
  return p;
}

TEST(OwnershipTest, RelationsFollowTeamsAndInheritedSeats) {
  const std::vector<Player> players = seats();
  struct Case {
    int a, b;
    bool allied, hostile, control;
  };
  const int N = NEUTRAL_PLAYER_ID, C = CREEP_PLAYER_ID;
  const Case cases[] = {
      {0, 0, true, false, true},    // oneself
      {0, 1, true, false, false},   // a team-mate's units are not one's own
      {0, 2, false, true, false},   // the other team
      {2, 3, true, false, true},    // the dropped team-mate's seat inherited by 2
      {3, 2, true, false, false},   // but not the other way round
      {0, 4, false, true, false},   // a controller that is not allied controls nothing
      {0, N, false, false, false},  // the neutral player is neither ally nor enemy
      {N, 0, false, false, false},
      {N, N, true, false, true},  // a = b
      {C, C, true, false, true},
      {0, C, false, true, false},  // the creep player's record says team 0; creeps stay creeps
      {C, 0, false, true, false},
      {0, 55, false, true, false},  // an id without a record has a team of its own
      {55, 56, false, true, false},
      {55, 55, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " -> " + std::to_string(c.b));
    EXPECT_EQ(isAllied(players, c.a, c.b), c.allied);
    EXPECT_EQ(isHostile(players, c.a, c.b), c.hostile);
    EXPECT_EQ(canControl(players, c.a, c.b), c.control);
  }
}

}  // namespace
}  // namespace korvath::sim
