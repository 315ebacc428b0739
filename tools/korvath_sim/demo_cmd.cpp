// `korvath-sim demo [--ticks N] [--seed S] [--entities N] [--every K]`: runs the demonstration
// world for N ticks and prints its state hash ("tick 200 hash 1a2b3c4d"), or one line every K
// ticks. Both builds print the same lines.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "command.h"
#include "sim/core/demo_world.h"
#include "sim/core/match_context.h"

namespace korvath::tools {
namespace {

// The number must fill the whole text: "12x" stops after two of three characters and is refused.
// Text that stol rejects or cannot fit sets used to 0, which differs from the text's length; empty
// text would match 0 and needs its own test.
long parseNumber(const std::string& flag, const std::string& text, long min, long max) {
  std::size_t used = 0;
  long v = 0;
  try {
    v = std::stol(text, &used, 10);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || text.empty() || v < min || v > max)
    throw std::invalid_argument(flag + " wants a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
                                ", got '" + text + "'");
  return v;
}

int demoCommand(const std::vector<std::string>& args) {
  sim::DemoConfig config;
  long ticks = 200;
  long every = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    // Options always come with a value, so this check runs before the name is looked at.
    if (i + 1 >= args.size()) throw std::invalid_argument("missing value after " + flag);
    const std::string& value = args[++i];
    if (flag == "--ticks")
      ticks = parseNumber(flag, value, 0, 1000000);
    else if (flag == "--seed")
      config.seed = static_cast<std::int32_t>(parseNumber(flag, value, -2147483647L - 1, 2147483647L));
    else if (flag == "--entities")
      config.entities = static_cast<int>(parseNumber(flag, value, 1, sim::DEMO_MAX_ENTITIES));
    else if (flag == "--every")
      every = parseNumber(flag, value, 1, 1000000);
    else
      throw std::invalid_argument("unknown option " + flag);
  }
  // The world is built on the context, and this order of declaration destroys the world first.
  sim::MatchContext ctx;
  sim::MatchContextScope scope(ctx);
  sim::World world(ctx);
  sim::buildDemoWorld(world, config);
  for (long t = 1; t <= ticks; ++t) {
    world.update(0.05);
    // The last tick is left to the line after the loop, so it is printed once: 10 ticks with
    // --every 5 print ticks 5 and 10. With 0 ticks only the starting state is printed.
    if (every > 0 && t % every == 0 && t != ticks)
      std::printf("tick %ld hash %s\n", t, sim::hashHex(sim::demoStateHash(world)).c_str());
  }
  std::printf("tick %ld hash %s\n", ticks, sim::hashHex(sim::demoStateHash(world)).c_str());
  return 0;
}

const SimCommand registration("demo", "[--ticks N] [--seed S] [--entities N] [--every K]", demoCommand);

}  // namespace
}  // namespace korvath::tools
