/*
 * Checks trade routes and the marking of unseen attackers, each in a small world of its own.
 * TradeWorld issues the route command and lets movement and trading run until gold arrives.
 * RevealWorld skips combat: it puts the attack event on the bus itself, ticks once and then looks
 * for the flare entity that should appear.
 */
#include "sim/systems/gather/trade_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/systems/commands/command_test_world.h"
#include "sim/systems/gather/attacker_reveal_system.h"
#include "sim/systems/movement/movement_system.h"

namespace korvath::sim {
namespace {

using cmdtest::CommandWorld;

// Two marketplaces whose centres lie 30 tiles apart in x and 40 in y, and a trade cart by the first.
struct TradeWorld : CommandWorld {
  TradeWorld() : CommandWorld(cmdtest::openRows(50, 50)) {
    world.emplaceSystem<MovementSystem>(1, sim);
    world.emplaceSystem<TradeSystem>(2.8, sim);
    // With 30 tiles in x and 40 in y the centres are 50 tiles apart in a straight line. The trip
    // gold expected below depends on this layout, so moving a market changes it.
    a = building("dwarf_marketplace", 0, 2, 2).id();
    b = building("dwarf_marketplace", 0, 32, 42).id();
    cart = unit("dwarf_trade_cart", 0, 6, 3).id();
  }
  void assign() {
    Command c = command(CommandType::ASSIGN_TRADE_ROUTE, 0);
    c.unitId = cart;
    c.sourceEntityId = a;
    c.destinationEntityId = b;
    commands.executeCommand(c);
  }
  EntityId a = 0, b = 0, cart = 0;
};

// With 87 gold per trip, 0.6 gives 52.2 and pays 52, 0.8 gives 69.6 and pays 69, and the full
// fraction pays 87.
TEST(TradeSystem, ALoadPaysTheTripGoldTimesTheKeepFraction) {
  struct Case {
    const char* toll;
    double pay;
  };
  for (const Case c : {Case{"", 52}, Case{"dwarf_market_toll_1", 69}, Case{"dwarf_market_toll_2", 87}}) {
    TradeWorld w;
    if (*c.toll) w.players[0].upgrades.insert(c.toll);
    w.assign();
    const auto* t = w.world.getEntity(w.cart)->get<Trader>();
    ASSERT_EQ(t->goldPerTrip, 87);
    int ticks = 0;
    // Stops at the first payment, so the sum compared below is that of a single load. The limit of
    // 3000 ticks ends the loop if the cart never arrives.
    while (ticks < 3000 && w.players[0].resources.gold == 400) {
      w.world.update(0.05);
      ++ticks;
    }
    EXPECT_EQ(w.players[0].resources.gold, 400 + c.pay) << c.toll;
    // Paid at the far end, after 40 ticks of loading; now heading back.
    EXPECT_EQ(t->state, "moving_to_source");
    EXPECT_GT(ticks, TRADE_LOAD_TICKS);
  }
}

// One tick after the market is removed the cart must be idle with its whole route cleared,
// including the end that still stands and the trip gold.
TEST(TradeSystem, ARouteEndsWhenAnEndIsGone) {
  TradeWorld w;
  w.assign();
  w.world.update(0.05);
  w.world.destroyEntity(w.b);
  w.world.update(0.05);
  const auto* t = w.world.getEntity(w.cart)->get<Trader>();
  EXPECT_EQ(t->state, "idle");
  EXPECT_FALSE(t->sourceEntityId);
  EXPECT_EQ(t->goldPerTrip, 0);
}

// Player 0 (human) attacked by player 2's unit far from anything player 0 sees.
struct RevealWorld : CommandWorld {
  RevealWorld() : CommandWorld(cmdtest::openRows(40, 40)) {
    reveal = &world.emplaceSystem<AttackerRevealSystem>(6.05, sim);
    // The victim at (5, 5) sees 4 tiles, while the attacker at (20, 20) is about 21 tiles away.
    // The case with a sight radius of 30 therefore brings the attacker into view without moving
    // anyone.
    victim = unit("dwarf_ironguard", 0, 5, 5).id();
    world.getEntity(victim)->add<FogRevealer>(4);
    attacker = unit("goblin_brawler", 2, 20, 20).id();
  }
  void attacked() {
    mctx.eventBus().emit(
        "entity-attacked",
        {{"targetEntityId", victim}, {"attackerEntityId", attacker}, {"targetPlayerId", 0}, {"attackerPlayerId", 2}});
  }
  // Flares are told apart from units that carry Revealed themselves by their lack of Health.
  std::vector<Entity*> flares() {
    std::vector<Entity*> out;
    for (Entity* e : world.cached<Revealed>())
      if (!e->has<Health>()) out.push_back(e);
    return out;
  }
  AttackerRevealSystem* reveal = nullptr;
  EntityId victim = 0, attacker = 0;
};

TEST(AttackerRevealSystem, AFlareMarksAnUnseenAttackerOfAHumanPlayer) {
  struct Case {
    const char* name;
    void (*setup)(RevealWorld&);
    std::size_t flares;
  };
  const Case cases[] = {
      {"unseen attacker", [](RevealWorld&) {}, 1},
      {"computer player", [](RevealWorld& w) { w.players[0].isAI = true; }, 0},
      {"attacker in sight", [](RevealWorld& w) { w.world.getEntity(w.victim)->get<FogRevealer>()->sightRadius = 30; },
       0},
      {"own side", [](RevealWorld& w) { w.world.getEntity(w.attacker)->get<Owner>()->playerId = 0; }, 0},
  };
  for (const Case& c : cases) {
    RevealWorld w;
    c.setup(w);
    // The event only queues the attack, so nothing may appear before the update. The setup has to
    // come first, since the sides and sight ranges it changes decide the result.
    w.attacked();
    EXPECT_TRUE(w.flares().empty()) << c.name << ": handled on the next tick";
    w.world.update(0.05);
    const auto flares = w.flares();
    ASSERT_EQ(flares.size(), c.flares) << c.name;
    if (flares.empty()) continue;
    const Entity& f = *flares.front();
    EXPECT_EQ(f.get<Position>()->gridX, 20);
    EXPECT_EQ(f.get<Position>()->gridY, 20);
    // The flare stands on the attacker's tile but belongs to the attacked player, so it is that
    // player's fog it opens.
    EXPECT_EQ(f.get<Owner>()->playerId, 0);
    EXPECT_EQ(f.get<FogRevealer>()->sightRadius, ATTACKER_REVEAL_RADIUS);
    EXPECT_EQ(f.get<Revealed>()->remainingTicks, ATTACKER_REVEAL_TICKS);
  }
}

TEST(AttackerRevealSystem, AnExistingFlareIsExtendedInsteadOfDoubled) {
  RevealWorld w;
  w.attacked();
  w.world.update(0.05);
  ASSERT_EQ(w.flares().size(), 1u);
  // Shortens the time left so that a renewed timer can be told from an untouched one. The second
  // attack must set it back to the full length on the same flare.
  w.flares().front()->get<Revealed>()->remainingTicks = 30;
  w.attacked();
  w.world.update(0.05);
  ASSERT_EQ(w.flares().size(), 1u);
  EXPECT_EQ(w.flares().front()->get<Revealed>()->remainingTicks, ATTACKER_REVEAL_TICKS);
}

// A negative, a fractional, a textual and a far too large id must be turned away when the event
// arrives. The queue is therefore checked without running a tick.
TEST(AttackerRevealSystem, MalformedIdsAreIgnored) {
  RevealWorld w;
  for (const nlohmann::json& bad : {nlohmann::json(-1), nlohmann::json(2.5), nlohmann::json("3"), nlohmann::json(1e20)})
    w.mctx.eventBus().emit("entity-attacked", {{"targetEntityId", w.victim}, {"attackerEntityId", bad}});
  EXPECT_EQ(w.reveal->queued(), 0u);
}

}  // namespace
}  // namespace korvath::sim
