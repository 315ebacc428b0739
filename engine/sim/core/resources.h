// Small value records shared by components, players and commands.
#pragma once

#include <string>

namespace korvath::sim {

struct GridPoint {
  int x = 0;
  int y = 0;
  bool operator==(const GridPoint&) const = default;
};

struct ResourceCost {
  double gold = 0;
  double lumber = 0;
  double stone = 0;
  double oil = 0;
  bool operator==(const ResourceCost&) const = default;
};

struct ResourceAmount {
  std::string type;
  double amount = 0;
  bool operator==(const ResourceAmount&) const = default;
};

}  // namespace korvath::sim
