// AIEconomyManager: the economy of one computer player, run once per think of its brain.
//
// Each think (`manage`), in order: count the think (every 2400 thinks the error tracker forgets
// its blacklist and old errors); sample the spend history and refresh the gold share; repair;
// send builders to unfinished foundations. In an emergency rebuild it only keeps workers busy.
// With a defence point it builds an emergency tower, moves endangered workers away, keeps the
// others busy and builds a farm if needed. Otherwise it trains workers, keeps them busy and
// balanced, builds farms; in turtle mode towers, walls, upgrades and research; outside DEFEND and
// OPENING tech buildings, the town-hall and tower upgrades, a tower, a fortress and walls; then
// expansions and research.
//
// Workers:
// - Idle workers are assigned one by one. With the totals of the working gatherers and the
//   targets ceil((total + 1) x share) for gold and ceil((total + 1) x (1 - share)) for lumber, a
//   worker goes to gold while gold is below its target and a mine has room, else to lumber while
//   lumber is below its target, else to gold if a mine has room, else to lumber.
// - Every thinksFor(240) thinks the working gatherers are rebalanced: the deviation
//   round((gold + lumber) x share) - gold moves at most min(2, |deviation| - 1) workers, none
//   when |deviation| <= 1, always leaving one on the side they leave, never to gold without room
//   in a mine, never a worker moved in the last thinksFor(2400) thinks.
// - A race whose workers cannot gather trees has a lumber share of 0 in both: its workers are
//   never sent to lumber (an order that would be ignored) and never stand idle waiting for one.
// - Workers are trained at complete town halls, never more than two queued at once (see
//   `workersToQueue`).
//
// Orders leave as "ai-command-*" events for the order adapter and as request events; buildings are
// paid when they are placed. Counts are the manager's own thinks (ThinkCount); the world is read in
// ascending entity id and nothing reads the fog.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/ai_config.h"
#include "ai/ai_errors.h"
#include "ai/ai_naval_economy.h"
#include "ai/ai_reachable.h"
#include "ai/ai_trade.h"
#include "ai/ai_ticks.h"
#include "ai/ai_walls.h"
#include "rules/defs.h"
#include "sim/core/entity.h"
#include "sim/core/resources.h"
#include "sim/systems/commands/command.h"
#include "sim/systems/sim_context.h"

namespace korvath::rules {
struct UpgradeDef;
}

namespace korvath::ai {

inline constexpr double DEFAULT_GOLD_SHARE = 0.55;
inline constexpr AITicks REBALANCE_INTERVAL{240};
inline constexpr AITicks REBALANCE_WORKER_COOLDOWN{2400};
inline constexpr int MAX_REBALANCE_MOVES = 2;
inline constexpr int REBALANCE_REACH = 26;   // tiles to the new resource
inline constexpr int MINE_TARGET_REACH = 4;  // a gatherer's target this near a mine's centre counts for it
inline constexpr int RESOURCE_SEARCH_NEAR = 30;
inline constexpr int RESOURCE_SEARCH_FAR = 50;
inline constexpr ThinkCount STALE_TARGET_CHECK_INTERVAL{40};
inline constexpr int MAX_QUEUED_WORKERS = 2;
inline constexpr int COMBAT_WORKER_LIMIT = 4;
inline constexpr AITicks SPEND_SAMPLE_INTERVAL{300};
inline constexpr std::size_t SPEND_HISTORY_SAMPLES = 5;
inline constexpr AITicks SPEND_HISTORY_MIN_SPAN{1200};
inline constexpr double GOLD_SHARE_MIN = 0.25;
inline constexpr double GOLD_SHARE_MAX = 0.78;
inline constexpr double GOLD_SHARE_STEP = 0.1;
inline constexpr int FARM_POPULATION_MARGIN = 4;
inline constexpr int FARM_HALL_REACH = 15;
inline constexpr ThinkCount RESEARCH_INTERVAL{100};
inline constexpr ThinkCount EXPANSION_INTERVAL{600};
inline constexpr ThinkCount EMERGENCY_TOWER_INTERVAL{300};
inline constexpr ThinkCount WALL_INTERVAL{40};
inline constexpr int EMERGENCY_TOWER_REACH = 12;
inline constexpr int ENDANGERED_WORKER_REACH = 10;
inline constexpr int REFUGE_RESOURCE_REACH = 20;
inline constexpr int OBELISK_HOME_REACH = 15;
inline constexpr int ANCHOR_RESOURCE_REACH = 20;  // a resource this near a drop-off is taken by it
inline constexpr int LUMBER_DROP_OFF_REACH = 12;  // lumber gatherers farther from every drop-off move

// The building caps of computer players by role, read strictly from rules/data/ai_economy.json.
struct AIEconomyRules {
  std::vector<std::pair<std::string, int>> buildingCaps;  // file order
  int defaultBuildingCap = 1;
  int maxTraders = 5;
  int strategicTowerDistance = 8;
  int foundationBuilderReach = 30;
  ThinkCount roadInterval{20};      // at most one road tile per so many thinks
  int roadMineReach = 25;           // roads lead to the gold mines this near the town hall
  ThinkCount refusedBuildRest{20};  // a type whose build the adapter refused waits so many thinks
  int incomeBuildingsPerTownHall = 1;
  ThinkCount stuckCheckInterval{10};  // how often walking gatherers are looked at
  int stuckChecks = 3;                // looks in a row on the same tile make a gatherer stuck
  // A race whose lumber comes from groves raises one more (one at a time, up to the cap of groves
  // with trees left) when the lumber its groves have still to give is below groveReserveLow, or
  // when its lumber is below groveLumberBelow while its gold is at least groveGoldAtLeast.
  int groveReserveLow = 150;
  int groveLumberBelow = 200;
  int groveGoldAtLeast = 300;
  // Builders (looked at every stuckCheckInterval thinks): one that has not come closer to its
  // foundation for builderStuckChecks looks is sent again, and after as many more it gives the
  // foundation up to another worker. A foundation that builderAttempts builders gave up on, or that
  // stood foundationUnservedChecks looks without a builder while workers were free, is cancelled
  // (the match refunds it).
  int builderStuckChecks = 3;
  int builderAttempts = 3;
  int foundationUnservedChecks = 6;
  // Congestion: more than treePatchWorkers lumber gatherers whose trees lie within treePatchReach
  // tiles of one another crowd one patch; the rest go to trees beyond it.
  int treePatchReach = 2;
  int treePatchWorkers = 3;
  // Strategic towers: the narrowest passage on the line from the main town hall toward the enemy,
  // sampled from chokeSearchFrom to chokeSearchTo tiles out (each sample's width counted up to
  // chokeScanHalfWidth tiles to either side; narrower than chokeMaxWidth is a choke); then each
  // gold mine's side toward the enemy, mineTowerOffset tiles out. A point with an own tower within
  // strategicTowerSpacing is guarded; a tower stands within towerSiteRadius of its point.
  int chokeSearchFrom = 10;
  int chokeSearchTo = 24;
  int chokeScanHalfWidth = 8;
  int chokeMaxWidth = 12;
  int mineTowerOffset = 4;
  int strategicTowerSpacing = 6;
  int towerSiteRadius = 4;
};
const AIEconomyRules& aiEconomyRules();

// "small" up to 96 tiles wide, "medium" up to 128, "large" up to 164, else "huge".
std::string_view mapSizeForWidth(int width);
// ceil(maximum population of the map size / 10); with the number of tiles reachable by land from
// the town hall, max(3, min(that, floor(reachable / 200))).
int farmCapFor(int mapWidth, std::optional<int> reachableTiles);
// How many buildings of a role a computer player may own (farms by farmCapFor, unlisted roles 1).
int getAIBuildingCap(const sim::SimContext& ctx, int playerId, std::string_view role,
                     const ReachableTiles* fromTownHall = nullptr);
// The player's living buildings of a role, foundations included.
int countOwnedOfRole(const sim::SimContext& ctx, int playerId, std::string_view role);
// The housing the economy raises for a race: the energy crystal for high elves (when defined),
// else <race>_farm; null without one.
const rules::BuildingDef* housingBuildingFor(std::string_view race);
// A building's cap: the farm cap (farmCapFor) for the race's housing whatever its role (the energy
// crystal's role is "special", whose cap of 1 would hold high elves at one crystal and their
// population at its first ceiling), else its role's cap.
int getAIBuildingCapFor(const sim::SimContext& ctx, int playerId, const rules::BuildingDef& def,
                        const ReachableTiles* fromTownHall = nullptr);
// The player's living buildings that cap counts: of the building's id for the race's housing,
// else of its role without the race's housing.
int countOwnedUnderCap(const sim::SimContext& ctx, int playerId, const rules::BuildingDef& def);

// What the worker training rule weighs.
struct WorkerTrainingInput {
  int workers = 0;      // living workers
  int queued = 0;       // workers in production queues
  int idle = 0;         // workers standing idle
  int townHalls = 1;    // own town halls, any tier
  int resourceCap = 3;  // workers the resources around the town halls keep busy
  int maxPopulation = 0;
  int maxWorkers = 0;        // the preset's
  double economy = 0.5;      // the personality's trait
  bool combatLimit = false;  // BUILD_ARMY, ATTACK or TURTLE on a preset without economy during combat
};
// How many workers to queue now: never beyond two queued in all; with the combat limit at most 4
// workers (queued ones counted); otherwise up to min(resource cap, round(maxWorkers x (0.5 + 0.6 x
// economy) x factor)) with factor 1 + 0.4 x (town halls - 1), never beyond max(3, floor(0.4 x
// maximum population)); none while more than 2 stand idle among at least 3, or once round(maxWorkers
// x factor) is reached.
int workersToQueue(const WorkerTrainingInput& in);

// One sample of the spend history.
struct SpendSample {
  std::int64_t tick = 0;
  double goldGathered = 0, goldStock = 0, lumberGathered = 0, lumberStock = 0;
};
// The gold share the history asks for (nullopt: keep 0.55, as without history or need).
std::optional<double> goldShareFromHistory(const std::deque<SpendSample>& history, const SpendSample& now,
                                           const sim::ResourceCost& pending);

// Whether workers of this race take lumber from trees (wood elves do not fell trees).
bool canGatherTrees(std::string_view race);
// The lumber share the rules use for a race: 1 - goldShare, or 0 when it cannot gather trees.
double lumberShareFor(std::string_view race, double goldShare);

enum class GatherChoice { GOLD, LUMBER };

// Where the next idle worker goes, given the working gold and lumber gatherers.
GatherChoice chooseIdleAssignment(int gold, int lumber, double goldShare, double lumberShare, bool mineHasRoom);

// How many working gatherers rebalancing moves, and to which side (none: count 0).
struct RebalanceMove {
  int count = 0;
  GatherChoice to = GatherChoice::GOLD;
  bool operator==(const RebalanceMove&) const = default;
};
RebalanceMove planRebalance(int gold, int lumber, double goldShare, bool lumberAllowed, bool mineHasRoom);

// What the economy needs to know of the brain's state.
struct EconomyStance {
  bool opening = false;    // OPENING: the build order places the buildings
  bool defending = false;  // DEFEND
  bool combat = false;     // BUILD_ARMY, ATTACK or TURTLE
};

class AIEconomyManager {
 public:
  AIEconomyManager(sim::SimContext& ctx, int playerId, const AIConfig& config, AIErrorTracker& errors);

  // One think's economy (as in ECONOMY).
  void manage() { manage(EconomyStance{}); }
  void manage(const EconomyStance& stance);

  void setEnemyDirection(std::optional<sim::GridPoint> p) { enemyDirection_ = p; }
  void setDefenseInfo(std::optional<sim::GridPoint> p) { defensePoint_ = p; }
  void setTurtleMode(bool on) { turtle_ = on; }
  void setNavalPriority(bool on) { navalPriority_ = on; }
  void setEmergencyRebuild(bool on) { emergency_ = on; }
  void setBridgeLocations(std::vector<sim::GridPoint> bridges) { bridges_ = std::move(bridges); }
  void setNavalTransportReserveProvider(std::function<double()> f) { reserve_ = std::move(f); }
  void setPersonality(const AIPersonality& p) { traits_ = p.traits; }
  // The cost of what the build order waits to pay for (pending demand of the gold share).
  void setPendingDemand(const sim::ResourceCost& cost) { pendingDemand_ = cost; }
  const std::vector<sim::GridPoint>& getWallArcPositions() const { return walls_.arc.walls; }
  const std::vector<sim::GridPoint>& getGatePositions() const { return walls_.arc.gates; }
  const std::vector<sim::GridPoint>& getGatehouseTowerPositions() const { return walls_.arc.gatehouseTowers; }
  AIErrorTracker& getErrorTracker() { return errors_; }
  // The labelling of the map's walkable tiles this player's searches share.
  ReachableTilesCache& reachable() { return reachable_; }

  // The surplus operations the brain calls (each at most one order; true when one left).
  bool upgradeTownHallIfReady();
  bool surplusBuildMissingTechBuildings();
  bool upgradeTowersIfReady();
  bool surplusResearch();
  bool buildTowerIfNeeded();
  bool buildFortressIfReady();
  // Where the tower step puts a tower once the gatehouse spots (and bridge spots) are used up:
  // beside the narrowest passage on the way from the main town hall toward the enemy base (or the
  // map centre), keeping the passage open; then by each gold mine within 12 tiles of a complete own
  // town hall (nearest the main one first), mineTowerOffset tiles out on its side toward the enemy. A
  // point with an own tower within strategicTowerSpacing is guarded already. None when every point
  // is guarded or has no site.
  std::optional<sim::GridPoint> strategicTowerSite(const rules::BuildingDef& tower);

  double getGoldShare() const { return goldShare_; }
  void setGoldShare(double share) { goldShare_ = share; }
  ThinkCount thinks() const { return thinks_; }

  // The steps of manage(), callable on their own.
  void assignIdleWorkers();
  void rebalanceGatherers();
  void idleWorkersWithExhaustedTargets();
  // Queues workers by workersToQueue; the number queued.
  int trainWorkers(const EconomyStance& stance);
  void refreshGoldShare();
  void repairBuildings();
  void sendBuildersToFoundations();
  bool buildFarmIfNeeded();
  // Faction buildings: a ratmen player spreads its corruption with corruption nodes (one at a
  // time, up to the cap) so that its buildings find ground.
  bool buildFactionBuildings();
  bool buildTechBuildings();
  // With `trainsTier2`: the race's income building (bank, loot hoard, ...), one at a time, up to
  // incomeBuildingsPerTownHall per own town hall and the cap.
  bool buildIncomeBuildings();
  // For a race that cannot fell trees, after the opening's first grove: another grove as its groves
  // run dry or while lumber runs short and gold piles up, one at a time (none while one is
  // unfinished), up to the role's cap of groves with trees left; before farms take the lumber.
  bool buildLumberGroveIfShort();
  bool research();
  // Production before fortification: while the player has fewer barracks, archery ranges and
  // workshops (foundations counted) than `minMilitaryBuildingsForArmy`, the next one (a barracks,
  // then an archery range, then another barracks) goes up, one at a time, as soon as its
  // requirements stand and it can be paid. Until it is placed its cost is held: towers, walls,
  // roads, tech and income buildings, the fortress, upgrades and research leave it untouched, and
  // the gold share counts it as pending demand. True when one was placed.
  bool buildProductionIfShort();
  // The cost held for that building this think (nothing when none is wanted).
  const sim::ResourceCost& heldForProduction() const { return held_; }
  bool buildWallIfDue();
  // With `buildsRoads`: paths from the main town hall to its gold mines, one tile at a time while
  // the stone stock is at least `minStoneForRoads`, at most `maxRoadTiles`.
  bool buildRoadIfDue();
  // The planned road tiles (tile indices, ascending), which other buildings keep off.
  const std::vector<int>& plannedRoadTiles() const { return roadTiles_; }
  bool checkExpansion();
  // A tower beside each complete expansion town hall that has none within 10 tiles.
  bool defendExpansions();
  // Gatherers beyond a mine's cap go to a mine with room beside a complete own town hall (at most
  // two per think); the number moved.
  int moveWorkersToExpansions();
  void reactToAttack();
  void chooseObeliskAspects();
  // The oil economy (ai_oil.h): the refinery, one rig at a time, idle naval workers to rigs.
  void manageOilEconomy();
  // Naval workers for the rigs, one queued at a time; the number queued.
  int trainOilTankers();
  // Naval opportunities: a dock for a free oil patch near the main town hall.
  bool buildNavalOpportunities();
  // The ferry to an island gold mine (ai_naval_economy.h).
  void manageNavalExpansion();
  const NavalFerry& ferry() const { return ferry_; }
  // Workers the resources around the town halls keep busy.
  int resourceCap() const;
  // A gatherer on its way to a resource that has stood on one tile for stuckChecks looks in a
  // row gives that resource tile up (blacklisted) and is made idle, to be sent elsewhere; the
  // number re-assigned.
  int reassignStuckWorkers();
  // Builders on their way to foundations, looked at every stuckCheckInterval thinks: one that has
  // not come closer for builderStuckChecks looks is sent again; after as many more looks it drops
  // the foundation, which then goes to another free worker (never back to one that gave it up). A
  // foundation builderAttempts builders gave up on (the construction system also drops a builder
  // that finds no path), or that stood foundationUnservedChecks looks without a builder while
  // workers were free, is cancelled with "request-cancel-building" (the match refunds it) and its
  // type rests like a failed placement. The number of builders re-sent or replaced and
  // foundations cancelled.
  int handleStuckBuilders();
  // Congestion, looked at every stuckCheckInterval thinks (at most MAX_REBALANCE_MOVES workers
  // moved a look): gatherers beyond a gold mine's cap go to the nearest mine with room and a gold
  // drop-off within 9 tiles, within REBALANCE_REACH of it, else (a race that fells trees) to the
  // trees nearest them; and where
  // more than treePatchWorkers lumber gatherers work trees within treePatchReach of one another
  // (a patch, seeded by the lowest id's tree), the others (highest ids) go to the nearest tree
  // beside walkable ground outside every full patch, within LUMBER_DROP_OFF_REACH. Gatherers
  // returning, inside a mine or moved in the last thinksFor(2400) thinks stay. The number moved.
  int resolveCongestion();
  // The complete own drop-offs (footprint centres) that take gold or lumber; when the lumber ones
  // changed, lumber gatherers far from every one of them are sent to trees by the nearest.
  void refreshDropOffAnchors();

  // Trade (ai_trade.cpp, see ai_trade.h): the trade economy (a second market, traders and their
  // routes, every tradeInterval thinks); exchanges that make the next purchase affordable;
  // balancing far-off stocks (every balanceInterval thinks); gifts to short allies (at most every
  // giftInterval thinks). Each true when it gave an order.
  bool manageTradeEconomy();
  bool tradeToUnblock();
  bool balanceMarketplace();
  bool giftToAllies();
  const TradeStats& getTradeStats() const { return tradeStats_; }
  // What the next purchase costs when the player cannot pay it now: the opening's current step,
  // the missing production building whose cost is held, a farm at the population cap, or the
  // research next in line (with the held cost and the transport reserve) when none in the line
  // is affordable.
  std::optional<sim::ResourceCost> blockedPurchase() const;
  // Scrap salvage (ai_salvage.cpp, see ai_salvage.h): goblin workers sent to own scrap piles, up
  // to `maxSalvageWorkers` at once; the number sent.
  int manageScrapSalvage();
  // The researches the player could start now but for their cost, in the research order, each
  // with the complete building that offers it.
  struct ResearchCandidate {
    const rules::UpgradeDef* upgrade = nullptr;
    sim::EntityId building = 0;
  };
  std::vector<ResearchCandidate> researchCandidates() const;

  // Gold mines of the map with their worker caps and how many gatherers target each.
  struct Mine {
    int x = 0, y = 0;
    int cap = 0;
    int gatherers = 0;
  };
  std::vector<Mine> mines() const;

 private:
  bool isFreeWorker(const sim::Entity& e) const;
  // Trade helpers (ai_trade.cpp).
  void issue(const sim::Command& c);  // as "ai-command-issue"
  bool raiseSecondMarket();
  bool trainTraders();
  bool sendTradersOnRoutes();
  bool exchange(const Exchange& x);  // true when the market took it
  bool ownsCompleteMarketplace() const;
  bool anyMineHasRoom(const std::vector<Mine>& mines) const;
  // The nearest tile of `terrain` around (x, y) on square rings 1 .. maxRadius that is not
  // blacklisted: rows top to bottom, tiles left to right on each ring, the first found wins.
  std::optional<sim::GridPoint> nearestResource(int x, int y, sim::Terrain terrain, int maxRadius) const;
  bool sendTo(sim::Entity& worker, GatherChoice choice, int maxRadius);
  ThinkCount lastMoved(sim::EntityId id) const;

  const sim::Player* me() const { return ctx_.player(playerId_); }
  double reserve() const { return reserve_ ? reserve_() : 0; }
  bool affordable(const rules::Cost& cost, bool keepReserve) const;
  // Affordable with the cost held for a missing production building set aside as well.
  bool affordableBesideHeld(const rules::Cost& cost, bool keepReserve) const;
  // Whether a worker stands in the building's production queue: research waits behind the worker
  // line rather than holding it up (a research at the town hall trains for a minute and more).
  bool trainsWorkersNow(const sim::Entity& building) const;
  // Pays for a building and sends "ai-command-build"; false (nothing paid) without a site.
  bool placeBuilding(const rules::BuildingDef& def, std::optional<sim::GridPoint> at);
  // A site for the building near `origin` by its kind (coast, lumber mill, workshop, quarry, farm,
  // general); none when the type failed to place within BUILD_RETRY_COOLDOWN.
  std::optional<sim::GridPoint> siteFor(const rules::BuildingDef& def, sim::GridPoint origin,
                                       bool twoWalkableSides = false);
  bool hasBuildingOf(std::string_view id) const;  // any state
  bool hasCompleteOwn(std::string_view role) const;
  std::optional<sim::TilePoint> nextOilPatch(const sim::Entity& tanker) const;
  void sendIdleTankersToRigs();
  void startFerry();
  void stepFerry();
  void endFerry(bool landed);
  void trainFerryTransport();
  void sendFerry(sim::GridPoint water);
  void announceFerry(const char* step);
  void boardFerry();
  void unloadFerry();
  bool requirementsComplete(const std::vector<std::string>& required) const;
  std::vector<const sim::Entity*> townHalls() const;

  sim::SimContext& ctx_;
  int playerId_;
  const AIConfig& config_;
  AIErrorTracker& errors_;
  ThinkCount thinks_;
  double goldShare_ = DEFAULT_GOLD_SHARE;
  std::vector<std::pair<sim::EntityId, ThinkCount>> movedAt_;
  std::vector<sim::Entity*> scratch_;

  AITraits traits_{0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
  std::optional<sim::GridPoint> enemyDirection_;
  std::optional<sim::GridPoint> defensePoint_;
  bool turtle_ = false;
  bool navalPriority_ = false;
  bool emergency_ = false;
  std::vector<sim::GridPoint> bridges_;
  std::function<double()> reserve_;
  sim::ResourceCost pendingDemand_;
  sim::ResourceCost held_;  // for a missing production building (buildProductionIfShort)
  std::deque<SpendSample> spendHistory_;
  double lastGold_ = -1;
  ThinkCount lastEmergencyTower_{-1000000};
  ThinkCount lastWall_{-1000000};
  std::vector<sim::EntityId> aspectChosen_;
  std::vector<std::pair<std::string, ThinkCount>> refusedAt_;
  struct Walker {
    sim::EntityId id = 0;
    sim::GridPoint at;
    int looks = 0;
  };
  std::vector<Walker> walkers_;  // ascending id
  struct FoundationWatch {
    sim::EntityId foundation = 0;
    sim::EntityId builder = 0;  // the builder last seen on it (0: none)
    int bestDistance = 0;       // the closest it came (tiles to the footprint, Chebyshev)
    int stalls = 0;             // looks in a row without coming closer
    bool resent = false;
    double progress = 0;
    int unserved = 0;  // looks in a row without a builder while a worker was free
    std::vector<sim::EntityId> gaveUp;
  };
  std::vector<FoundationWatch> foundationWatch_;  // ascending foundation id
  bool gaveUpOn(sim::EntityId foundation, sim::EntityId worker) const;  // building type, think of the refusal
  bool resting(std::string_view type) const;
  struct Anchor {
    sim::EntityId id = 0;
    sim::GridPoint at;
    bool gold = false, lumber = false;
    bool operator==(const Anchor&) const = default;
  };
  std::vector<Anchor> anchors_;
  // The anchor nearest to a point that takes the resource; none without one.
  std::optional<sim::GridPoint> anchorFor(sim::GridPoint from, GatherChoice choice) const;
  WallState walls_;
  bool roadPlanned_ = false;
  std::vector<sim::GridPoint> roadPlan_;  // in building order
  std::vector<int> roadTiles_;            // the same tiles as sorted indices
  std::size_t nextRoad_ = 0;
  ThinkCount lastRoad_{-1000000};
  ReachableTilesCache reachable_;
  TradeStats tradeStats_;
  ThinkCount lastGift_{-1000000};
  NavalFerry ferry_;
  // The last expansion check wanted a town hall and found no free mine on this land.
  bool expansionBlockedByWater_ = false;
};

}  // namespace korvath::ai
