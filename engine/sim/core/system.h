// System: a rule that the world runs once per tick, in ascending priority.
//
// A system reads and changes component records through its world. It must stay deterministic:
// it walks entities only through the world's sorted queries, draws randomness only from the
// match's generator and never reads a clock, a file or the network.
#pragma once

#include <string>
#include <string_view>

namespace korvath::sim {

class World;

class System {
 public:
  virtual ~System() = default;

  // Called once, right after the system is added to a world.
  virtual void init() {}
  // Releases subscriptions and outside resources; called by the match at teardown. Clearing the
  // world does not call it.
  virtual void destroy() {}
  // One tick; dt is the tick length in seconds (0.05).
  virtual void update(double dt) = 0;
  // The base of the timing name ("MovementSystem"); "System" when a class gives none.
  virtual std::string_view className() const { return "System"; }

  World* world = nullptr;
  double priority = 0;
  std::string timingName;
};

}  // namespace korvath::sim
