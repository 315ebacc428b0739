// `korvath-sim random [--seed S] [--count N]`: the simulation generator's draws, one line each:
// the state after the draw and the drawn value with 17 significant digits. S is any number and
// is converted as GameRandom::seed converts it; without --seed the generator starts at state 1.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "sim/core/game_random.h"
#include "sim/core/js_number.h"

namespace korvath::tools {
namespace {

constexpr double MAX_COUNT = 10000000;

int randomCommand(const std::vector<std::string>& args) {
  bool seeded = false;
  double seed = 0;
  double count = 10;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "--seed" || a == "--count") && i + 1 < args.size()) {
      double v;
      if (!sim::parseNumber(args[i + 1], &v)) {
        std::fprintf(stderr, "korvath-sim random: %s expects a number, got '%s'\n", a.c_str(), args[i + 1].c_str());
        return 2;
      }
      if (a == "--seed") {
        seed = v;
        seeded = true;
      } else {
        if (!(v >= 0 && v <= MAX_COUNT && std::floor(v) == v)) {
          std::fprintf(stderr, "korvath-sim random: --count must be a whole number from 0 to %.0f\n", MAX_COUNT);
          return 2;
        }
        count = v;
      }
      ++i;
    } else {
      std::fprintf(stderr,
                   "korvath-sim random: unexpected argument '%s'\nusage: korvath-sim random [--seed S] [--count N]\n",
                   a.c_str());
      return 2;
    }
  }
  sim::GameRandom rng;
  if (seeded) rng.seed(seed);
  std::printf("seed state %d\n", rng.getState());
  std::string line;
  for (long n = 0; n < static_cast<long>(count); ++n) {
    const double v = rng.next();
    line = std::to_string(rng.getState()) + " " + sim::numberToPrecision(v, 17) + "\n";
    std::fputs(line.c_str(), stdout);
  }
  return 0;
}

const SimCommand registration("random", "[--seed S] [--count N]", randomCommand);

}  // namespace
}  // namespace korvath::tools
