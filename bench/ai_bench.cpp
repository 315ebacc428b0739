// Computer players at work: 2, 4 and 8 hard computer players (watch mode, every seat a computer
// player) on hand-made open maps of 128 x 128 and 256 x 256 (tools::openTestMap: starts spread
// over the map, a gold mine and a wood beside each, one mine in the middle) for 12,000 ticks each.
//
// Prints per run: the whole tick and the computer players' share of it (the AISystem updates,
// orders they give included; mean, p99 and max in milliseconds per tick), the thinks per tick, the
// order-lane denials of the path budget (per 1000 ticks), the entities at the end, the
// computer players' build orders, and per site finder its calls and the candidate sites a call
// examined. The aim is the computer players' work <= 2 ms p99 per tick natively with 8 hard
// players.
//
// Usage: ai_bench [--ticks N] [--only SIDE/PLAYERS]   (e.g. --only 256/8)
//        ai_bench --map FILE --players N [--ticks N]   (N hard players on a play map file)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ai/ai_mind.h"
#include "ai/ai_system.h"
#include "ai/ai_brain.h"
#include "ai/ai_sites.h"
#include "ai_match.h"
#include "map_file.h"
#include "sim/nav/nav_world.h"
#include "sim/nav/path_budget.h"

#include "bench_support.h"

namespace {

using namespace korvath;
using bench::nowMs;
using bench::Stats;

struct Run {
  int side;
  int players;
  std::string mapText;  // empty: tools::openTestMap(side, players)
  std::string label;
};

void runOne(const Run& r, long ticks) {
  tools::AiMatchSetup setup;
  setup.mapText = r.mapText.empty() ? tools::openTestMap(r.side, r.players) : r.mapText;
  const char* races[8] = {"dwarf", "goblin", "human", "undead", "ratmen", "high_elf", "lizardmen", "dark_elf"};
  for (int i = 0; i < r.players; ++i) setup.seats.push_back({races[i], "ai", "hard", std::nullopt});
  setup.seed = 1;
  setup.watch = true;
  setup.timeLimit = ticks + 1;
  long long builds = 0;
  ai::resetSiteFinderTally();
  tools::AiMatch match(setup);
  sim::Game& game = match.game();
  game.context().eventBus().on("ai-command-build", [&](const sim::EventPayload&) { ++builds; });
  sim::World& world = game.world();
  world.setTimingClock(nowMs);
  world.enableSystemTiming(true);

  Stats whole, ai;
  std::vector<std::int64_t> thinksBefore;
  for (ai::ComputerOpponent* o : game.computerOpponents()) {
    auto* b = match.brain(o->getPlayerId());
    thinksBefore.push_back(b ? b->thinks().value : 0);
  }
  double aiBefore = 0;
  long long denials = 0;
  const auto aiMs = [&] {
    double sum = 0;
    for (const sim::SystemTimingClassRow& row : world.peekSystemTimingsByClass())
      if (row.className == "AISystem") sum += row.totalMs;
    return sum;
  };
  long played = 0;
  for (; played < ticks && !match.ended(); ++played) {
    const double t0 = nowMs();
    match.step();
    whole.add(nowMs() - t0);
    const double now = aiMs();
    ai.add(now - aiBefore);
    aiBefore = now;
    denials += sim::getPathBudget(game.navWorld()).getStats()[static_cast<int>(sim::PathLane::ORDER)].denials;
  }
  std::int64_t thinks = 0;
  std::size_t i = 0;
  for (ai::ComputerOpponent* o : game.computerOpponents()) {
    auto* b = match.brain(o->getPlayerId());
    thinks += (b ? b->thinks().value : 0) - thinksBefore[i++];
  }
  std::printf("%s, %d hard: %ld ticks, tick mean %.3f p99 %.3f max %.3f ms; AI mean %.3f p99 %.3f max %.3f ms "
              "(%.1f%% of the tick); thinks/tick %.3f; order-lane denials/1000 ticks %.1f; build orders %lld; "
              "entities %zu\n",
              r.label.c_str(), r.players, played, whole.mean(), whole.pct(0.99), whole.max(), ai.mean(), ai.pct(0.99),
              ai.max(), whole.sum() > 0 ? 100 * ai.sum() / whole.sum() : 0.0,
              played ? static_cast<double>(thinks) / static_cast<double>(played) : 0.0,
              played ? 1000.0 * static_cast<double>(denials) / static_cast<double>(played) : 0.0, builds,
              game.entityCount());
  // The site finders' work over the run: calls and the candidate sites each call examined.
  const ai::SiteFinderTally& sites = ai::siteFinderTally();
  std::printf("  site finders:");
  for (std::size_t k = 0; k < ai::SITE_FINDER_KIND_COUNT; ++k) {
    if (sites.calls[k] == 0) continue;
    std::printf(" %s %llu calls, %.0f candidates/call;",
                std::string(ai::siteFinderName(static_cast<ai::SiteFinderKind>(k))).c_str(),
                static_cast<unsigned long long>(sites.calls[k]),
                static_cast<double>(sites.candidates[k]) / static_cast<double>(sites.calls[k]));
  }
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  long ticks = 12000;
  int players = 2;
  std::string only, mapFile;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--ticks")) ticks = std::atol(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--only")) only = argv[i + 1];
    else if (!std::strcmp(argv[i], "--map")) mapFile = argv[i + 1];
    else if (!std::strcmp(argv[i], "--players")) players = std::atoi(argv[i + 1]);
  }
  if (!mapFile.empty()) {
    Run r{0, std::clamp(players, 1, 8), "", mapFile};
    std::string error;
    if (!tools::readMapFile(mapFile, r.mapText, error)) {
      std::fprintf(stderr, "ai_bench: %s\n", error.c_str());
      return 1;
    }
    runOne(r, ticks);
    return 0;
  }
  for (int side : {128, 256})
    for (int n : {2, 4, 8}) {
      if (!only.empty() && only != std::to_string(side) + "/" + std::to_string(n)) continue;
      runOne(Run{side, n, "", std::to_string(side) + "x" + std::to_string(side) + " open"}, ticks);
    }
  return 0;
}
