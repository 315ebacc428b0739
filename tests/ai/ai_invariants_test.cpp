// What must hold for computer players in any match, checked tick by tick over seeded matches on
// the classic maps: nobody's resources go negative; what the players paid for build orders is
// what their foundations cost plus what came back; two players with the same think interval never
// think on the same tick; every state change is a row of the brain's transition table and leaves
// the state the last one entered; no player owns more buildings of a role than its cap or queues
// more than two workers; traders and workers at scrap stay within their caps, and resources a
// computer player sends go to an ally; a player that surrendered thinks no more; and every random
// draw a computer player makes is one of its named draws.
#include <gtest/gtest.h>

#include <filesystem>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ai/ai_brain.h"
#include "ai/ai_draws.h"
#include "ai/ai_economy.h"
#include "ai/ai_order_adapter.h"
#include "ai/ai_salvage.h"
#include "ai/ai_states.h"
#include "ai/ai_system.h"
#include "ai_match.h"
#include "map_file.h"
#include "rules/building_defs.h"
#include "rules/unit_defs.h"
#include "sim/core/components.h"
#include "sim/systems/commands/ownership.h"

namespace korvath::tools {
namespace {

struct MatchCase {
  const char* map;
  const char* races;
  const char* difficulties;
  long seed;
  long ticks;
  bool watch;
  int stripped = -1;  // a computer seat left with nothing at the start: it surrenders later
};

// The number of generator steps from state a to state b; -1 when b is not within `bound` steps.
long stepsBetween(std::int32_t a, std::int32_t b, long bound = 1000000) {
  for (long n = 0; n <= bound; ++n) {
    if (a == b) return n;
    a = sim::GameRandom::step(a);
  }
  return -1;
}

class InvariantWatch {
 public:
  explicit InvariantWatch(AiMatch& match) : match_(match) {
    sim::Game& g = match.game();
    sim::EventBus& bus = g.context().eventBus();
    for (const char* name : {"ai-command-build", "ai-command-naval-build"})
      bus.on(name, [this](const sim::EventPayload& p) { onBuild(p); });
    bus.on("ai-state-change", [this](const sim::EventPayload& p) { onStateChange(p); });
    bus.on("resources-gifted", [this](const sim::EventPayload& p) { onGift(p); });
    for (ai::ComputerOpponent* o : g.computerOpponents()) {
      lastState_[o->getPlayerId()] = "OPENING";
      if (ai::AIBrain* b = match.brain(o->getPlayerId())) thinks_[o->getPlayerId()] = b->thinks().value;
    }
    // The world's timing clock is read right before and right after every system's update; the
    // generator's state at those moments tells how many draws each system made.
    g.world().enableSystemTiming(true);
    g.world().setTimingClock([this] {
      states_.push_back(match_.game().context().gameRandom.getState());
      return 0.0;
    });
    tallyAtTick_ = ai::aiDrawTally().total();
    for (ai::ComputerOpponent* o : g.computerOpponents())
      for (const sim::Entity* e : g.world().cached<sim::Building>())
        if (e->get<sim::Owner>() && e->get<sim::Owner>()->playerId == o->getPlayerId())
          if (const rules::BuildingDef* def = rules::getBuildingDef(e->get<sim::BuildingType>()->buildingTypeId))
            ++startRoles_[o->getPlayerId()][def->role];
  }

  void afterTick() {
    sim::Game& g = match_.game();
    const std::int64_t tick = g.tick();
    for (const sim::Player& p : g.players()) {
      const sim::ResourceCost& r = p.resources;
      if (r.gold < 0 || r.lumber < 0 || r.stone < 0 || r.oil < 0)
        fail(tick, "player " + std::to_string(p.id) + " has negative resources");
    }
    // Thinks this tick, by interval; and none after a surrender.
    std::map<int, int> thinkersByInterval;
    for (ai::ComputerOpponent* o : g.computerOpponents()) {
      const int id = o->getPlayerId();
      ai::AIBrain* b = match_.brain(id);
      if (!b) continue;
      const std::int64_t now = b->thinks().value;
      if (now != thinks_[id]) {
        ++thinkersByInterval[match_.aiSystem(id)->config().thinkInterval];
        ++thinksSeen_;
        if (surrendered_.count(id)) fail(tick, "player " + std::to_string(id) + " thinks after its surrender");
      }
      thinks_[id] = now;
      if (b->hasSurrendered()) surrendered_.insert(id);
      if (queuedWorkers(id) > 2) fail(tick, "player " + std::to_string(id) + " has more than two workers queued");
      checkTradersAndSalvagers(id, tick);
      checkCaps(id, tick);
    }
    for (const auto& [interval, n] : thinkersByInterval)
      if (n > 1) fail(tick, std::to_string(n) + " players of interval " + std::to_string(interval) + " think together");
    // Draws inside the computer players' updates against the named draws of the tick.
    long aiDraws = 0;
    const auto& systems = g.world().systems();
    for (std::size_t i = 0; i < systems.size() && 2 + 2 * i < states_.size(); ++i) {
      if (!dynamic_cast<ai::ComputerOpponent*>(systems[i].get())) continue;
      const long n = stepsBetween(states_[1 + 2 * i], states_[2 + 2 * i]);
      if (n < 0) fail(tick, "a computer player's update moved the generator out of reach");
      aiDraws += n;
    }
    const std::uint64_t tally = ai::aiDrawTally().total();
    if (static_cast<std::uint64_t>(aiDraws) != tally - tallyAtTick_)
      fail(tick, std::to_string(aiDraws) + " draws while computer players decided, " +
                     std::to_string(tally - tallyAtTick_) + " of them at named points");
    aiDrawsSeen_ += aiDraws;
    tallyAtTick_ = tally;
    states_.clear();
  }

  // Paid for build orders = what the placed foundations cost the player + what the adapter refunded.
  void checkLedgers() {
    for (const ai::AIOrderAdapter::Ledger& l : match_.game().aiOrders().ledgers()) {
      const sim::ResourceCost paid = paid_[l.playerId], placed = placedPrice_[l.playerId];
      const auto same = [](double a, double b) { return a - b < 1e-6 && b - a < 1e-6; };
      if (!same(paid.gold, placed.gold + l.refunded.gold) || !same(paid.lumber, placed.lumber + l.refunded.lumber) ||
          !same(paid.stone, placed.stone + l.refunded.stone) || !same(paid.oil, placed.oil + l.refunded.oil))
        fail(match_.game().tick(), "player " + std::to_string(l.playerId) + ": paid for builds " +
                                       std::to_string(paid.gold) + " gold, foundations and refunds " +
                                       std::to_string(placed.gold + l.refunded.gold));
    }
  }

  const std::vector<std::string>& faults() const { return faults_; }
  long thinksSeen() const { return thinksSeen_; }
  bool hasSurrendered(int playerId) const { return surrendered_.count(playerId) > 0; }
  int buildOrders() const { return buildOrders_; }
  int stateChanges() const { return stateChanges_; }

 private:
  void fail(std::int64_t tick, const std::string& what) {
    if (faults_.size() < 10) faults_.push_back("tick " + std::to_string(tick) + ": " + what);
  }

  // Every role the player owns a building of (any state), against its cap; the race's housing
  // (the high elves' energy crystal, whatever its role) against the farm cap.
  void checkCaps(int playerId, std::int64_t tick) {
    std::map<std::string, const rules::BuildingDef*> roles;
    const sim::Player* player = match_.game().getPlayer(playerId);
    const rules::BuildingDef* housing = player ? ai::housingBuildingFor(player->race) : nullptr;
    for (const sim::Entity* e : match_.game().world().cached<sim::Building>()) {
      const auto* o = e->get<sim::Owner>();
      if (!o || o->playerId != playerId) continue;
      if (const rules::BuildingDef* def = rules::getBuildingDef(e->get<sim::BuildingType>()->buildingTypeId))
        roles.emplace(def == housing ? "housing" : def->role, def);
    }
    const sim::SimContext& ctx = match_.game().simContext();
    for (const auto& [role, def] : roles) {
      const int owned = ai::countOwnedUnderCap(ctx, playerId, *def), cap = ai::getAIBuildingCapFor(ctx, playerId, *def);
      // The start base may hold more than a cap of 1 allows (it is not the player's doing); only
      // growth past the cap is a fault.
      const int startCount = startRoles_[playerId].count(role) ? startRoles_[playerId][role] : 0;
      if (owned > std::max(cap, startCount))
        fail(tick, "player " + std::to_string(playerId) + " owns " + std::to_string(owned) + " of role " + role +
                       " (cap " + std::to_string(cap) + ")");
    }
  }

  // Traders within the economy's cap; goblin workers at scrap within the preset's.
  void checkTradersAndSalvagers(int playerId, std::int64_t tick) {
    int traders = 0, salvagers = 0;
    for (const sim::Entity* e : match_.game().world().cached<sim::Trader>())
      traders += e->get<sim::Owner>() && e->get<sim::Owner>()->playerId == playerId;
    for (const sim::Entity* e : match_.game().world().cached<sim::Gatherer>())
      salvagers += e->get<sim::Owner>() && e->get<sim::Owner>()->playerId == playerId &&
                   ai::isSalvagingScrap(*e->get<sim::Gatherer>());
    if (traders > ai::aiEconomyRules().maxTraders)
      fail(tick, "player " + std::to_string(playerId) + " has " + std::to_string(traders) + " traders");
    if (salvagers > match_.aiSystem(playerId)->config().maxSalvageWorkers)
      fail(tick, "player " + std::to_string(playerId) + " has " + std::to_string(salvagers) + " workers at scrap");
  }

  // What a computer player sends goes to an ally only (its stock is checked every tick above).
  void onGift(const sim::EventPayload& p) {
    const int from = p.value("fromPlayerId", -1), to = p.value("toPlayerId", -1);
    if (!match_.game().aiOrders().isComputerPlayer(from)) return;
    if (!sim::isAllied(match_.game().players(), from, to))
      fail(match_.game().tick(), "player " + std::to_string(from) + " sent resources to player " + std::to_string(to) +
                                     ", who is no ally");
  }

  int queuedWorkers(int playerId) const {
    int n = 0;
    for (const sim::Entity* e : match_.game().world().cached<sim::ProductionQueue>()) {
      const auto* o = e->get<sim::Owner>();
      if (!o || o->playerId != playerId) continue;
      for (const sim::QueuedProduction& q : e->get<sim::ProductionQueue>()->queue) {
        const rules::UnitDef* def = q.unitType.empty() ? nullptr : rules::getUnitDef(q.unitType);
        n += def && def->role == "worker";
      }
    }
    return n;
  }

  // Runs after the order adapter's handler (it subscribed first): a foundation it placed shows in
  // its ledger.
  void onBuild(const sim::EventPayload& p) {
    const int pid = p.value("playerId", -1);
    const rules::BuildingDef* def = rules::getBuildingDef(p.value("buildingTypeId", std::string()));
    if (!def || !match_.game().aiOrders().isComputerPlayer(pid)) return;
    ++buildOrders_;
    const sim::ResourceCost full{double(def->cost.gold), double(def->cost.lumber), double(def->cost.stone),
                                 double(def->cost.oil)};
    add(paid_[pid], full);
    int placed = 0;
    for (const auto& l : match_.game().aiOrders().ledgers())
      if (l.playerId == pid) placed = l.foundationsPlaced;
    if (placed != placedSeen_[pid]) add(placedPrice_[pid], match_.game().getPlayer(pid)->getBuildingCost(full));
    placedSeen_[pid] = placed;
  }

  void onStateChange(const sim::EventPayload& p) {
    ++stateChanges_;
    const int pid = p.value("playerId", -1);
    const std::string from = p.value("from", std::string()), to = p.value("to", std::string());
    const auto f = ai::aiStateFromName(from), t = ai::aiStateFromName(to);
    if (!f || !t || !ai::isAllowedStateChange(*f, *t))
      fail(match_.game().tick(), "player " + std::to_string(pid) + " changes from " + from + " to " + to +
                                     ", which the transition table does not allow");
    // DEFEND returns to the state before it without an event; the next change leaves that one.
    if (from != lastState_[pid] && lastState_[pid] != "DEFEND")
      fail(match_.game().tick(), "player " + std::to_string(pid) + " leaves " + from + " but was in " + lastState_[pid]);
    lastState_[pid] = to;
  }

  static void add(sim::ResourceCost& sum, const sim::ResourceCost& c) {
    sum.gold += c.gold;
    sum.lumber += c.lumber;
    sum.stone += c.stone;
    sum.oil += c.oil;
  }

  AiMatch& match_;
  std::vector<std::int32_t> states_;
  std::uint64_t tallyAtTick_ = 0;
  long aiDrawsSeen_ = 0;
  std::map<int, std::int64_t> thinks_;
  std::set<int> surrendered_;
  std::map<int, std::string> lastState_;
  std::map<int, sim::ResourceCost> paid_, placedPrice_;
  std::map<int, int> placedSeen_;
  std::map<int, std::map<std::string, int>> startRoles_;
  long thinksSeen_ = 0;
  int buildOrders_ = 0;
  int stateChanges_ = 0;
  std::vector<std::string> faults_;
};

// A map of the classic catalogue, else one of the computer players' test maps (tests/ai/maps).
std::string readClassicMap(const std::string& name) {
  std::string text, error;
  const std::string classic = std::string(KORVATH_CLASSIC_MAPS) + "/" + name;
  const std::string path = std::filesystem::exists(classic) ? classic : std::string(KORVATH_AI_TEST_MAPS) + "/" + name;
  EXPECT_TRUE(readMapFile(path, text, error)) << error;
  return text;
}

TEST(AIInvariants, HoldEveryTickOverSeededMatches) {
  const std::vector<MatchCase> cases = {
      // A hard player against a seat nobody plays, on the three two-seat maps.
      {"greenfold.json", "dwarf,goblin", "hard", 1, 6000, false},
      {"ridgeback.json", "wood_elf,human", "hard", 7, 6000, false},
      {"twin_fords.json", "ratmen,undead", "hard", 3, 6000, false},
      // Watched matches: every seat a computer player, mixed difficulties (same intervals twice).
      {"four_rivers.json", "human,dwarf,goblin,high_elf", "hard,hard,medium,easy", 11, 3800, true, 3},
      {"three_hollows.json", "lizardmen,dark_elf,random", "easy,easy,hard", 5, 2400, true},
      // Oil: a dock, a refinery, rigs raised by naval workers (naval builds) and oil brought in.
      {"oil_bay.json", "human,goblin", "hard", 2, 14000, false},
  };
  int buildOrders = 0, stateChanges = 0;
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.map) + " seed " + std::to_string(c.seed));
    AiMatchSetup setup;
    setup.mapText = readClassicMap(c.map);
    std::string error;
    ASSERT_TRUE(parseSeats(c.races, c.difficulties, c.watch ? "ai" : "human", setup.seats, error)) << error;
    setup.seed = c.seed;
    setup.watch = c.watch;
    // A computer player draws twice while it takes its seat: its personality, then its
    // phase-shift tick.
    ai::resetAIDrawTally();
    AiMatch match(setup);
    const std::uint64_t seats = match.game().computerOpponents().size();
    EXPECT_EQ(ai::aiDrawTally().perPoint[static_cast<std::size_t>(ai::AIDrawPoint::PERSONALITY)], seats);
    EXPECT_EQ(ai::aiDrawTally().perPoint[static_cast<std::size_t>(ai::AIDrawPoint::PHASE_SHIFT_TICK)], seats);
    EXPECT_EQ(ai::aiDrawTally().total(), 2 * seats);
    InvariantWatch watch(match);
    if (c.stripped >= 0)
      for (const sim::Entity* e : match.game().world().getAllEntities())
        if (e->get<sim::Owner>() && e->get<sim::Owner>()->playerId == c.stripped) match.game().world().destroyEntity(e->id());
    match.run(c.ticks, [&](AiMatch&) {
      watch.afterTick();
      return true;
    });
    watch.checkLedgers();
    std::ostringstream faults;
    for (const std::string& f : watch.faults()) faults << f << "\n";
    EXPECT_TRUE(watch.faults().empty()) << faults.str();
    EXPECT_GT(watch.thinksSeen(), 0);
    if (c.stripped >= 0) EXPECT_TRUE(watch.hasSurrendered(c.stripped));
    buildOrders += watch.buildOrders();
    stateChanges += watch.stateChanges();
  }
  // The matches gave the checks something to look at.
  EXPECT_GT(buildOrders, 10);
  EXPECT_GT(stateChanges, 3);
}

// The watch itself: a draw made while a computer player decides but not at a named point is
// caught (here one made by a listener of its first gather order), and so is a draw counted at a
// named point that the generator never made.
TEST(AIInvariants, DrawsOutsideTheNamedPointsAreCaught) {
  AiMatchSetup setup;
  setup.mapText = readClassicMap("greenfold.json");
  std::string error;
  ASSERT_TRUE(parseSeats("dwarf,goblin", "hard", "human", setup.seats, error));
  AiMatch match(setup);
  InvariantWatch watch(match);
  bool drawn = false;
  match.game().context().eventBus().on("ai-command-gather", [&](const sim::EventPayload&) {
    if (!drawn) match.game().context().gameRandom.next();
    drawn = true;
  });
  match.run(60, [&](AiMatch&) {
    watch.afterTick();
    return !drawn;
  });
  ASSERT_TRUE(drawn);
  EXPECT_EQ(watch.faults().size(), 1u);
  ai::aiDrawTally().perPoint[0] += 1;
  match.step();
  watch.afterTick();
  EXPECT_EQ(watch.faults().size(), 2u);
}

}  // namespace
}  // namespace korvath::tools
