/*
 * Drives the adapter the way a computer player does: each adapter test emits "ai-command-..."
 * events on the bus of a fresh world, then looks at the units, foundations, resources and error
 * events that result. AdapterWorld supplies that world, with the adapter attached and the order
 * lane open before the first event. Tests that cover several cases walk a table and build a new
 * world per row, so no budget, ledger or recorded event leaks between cases. The last test needs
 * no world and feeds AIErrorTracker records directly.
 */
#include "ai/ai_order_adapter.h"

#include <gtest/gtest.h>

#include "rules/building_defs.h"
#include "sim/nav/nav_world.h"
#include "sim/systems/commands/command_test_world.h"

namespace korvath::ai {
namespace {

using sim::cmdtest::CommandWorld;
using Json = nlohmann::json;

constexpr int AI = 2;  // the computer player: goblins of team 1

// A 32 x 32 meadow split by a rock wall at x = 20 (the east strip is another landmass).
std::vector<std::string> splitMeadow() {
  std::vector<std::string> rows(32, std::string(32, '.'));
  // Rows are indexed by y and characters by x, so this closes column 20 from top to bottom and
  // leaves no way round the wall.
  for (auto& r : rows) r[20] = '#';
  return rows;
}

// A command world with the adapter wired to it. Both callbacks capture this, so an instance has to
// stay where it was built; the tests create it as a local and never copy it. The base is
// constructed before the adapter member, so sim is ready when the adapter receives it.
struct AdapterWorld : CommandWorld {
  explicit AdapterWorld(const std::vector<std::string>& rows = splitMeadow())
      : CommandWorld(rows),
        adapter(
            sim,
            [this](std::string_view type, int x, int y, int owner) -> std::optional<sim::EntityId> {
              // Passing false leaves the building unfinished, which is what foundationsOf counts
              // as a placed foundation.
              return building(type, owner, x, y, false).id();
            },
            [this](const sim::Command& c) { commands.issueCommandAs(c); }) {
    // Attaching and registering come before any order: the ownership test shows that an issuer not
    // registered as a computer player gets nothing done.
    adapter.attach(mctx.eventBus());
    adapter.addComputerPlayer(AI);
    // Plenty of gold, lumber and stone but no oil, set after construction so that tests read their
    // starting balance from here.
    players[AI].resources = {2000, 2000, 2000, 0};
    openOrderLane();
  }
  void openOrderLane() { sim::getPathBudget(navWorld).beginLane(sim::PathLane::ORDER, 0); }
  void spendOrderLane() {
    // Takes from the lane until tryConsume refuses, so the next order that needs a path finds the
    // budget empty whatever its size is.
    while (sim::getPathBudget(navWorld).tryConsume(sim::PathLane::ORDER)) {
    }
  }
  // Finished buildings are left out, so a barracks put down complete to block a site does not pass
  // for a foundation.
  int foundationsOf(int owner) {
    int n = 0;
    for (const sim::Entity* e : world.cached<sim::Building>())
      if (e->get<sim::Owner>()->playerId == owner && !e->get<sim::Building>()->isComplete) ++n;
    return n;
  }
  // The brain pays the full definition cost before it sends a build order.
  void orderBuild(const std::string& type, int x, int y, const char* event = "ai-command-build") {
    const rules::BuildingDef* def = rules::getBuildingDef(type);
    players[AI].spend({double(def->cost.gold), double(def->cost.lumber), double(def->cost.stone), double(def->cost.oil)});
    // The event name is a parameter so that the same payment and payload serve the land order and
    // "ai-command-naval-build".
    mctx.eventBus().emit(event, {{"buildingTypeId", type}, {"gridX", x}, {"gridY", y}, {"playerId", AI}});
  }
  AIOrderAdapter adapter;
};

// True while no order has left a trace on the unit: no path, no attack target of either kind, and
// an idle gathering state where it has a Gatherer. Checking the movement state alone could miss an
// order that only set a target. The unit must have a Movement component.
bool untouched(const sim::Entity& u) {
  const auto* mv = u.get<sim::Movement>();
  const auto* g = u.get<sim::Gatherer>();
  return mv->state == "idle" && mv->path.empty() && !mv->attackMoveTarget && !mv->attackTargetId &&
         (!g || g->state == "idle");
}

// Crosses four ownership cases with four order events, sixteen worlds in all. The first row is the
// control: without it, an adapter that ignored every order would pass. In the last row player 0
// orders its own worker, but only AI was registered, so that is refused too.
TEST(AIOrderAdapterTest, OrdersNamingAnotherPlayersEntitiesMoveNothing) {
  const struct {
    const char* name;
    int issuer;      // the order's playerId
    int unitOwner;   // whose worker it names
    bool moves;      // the control case: the computer player's own worker
  } owners[] = {{"own worker", AI, AI, true},
                {"an enemy's worker", AI, 0, false},
                {"a foreign team's worker", AI, 1, false},
                {"own worker, but the issuer is not a computer player", 0, 0, false}};
  const struct {
    const char* event;
    Json payload;  // entityId and playerId are filled in
  } orders[] = {{"ai-command-move", {{"targetX", 10}, {"targetY", 12}}},
                {"ai-command-attack-move", {{"targetX", 10}, {"targetY", 12}}},
                {"ai-command-gather", {{"targetX", 3}, {"targetY", 3}}},
                {"ai-command-issue", nullptr}};
  for (const auto& o : owners)
    for (const auto& order : orders) {
      AdapterWorld w;
      // Gives the gather order at (3, 3) something to gather; without it the control row would
      // have no resource at its target.
      w.map.setTile(3, 3, sim::Terrain::GOLD);
      const std::string worker = w.players[o.unitOwner].race == "dwarf" ? "dwarf_miner" : "goblin_peon";
      sim::Entity& u = w.unit(worker, o.unitOwner, 8, 8);
      Json p = order.payload;
      // The issue event wraps a whole command with a list of entity ids, so its payload is built
      // here, once the unit's id is known; the table holds null for it.
      if (std::string(order.event) == "ai-command-issue")
        p = {{"command", {{"type", "move"}, {"playerId", o.issuer}, {"entityIds", {u.id()}}, {"targetX", 10}, {"targetY", 12}}}};
      else
        p.update({{"entityId", u.id()}, {"playerId", o.issuer}});
      w.mctx.eventBus().emit(order.event, p);
      // The two sides are both "did it move", so one line covers the control and the refusals.
      EXPECT_EQ(!untouched(u), o.moves) << o.name << ": " << order.event;
      // A refusal over ownership is silent: no error event goes back to the issuer.
      EXPECT_TRUE(w.eventsNamed("ai-command-error").empty()) << o.name << ": " << order.event;
    }
}

// The hall is player 0's while both orders come from AI. Refusal is seen by absence: neither order
// may lead to a "request-train" or "game-command" event.
TEST(AIOrderAdapterTest, ABuildingOfAnotherPlayerIsNoTargetForAnAspectOrAnIssuedCommand) {
  AdapterWorld w;
  sim::Entity& hall = w.building("dwarf_town_hall", 0, 2, 2);
  w.mctx.eventBus().emit("ai-command-issue",
                         {{"command", {{"type", "train"}, {"playerId", AI}, {"unitTypeId", "dwarf_miner"},
                                       {"buildingEntityId", hall.id()}}}});
  w.mctx.eventBus().emit("ai-command-set-aspect", {{"buildingEntityId", hall.id()}, {"slot", "major"},
                                                   {"aspect", "sun"}, {"polarity", "blessing"}, {"playerId", AI}});
  EXPECT_TRUE(w.eventsNamed("request-train").empty());
  EXPECT_TRUE(w.eventsNamed("game-command").empty());
}

// Sets the two kinds of order side by side under an empty budget. A unit order can be dropped at
// no cost, but a build has already been paid for, so it must still go through.
TEST(AIOrderAdapterTest, ASpentOrderLaneDropsUnitOrdersSilentlyButNeverAPaidBuild) {
  AdapterWorld w;
  sim::Entity& walker = w.unit("goblin_peon", AI, 4, 4);
  w.unit("goblin_peon", AI, 6, 6);
  w.spendOrderLane();
  w.mctx.eventBus().emit("ai-command-move", {{"entityId", walker.id()}, {"targetX", 12}, {"targetY", 12}, {"playerId", AI}});
  EXPECT_TRUE(untouched(walker));
  // Read before orderBuild pays, so the comparison below covers both the payment and whatever the
  // adapter gives back.
  const sim::ResourceCost before = w.players[AI].resources;
  w.orderBuild("goblin_farm", 10, 10);
  EXPECT_EQ(w.foundationsOf(AI), 1);
  const rules::BuildingDef* farm = rules::getBuildingDef("goblin_farm");
  // The player may not owe the plain definition cost that orderBuild paid. What must be gone in
  // the end is the amount getBuildingCost gives for this player.
  const sim::ResourceCost price = w.players[AI].getBuildingCost(
      {double(farm->cost.gold), double(farm->cost.lumber), double(farm->cost.stone), double(farm->cost.oil)});
  EXPECT_EQ(w.players[AI].resources.gold, before.gold - price.gold);
  EXPECT_EQ(w.players[AI].resources.lumber, before.lumber - price.lumber);
  EXPECT_TRUE(w.eventsNamed("ai-command-error").empty());
}

// Each row sends one paid order and checks the foundation count, the balance and the error event.
// Three outcomes are told apart by reason: null for a placed foundation, an empty text for a
// refund without an error, and any other text for a refund with exactly one error carrying it. The
// landmass row aims at x = 25, beyond the wall at x = 20, while the peon stands at x = 4.
TEST(AIOrderAdapterTest, EveryFailedBuildRefundsWhatWasPaidAndSaysWhy) {
  const struct {
    const char* name;
    const char* type;
    const char* event;
    int x, y;
    bool worker;        // a free goblin peon at (4, 4)
    bool blockSite;     // a building already stands on the site
    const char* reason; // "" for no error; null when the foundation is placed
    int foundations;
  } cases[] = {
      {"placed", "goblin_farm", "ai-command-build", 10, 10, true, false, nullptr, 1},
      {"a naval-only type on the land order", "goblin_oil_rig", "ai-command-build", 10, 10, true, false, "", 0},
      {"requirements not complete", "goblin_blacksmith", "ai-command-build", 10, 10, true, false, "requirements-not-met", 0},
      {"no worker", "goblin_farm", "ai-command-build", 10, 10, false, false, "no-worker-available", 0},
      {"the site is taken", "goblin_farm", "ai-command-build", 10, 10, true, true, "no-clear-area", 0},
      {"another landmass", "goblin_farm", "ai-command-build", 25, 10, true, false, "no-clear-area", 0},
      {"a naval build before its refinery", "goblin_oil_rig", "ai-command-naval-build", 10, 10, true, false, "requirements-not-met", 0},
  };
  for (const auto& c : cases) {
    AdapterWorld w;
    if (c.worker) w.unit("goblin_peon", AI, 4, 4);
    // Built complete, so it takes the site without adding to foundationsOf, which must still be 0
    // for this row.
    if (c.blockSite) w.building("goblin_barracks", AI, c.x, c.y, true);
    const sim::ResourceCost before = w.players[AI].resources;
    w.orderBuild(c.type, c.x, c.y, c.event);
    EXPECT_EQ(w.foundationsOf(AI), c.foundations) << c.name;
    const auto errors = w.eventsNamed("ai-command-error");
    const auto& ledger = w.adapter.ledgers();
    // The null check has to come first, because the std::string made from c.reason further down
    // must not be given a null pointer.
    if (!c.reason) {
      EXPECT_TRUE(errors.empty()) << c.name;
      continue;
    }
    // Paid minus refunded is what the foundations cost: nothing here.
    EXPECT_EQ(w.players[AI].resources, before) << c.name;
    // A failed order still leaves its one ledger entry, even after the money has been returned in
    // full.
    ASSERT_EQ(ledger.size(), 1u) << c.name;
    if (std::string(c.reason).empty()) {
      EXPECT_TRUE(errors.empty()) << c.name;
      continue;
    }
    // An assert rather than an expect, since the lines below index errors[0].
    ASSERT_EQ(errors.size(), 1u) << c.name;
    EXPECT_EQ(errors[0]["reason"], c.reason) << c.name;
    EXPECT_EQ(errors[0]["playerId"], AI) << c.name;
    EXPECT_EQ(errors[0]["context"]["buildingTypeId"], c.type) << c.name;
  }
}

// Both targets lie beyond the rock wall, so the peon can reach neither, yet one error is expected:
// the move's. The gather order adds none here.
TEST(AIOrderAdapterTest, AMoveWithoutAPathIsReportedToItsIssuer) {
  AdapterWorld w;
  sim::Entity& u = w.unit("goblin_peon", AI, 4, 4);
  w.mctx.eventBus().emit("ai-command-move", {{"entityId", u.id()}, {"targetX", 26}, {"targetY", 5}, {"playerId", AI}});
  w.mctx.eventBus().emit("ai-command-gather", {{"entityId", u.id()}, {"targetX", 26}, {"targetY", 5}, {"playerId", AI}});
  const auto errors = w.eventsNamed("ai-command-error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0]["commandType"], "move");
  EXPECT_EQ(errors[0]["reason"], "no-path");
  EXPECT_EQ(errors[0]["suggestions"][0]["action"], "try-alternative-location");
}

// A lake along the west edge (x 0..14) and a pond of its own (x 22..29, y 1..8) in a meadow.
std::vector<std::string> lakeAndPond() {
  std::vector<std::string> rows(32, std::string(32, '.'));
  for (auto& r : rows) r.replace(0, 15, std::string(15, '~'));
  for (int y = 1; y <= 8; ++y) rows[y].replace(22, 8, std::string(8, '~'));
  return rows;
}

// The refusals differ in how they are reported: a foreign tanker, an enemy's rig and a dry rig are
// passed over in silence, while a rig in another water yields a "no-path" error. The rig is placed
// at (6, 20) in the lake, or at (25, 4) in the pond; the tanker starts at (4, 4) in the lake.
TEST(AIOrderAdapterTest, GatherOilSendsOnlyOwnTankersToRigsOfTheirSideThatTheyCanReach) {
  const struct {
    const char* name;
    int tankerOwner, rigOwner;
    bool pond;      // the rig stands in the pond, which the lake's tankers cannot reach
    bool depleted;  // the rig has no oil left
    bool moves;
    const char* error;  // the error's commandType, or null
  } cases[] = {
      {"own tanker, own rig", AI, AI, false, false, true, nullptr},
      {"another player's tanker", 0, AI, false, false, false, nullptr},
      {"an enemy's rig", AI, 0, false, false, false, nullptr},
      {"a dry rig", AI, AI, false, true, false, nullptr},
      {"a rig in another water", AI, AI, true, false, false, "gather-oil"},
  };
  for (const auto& c : cases) {
    AdapterWorld w(lakeAndPond());
    const char* tankerType = c.tankerOwner == 0 ? "dwarf_steam_tanker" : "goblin_sludge_barge";
    sim::Entity& tanker = w.unit(tankerType, c.tankerOwner, 4, 4);
    const std::string rigType = c.rigOwner == 0 ? "dwarf_oil_rig" : "goblin_oil_rig";
    sim::Entity& rig = w.building(rigType, c.rigOwner, c.pond ? 25 : 6, c.pond ? 4 : 20);
    // The reserve is set by hand, and 0 is what makes the rig a dry one.
    rig.add<sim::OilRig>(c.depleted ? 0 : 10000);
    // As placed in a match: ships cannot sail through it (the tanker comes from its north-west,
    // where the nearest tile beside the rig would put a two-tile hull over it).
    w.nav.blockBuildingFootprint(c.pond ? 25 : 6, c.pond ? 4 : 20, 2, 2, w.map);
    w.mctx.eventBus().emit("ai-command-gather-oil", {{"tankerId", tanker.id()}, {"rigEntityId", rig.id()}, {"playerId", AI}});
    // A tanker with nowhere to sail keeps still (the gathering rules then make it idle).
    if (c.error)
      EXPECT_EQ(tanker.get<sim::Movement>()->state, "idle") << c.name;
    else
      EXPECT_EQ(!untouched(tanker), c.moves) << c.name;
    // Only the first row gets here. It checks that the tanker is bound to this very rig and under
    // way, not merely disturbed.
    if (c.moves) {
      EXPECT_EQ(tanker.get<sim::Gatherer>()->state, "moving_to_resource") << c.name;
      EXPECT_EQ(tanker.get<sim::Gatherer>()->targetEntityId, rig.id()) << c.name;
      EXPECT_EQ(tanker.get<sim::Movement>()->state, "moving") << c.name;
    }
    const auto errors = w.eventsNamed("ai-command-error");
    ASSERT_EQ(errors.size(), c.error ? 1u : 0u) << c.name;
    if (c.error) {
      EXPECT_EQ(errors[0]["commandType"], c.error) << c.name;
      EXPECT_EQ(errors[0]["reason"], "no-path") << c.name;
      EXPECT_EQ(errors[0]["context"]["rigEntityId"], rig.id()) << c.name;
    }
  }
}

// Follows one tracker through its life: three failures at think count 10, the lessons drawn from
// them, the summary text, an overflow of the error list, and the final clearing.
TEST(AIErrorTrackerTest, LearnsFromGatherAndBuildFailuresAndSummarisesTheLastFive) {
  AIErrorTracker t;
  t.record({AI, "gather", "no-path", "Worker 7 cannot path to gold at (3,4)", Json{{"targetX", 3}, {"targetY", 4}},
            {{"blacklist-resource"}, {"try-alternative-resource"}}},
           ThinkCount(10));
  t.record({AI, "build", "no-clear-area", "Cannot place goblin_farm at (1,1)", Json{{"buildingTypeId", "goblin_farm"}},
            {{"try-alternative-location"}}},
           ThinkCount(10));
  t.record({AI, "build", "no-worker-available", "No worker available to build goblin_barracks",
            Json{{"buildingTypeId", "goblin_barracks"}}, {}},
           ThinkCount(10));
  EXPECT_TRUE(t.isBlacklisted(3, 4));
  // The coordinates swapped, to catch a mix-up of x and y in the blacklist key.
  EXPECT_FALSE(t.isBlacklisted(4, 3));
  // The farm failed at count 10 and is held back for 400 counts: still cooling at 409, free at
  // 410. The barracks failed for want of a worker, which says nothing against the building, so it
  // gets no cooldown. The town hall never failed.
  const struct {
    const char* type;
    std::int64_t now;
    bool cooling;
  } cooldowns[] = {{"goblin_farm", 10, true},      {"goblin_farm", 409, true},     {"goblin_farm", 410, false},
                   {"goblin_barracks", 11, false}, {"goblin_town_hall", 11, false}};
  for (const auto& c : cooldowns) EXPECT_EQ(t.isBuildOnCooldown(c.type, ThinkCount(c.now)), c.cooling) << c.type << c.now;
  // The command type is printed in capitals and hyphens in suggestions become spaces. The third
  // error has no suggestions, so its line ends without brackets.
  EXPECT_EQ(t.summary(),
            "Previous command errors:\n"
            "- GATHER failed: Worker 7 cannot path to gold at (3,4) (suggestions: blacklist resource, try alternative resource)\n"
            "- BUILD failed: Cannot place goblin_farm at (1,1) (suggestions: try alternative location)\n"
            "- BUILD failed: No worker available to build goblin_barracks");
  // Thirty more errors push the list to its limit. The summary then shows the five newest, m25 to
  // m29, oldest first.
  for (int i = 0; i < 30; ++i) t.record({AI, "move", "no-path", "m" + std::to_string(i), {}, {}}, ThinkCount(20));
  EXPECT_EQ(t.recentErrors().size(), MAX_RECENT_ERRORS);
  EXPECT_EQ(t.summary(), "Previous command errors:\n- MOVE failed: m25\n- MOVE failed: m26\n- MOVE failed: m27\n"
                         "- MOVE failed: m28\n- MOVE failed: m29");
  t.clearBlacklistAndErrorsOlderThan(ThinkCount(2500), ThinkCount(2400));
  EXPECT_FALSE(t.isBlacklisted(3, 4));
  // With no errors the heading is left out too, so the text is empty.
  EXPECT_TRUE(AIErrorTracker().summary().empty());
}

}  // namespace
}  // namespace korvath::ai
