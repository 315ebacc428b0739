// The AI trace of a headless match: what a computer player decides, and nothing of the orders it
// gives single units.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ai_match.h"
#include "map_file.h"

namespace korvath::tools {
namespace {

TEST(AITrace, CarriesTheDecisionsAndLeavesOutUnitOrders) {
  AiMatchSetup setup;
  std::string error;
  ASSERT_TRUE(readMapFile(std::string(KORVATH_CLASSIC_MAPS) + "/greenfold.json", setup.mapText, error)) << error;
  ASSERT_TRUE(parseSeats("human,goblin", "hard", "human", setup.seats, error)) << error;
  std::vector<sim::Json> lines;
  AiMatch match(setup, [&](const sim::Json& line) { lines.push_back(line); });
  std::set<std::string> seen;
  match.game().context().eventBus().on("ai-command-gather", [&](const sim::EventPayload&) { seen.insert("gather"); });
  match.run(2500);
  ASSERT_FALSE(lines.empty());
  // The personality comes first, from the match's assembly (tick 0).
  EXPECT_EQ(lines.front()["event"], "ai-personality-selected");
  EXPECT_EQ(lines.front()["tick"], 0);
  std::int64_t lastTick = 0;
  std::set<std::string> events;
  for (const sim::Json& line : lines) {
    ASSERT_EQ(line.size(), 3u);
    EXPECT_GE(line["tick"].get<std::int64_t>(), lastTick);
    lastTick = line["tick"].get<std::int64_t>();
    const std::string event = line["event"];
    events.insert(event);
    EXPECT_TRUE(isAiTraceEvent(event)) << event;
    if (event == "ai-command-build") {
      EXPECT_TRUE(line["payload"]["buildingTypeId"].is_string());
      EXPECT_TRUE(line["payload"]["gridX"].is_number_integer() && line["payload"]["gridY"].is_number_integer());
    }
  }
  EXPECT_TRUE(events.count("ai-command-build") && events.count("ai-state-change")) << "a trace without decisions";
  // Gather orders were given, and none of them is in the trace.
  EXPECT_TRUE(seen.count("gather"));
  EXPECT_FALSE(events.count("ai-command-gather"));
  for (const char* name : {"ai-command-move", "ai-command-attack-move", "ai-command-gather", "entity-died"})
    EXPECT_FALSE(isAiTraceEvent(name)) << name;
  for (const char* name : {"ai-command-error", "ai-goal-generated", "ai-phase-shift", "player-eliminated", "game-over"})
    EXPECT_TRUE(isAiTraceEvent(name)) << name;
}

}  // namespace
}  // namespace korvath::tools
