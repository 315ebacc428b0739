// The command card answers what the requests themselves would decide: a train button is ready
// exactly when the request queues the unit, and a refused one names the check that failed.
#include <gtest/gtest.h>

#include "sim/core/components.h"
#include "sim/match/command_card.h"
#include "sim/match/game.h"

namespace korvath::sim {
namespace {

// Both seats play dwarves, so one set of type ids finds the entities of either player. The fixed
// map and seed give each test the same starting match.
MatchConfig twoDwarfSeats() {
  TileMap map(64, 64);
  MatchConfig c;
  c.customMapData = serializeMap(map, Json::object(), MapContent{}, {{12, 12}, {51, 51}}, MapExtras{});
  c.slots.push_back({0, "human", "dwarf", 0});
  c.slots.push_back({1, "ai", "dwarf", 1});
  c.mapSeed = 5;
  return c;
}

// Looks for the type as a unit first and as a building second, so the same call finds a miner or a
// hall. Entities without an Owner are skipped, and the result is null when the player has nothing
// of that type.
Entity* firstOf(Game& game, int player, std::string_view type) {
  for (Entity* e : game.world().getEntitiesWith({ComponentType::Position})) {
    const auto* o = e->get<Owner>();
    if (!o || o->playerId != player) continue;
    if (const auto* u = e->get<UnitType>(); u && u->unitTypeId == type) return e;
    if (const auto* b = e->get<Building>(); b && b->buildingType == type) return e;
  }
  return nullptr;
}

// A missing id yields a shared null value instead of a failure, which lets a test assert absence
// with is_object(). The result otherwise refers into the list, so the card must stay in a named
// variable while the entry is used.
const nlohmann::json& entry(const nlohmann::json& list, std::string_view id) {
  for (const auto& e : list)
    if (e["id"] == id) return e;
  static const nlohmann::json none;
  return none;
}

// Each Fixture is a fresh match, so stock or queue changes in one case cannot reach the next. The
// entities exist only after init(), and either pointer may be null, hence the assertions in the
// tests.
struct Fixture {
  Game game{twoDwarfSeats()};
  Entity* hall = nullptr;
  Entity* miner = nullptr;
  Fixture() {
    game.init();
    hall = firstOf(game, 0, "dwarf_town_hall");
    miner = firstOf(game, 0, "dwarf_miner");
  }
  Player& me() { return *game.getPlayer(0); }
};

TEST(CommandCardTest, ATrainButtonIsReadyExactlyWhenTheRequestQueuesTheUnit) {
  struct Case {
    const char* what;
    ResourceCost stock;
    int roomLeft;
    bool ok;
    const char* reason;
    const char* shortOf;
  };
  const Case cases[] = {
      {"enough of everything", {400, 200, 100, 0}, 5, true, "", ""},
      {"gold short", {10, 200, 100, 0}, 5, false, "cannot-afford", "gold"},
      {"no room", {400, 200, 100, 0}, 0, false, "population", ""},
  };
  for (const Case& c : cases) {
    Fixture f;
    ASSERT_NE(f.hall, nullptr);
    f.me().resources = c.stock;
    // Room is set relative to the population already in use, so the case does not depend on how
    // many units a match starts with. With 0 left the cap equals the current population.
    f.me().maxPopulation = f.me().population + c.roomLeft;
    const nlohmann::json card = commandCard(f.game, 0, {f.hall->id()});
    EXPECT_EQ(card["kind"], "building") << c.what;
    const nlohmann::json& miner = entry(card["train"], "dwarf_miner");
    ASSERT_TRUE(miner.is_object()) << c.what;
    EXPECT_EQ(miner["ok"], c.ok) << c.what;
    EXPECT_EQ(miner["cost"]["gold"], 50) << c.what;
    // The entry is a const json, where operator[] on an absent key is undefined behaviour. The
    // optional reason and short keys are therefore read only in cases that expect them.
    if (!c.ok) EXPECT_EQ(miner["reason"], c.reason) << c.what;
    if (*c.shortOf) EXPECT_EQ(miner["short"], c.shortOf) << c.what;

    Command train;
    train.type = CommandType::TRAIN;
    train.playerId = 0;
    train.buildingEntityId = f.hall->id();
    train.unitTypeId = "dwarf_miner";
    const auto* q = f.hall->get<ProductionQueue>();
    const std::size_t before = q ? q->queue.size() : 0;
    f.game.commandSystem().issueCommandAs(train);
    // The component is fetched again after the command, and a hall without a queue counts as
    // length 0 on both sides of the comparison.
    q = f.hall->get<ProductionQueue>();
    EXPECT_EQ((q ? q->queue.size() : 0) > before, c.ok) << c.what;
  }
}

TEST(CommandCardTest, RefusedUpgradesAndBuildsNameWhatIsMissing) {
  Fixture f;
  const nlohmann::json hall = commandCard(f.game, 0, {f.hall->id()});
  const nlohmann::json& stronghold = entry(hall["upgrade"], "dwarf_stronghold");
  EXPECT_EQ(stronghold["ok"], false);
  EXPECT_EQ(stronghold["reason"], "requirements-not-met");
  EXPECT_EQ(stronghold["missing"], nlohmann::json::array({"Hall of Arms"}));

  ASSERT_NE(f.miner, nullptr);
  // This stock separates the two price answers: a farm at 80 gold and 40 lumber lacks both and
  // reports "resources", while the torch lacks only lumber and names it. The stable must report
  // its requirements even with so little in stock.
  f.me().resources = {60, 10, 0, 0};
  const nlohmann::json worker = commandCard(f.game, 0, {f.miner->id()});
  EXPECT_EQ(worker["kind"], "units");
  for (const char* order : {"move", "stop", "hold_position", "patrol", "gather", "repair", "build_basic", "build_advanced"})
    EXPECT_NE(std::find(worker["orders"].begin(), worker["orders"].end(), order), worker["orders"].end()) << order;
  struct Row {
    const char* id;
    const char* tier;
    bool ok;
    const char* reason;
    nlohmann::json detail;  // "short" for cannot-afford, "missing" for requirements
  };
  const Row rows[] = {
      {"dwarf_farm", "basic", false, "cannot-afford", "resources"},  // 80 gold, 40 lumber: both short
      {"dwarf_torch", "basic", false, "cannot-afford", "lumber"},
      {"dwarf_barracks", "basic", false, "cannot-afford", "resources"},
      {"dwarf_stable", "advanced", false, "requirements-not-met", nlohmann::json::array({"Stronghold", "Forge"})},
  };
  for (const Row& r : rows) {
    const nlohmann::json& e = entry(worker["build"], r.id);
    ASSERT_TRUE(e.is_object()) << r.id;
    EXPECT_EQ(e["tier"], r.tier) << r.id;
    EXPECT_EQ(e["ok"], r.ok) << r.id;
    EXPECT_EQ(e["reason"], r.reason) << r.id;
    EXPECT_EQ(e[std::string(r.reason) == "cannot-afford" ? "short" : "missing"], r.detail) << r.id;
  }
  // Upgrade targets are not raised from the ground.
  EXPECT_FALSE(entry(worker["build"], "dwarf_stronghold").is_object());
}

TEST(CommandCardTest, TheOpponentsEntitiesGiveNoCardAndTheQueueShowsItsProgress) {
  Fixture f;
  Entity* theirs = firstOf(f.game, 1, "dwarf_town_hall");
  ASSERT_NE(theirs, nullptr);
  EXPECT_EQ(commandCard(f.game, 0, {theirs->id()})["kind"], "none");
  EXPECT_EQ(commandCard(f.game, 0, {999999})["kind"], "none");

  Command train;
  train.type = CommandType::TRAIN;
  train.playerId = 0;
  train.buildingEntityId = f.hall->id();
  train.unitTypeId = "dwarf_miner";
  f.game.commandSystem().issueCommandAs(train);
  // The tolerance of 0.01 below is 0.4 seconds of a 40 second job, or eight of these steps, so a
  // small offset in when the queue starts counting does not fail the test.
  for (int i = 0; i < 20 * 10; ++i) f.game.update(0.05);  // 10 of the miner's 40 seconds
  const nlohmann::json d = entityDetails(f.game, f.hall->id());
  EXPECT_EQ(d["name"], "Mountain Hold");
  ASSERT_EQ(d["queue"].size(), 1u);
  EXPECT_EQ(d["queue"][0]["kind"], "unit");
  EXPECT_EQ(d["queue"][0]["name"], "Miner");
  EXPECT_NEAR(d["queue"][0]["progress"].get<double>(), 0.25, 0.01);
  EXPECT_TRUE(entityDetails(f.game, 999999).is_null());
  const std::optional<EntityId> hero = f.game.spawnHero("borin", 20, 20, 0);
  ASSERT_TRUE(hero.has_value());
  const nlohmann::json h = entityDetails(f.game, *hero);
  EXPECT_EQ(h["role"], "hero");
  EXPECT_EQ(h["level"], 1);
  EXPECT_GT(h["xpToNextLevel"].get<double>(), 0);
  for (const auto& [id, name] : std::vector<std::pair<std::string, std::string>>{
           {"dwarf_farm", "Mushroom Farm"}, {"dwarf_miner", "Miner"}, {"not_a_thing", "not_a_thing"}})
    EXPECT_EQ(displayName(id), name) << id;
}

}  // namespace
}  // namespace korvath::sim
