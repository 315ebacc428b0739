// The component catalogue: every record that entities carry, with its fields, initial values
// and small operations. Records hold data only; the rules that change them live in systems.
//
// Conventions: entity references that may be absent are std::optional<EntityId>; references
// that use −1 for "none" keep −1. Maps and sets that the simulation walks keep insertion order.
// Records whose inner shape is fixed by a later rule table (aura definitions, loot tables,
// fortress weapons, item instances) keep that part as JSON until the owning rules type it.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shared/constants.h"
#include "sim/core/component.h"
#include "sim/core/entity_id.h"
#include "sim/core/enums.h"
#include "sim/core/ordered_containers.h"
#include "sim/core/resources.h"

namespace korvath::sim {

// Pixels along one side of a grid cell. Position::setGrid() multiplies by it, so a change here
// moves the pixel position of each record set through that method.
inline constexpr int COMPONENT_TILE_SIZE = 32;

// ---------------------------------------------------------------- core records

struct Position : ComponentOf<Position, ComponentType::Position> {
  // Grid and pixel coordinates state the place twice, and neither is derived from the other on
  // reading. Assigning gridX or gridY directly leaves the pixel pair where it was; setGrid()
  // changes all four together. The pixel pair can also hold places between two cell corners, which
  // the grid pair can't express.
  int gridX = 0;
  int gridY = 0;
  double pixelX = 0;
  double pixelY = 0;
  Position() = default;
  Position(int x, int y) { setGrid(x, y); }
  // Sets the cell and puts the pixel position on the cell's top-left corner.
  void setGrid(int x, int y) {
    gridX = x;
    gridY = y;
    // The cast comes before the product, so the multiplication runs in double and can't overflow
    // an int. Cell (3, 5) gives pixel (96, 160).
    pixelX = static_cast<double>(x) * COMPONENT_TILE_SIZE;
    pixelY = static_cast<double>(y) * COMPONENT_TILE_SIZE;
  }
};

struct Owner : ComponentOf<Owner, ComponentType::Owner> {
  // The race is stored beside the player id and isn't looked up from it, so code that hands an
  // entity to another player has to decide about both fields.
  int playerId = 0;
  std::string race;
  Owner() = default;
  Owner(int player, std::string r) : playerId(player), race(std::move(r)) {}
};

struct UnitType : ComponentOf<UnitType, ComponentType::UnitType> {
  std::string unitTypeId;
  UnitType() = default;
  explicit UnitType(std::string id) : unitTypeId(std::move(id)) {}
};

struct BuildingType : ComponentOf<BuildingType, ComponentType::BuildingType> {
  std::string buildingTypeId;
  BuildingType() = default;
  explicit BuildingType(std::string id) : buildingTypeId(std::move(id)) {}
};

struct Building : ComponentOf<Building, ComponentType::Building> {
  int width = 0;
  int height = 0;
  // A separate string from BuildingType::buildingTypeId: writing one doesn't change the other.
  std::string buildingType;
  // Progress and isComplete are independent values. Raising the progress doesn't set the flag, and
  // a newly constructed building starts with zero progress and the flag off.
  double buildProgress = 0;
  bool isComplete = false;
  int rallyX = 0;
  int rallyY = 0;
  Building() = default;
  Building(int w, int h, std::string type) : width(w), height(h), buildingType(std::move(type)) {}
};

struct Health : ComponentOf<Health, ComponentType::Health> {
  // The constructor sets current and max from the same hp argument, so a record built that way
  // starts at full health. Later writes to max leave current alone; whoever changes the maximum
  // must also settle what happens to the current value.
  double current = 0;
  double max = 0;
  double armor = 0;
  double regenRate = 0;
  double magicResist = 0;
  std::string armorType = "medium";  // DEFAULT_ARMOR_TYPE
  // Insertion order is part of the value: the map is read out in that order, and the state hash
  // digests what is read. Two peers that add the same resistances in a different order would hold
  // equal pairs but digest different text.
  OrderedMap<std::string, double> resists;
  double rangedResist = 0;
  int combatTicksRemaining = 0;
  // One of the references that use −1 for "none", so compare with −1 rather than testing for an
  // empty optional.
  EntityId lastAttackerEntityId = -1;
  double regenBaselineHp = -1;
  double appliedMaxHpPct = 0;
  Health() = default;
  explicit Health(double hp, double armorValue = 0, double regen = 0, double magicRes = 0,
                  std::string armorKind = "medium", OrderedMap<std::string, double> resistMap = {})
      : current(hp),
        max(hp),
        armor(armorValue),
        regenRate(regen),
        magicResist(magicRes),
        armorType(std::move(armorKind)),
        resists(std::move(resistMap)) {}
  // Keeps the longer of the running and the new period, so a short hit can't cut a long one off.
  // With 50 ticks left, markDamaged(30) leaves 50 and markDamaged(80) sets 80. Zero or negative
  // ticks change nothing while the counter is at zero or above.
  void markDamaged(int ticks) {
    if (ticks > combatTicksRemaining) combatTicksRemaining = ticks;
  }
  bool isRecentlyDamaged() const { return combatTicksRemaining > 0; }
};

// Identifies a failed path search by its endpoints and the nav number, with the tick for a retry.
// Equality compares all six members, so two failures on the same route with different retry ticks
// are not equal; compare the endpoints yourself to ask only about the route.
struct RepathFailure {
  std::int64_t nav = 0;
  int sx = 0, sy = 0, gx = 0, gy = 0;
  std::int64_t retryTick = 0;
  bool operator==(const RepathFailure&) const = default;
};

// A queued destination: walk there ("move") or fight on the way ("attack").
struct Waypoint {
  int x = 0;
  int y = 0;
  std::string mode = "move";
  bool operator==(const Waypoint&) const = default;
};

// The record has no methods that keep its orders consistent. The attack, board, garrison, tunnel
// and follow targets are separate optionals, and setting one doesn't clear the others, nor the
// path, the waypoints or the state text. Code that gives a new order must reset whatever the old
// one left behind.
struct Movement : ComponentOf<Movement, ComponentType::Movement> {
  double speed = 0;
  std::vector<GridPoint> path;
  // A position in `path`, kept apart from it. Replacing the vector doesn't reset the index, so
  // both must be written together or the index can point past the end of a shorter path.
  int pathIndex = 0;
  std::string state = "idle";  // "idle", "moving", "hold_position", "direct"
  Direction direction = Direction::DOWN;
  // An absent target is an empty optional here, not −1. Entity id 0 would therefore be a present
  // target; test has_value(), not the number.
  std::optional<EntityId> attackTargetId;
  bool forceAttack = false;
  // The two patrol ends are separately optional, so a reader must check both before using them as
  // a pair.
  std::optional<GridPoint> patrolA;
  std::optional<GridPoint> patrolB;
  bool patrolTowardA = false;
  std::optional<GridPoint> attackMoveTarget;
  bool holdPosition = false;
  bool forceMove = false;
  double chaseRepathTimer = 0;
  int waitTicks = 0;
  std::optional<EntityId> boardTargetId;
  std::optional<EntityId> garrisonTargetId;
  std::optional<EntityId> tunnelTargetId;
  std::vector<Waypoint> waypoints;
  // Index into `waypoints`, with the same rule as pathIndex: clearing or replacing the list calls
  // for resetting it.
  int waypointIndex = 0;
  // Starts at −1, which differs from any cell with non-negative coordinates, so the first
  // comparison with a real cell sees a change. The other coordinate pairs below that start at −1
  // work the same way.
  int prevGridX = -1;
  int prevGridY = -1;
  int proactiveRepathCooldown = 0;
  std::optional<RepathFailure> repathFail;
  int consecutiveChaseFailures = 0;
  std::optional<EntityId> unreachableTargetId;
  int unreachableTargetCooldown = 0;
  std::optional<EntityId> followTargetId;
  int followLastTargetX = -1;
  int followLastTargetY = -1;
  int followRepathCooldown = 0;
  int flyReserveX = -1;
  int flyReserveY = -1;
  int goalX = -1;
  int goalY = -1;
  int postX = -1;
  int postY = -1;
  int goalRetryCooldown = 0;
  int goalRetries = 0;
  Movement() = default;
  // Explicit, so a bare number isn't silently turned into a Movement. Only the speed is given;
  // everything else keeps the initial values above, so the unit starts idle with no target.
  explicit Movement(double s) : speed(s) {}
};

// Equality compares the amount exactly. Amounts that were built up by different sums can differ in
// the last bit: in binary64, 0.1 + 0.2 is not equal to 0.3.
struct BonusElement {
  std::string element;
  double amount = 0;
  bool operator==(const BonusElement&) const = default;
};

struct Combat : ComponentOf<Combat, ComponentType::Combat> {
  double damage = 0;
  double range = 0;
  double attackSpeed = 0;
  double cooldownTimer = 0;
  bool canAttackAir = false;
  bool isRanged = false;
  double aoeRadius = 0;
  std::string damageType = "blunt";  // DEFAULT_DAMAGE_TYPE
  std::vector<BonusElement> bonusElements;
  double cleaveFraction = 0;
  double pierceFraction = 0;
  // Starts as an empty JSON array rather than null, so code can append to it or loop over it
  // without first giving it a type.
  nlohmann::json raceDamageBonuses = nlohmann::json::array();
  Combat() = default;
  // Only the first three numbers are required. cooldownTimer isn't a parameter and starts at 0;
  // bonus elements, cleave, pierce and race bonuses also have to be filled in after construction.
  Combat(double dmg, double rng, double speed, bool air = false, bool ranged = false, double aoe = 0,
         std::string type = "blunt")
      : damage(dmg),
        range(rng),
        attackSpeed(speed),
        canAttackAir(air),
        isRanged(ranged),
        aoeRadius(aoe),
        damageType(std::move(type)) {}
  void addBonusElement(const std::string& element, double amount);
  void removeBonusElement(const std::string& element, double amount);
};

struct Selectable : ComponentOf<Selectable, ComponentType::Selectable> {
  // Changed by the local interface only, so it differs between peers and stays out of the state
  // hash. Simulation rules must not read it, or peers would compute different results.
  bool isSelected = false;
  int selectionPriority = 0;
  Selectable() = default;
  explicit Selectable(int priority) : selectionPriority(priority) {}
};

// Flying and Naval hold no fields: an entity is marked by carrying the record, and adding or
// removing it is the whole change.
struct Flying : ComponentOf<Flying, ComponentType::Flying> {};
struct Naval : ComponentOf<Naval, ComponentType::Naval> {};

struct FogRevealer : ComponentOf<FogRevealer, ComponentType::FogRevealer> {
  double sightRadius = 0;
  FogRevealer() = default;
  explicit FogRevealer(double r) : sightRadius(r) {}
};

// ---------------------------------------------------------------- economy and logistics

struct GathererSnapshot {
  // Holds the part of a Gatherer that describes its current job: load, state and target. maxCarry,
  // gatherRate, gatherTicks and retryTicks are not in it, so restoring from a snapshot leaves
  // those at whatever the live record has.
  std::string resourceType;
  double carryAmount = 0;
  // Unlike Gatherer::state, this starts as an empty string, not "idle". A snapshot must be filled
  // before it is copied back, otherwise the gatherer gets a state outside its listed set.
  std::string state;
  std::optional<EntityId> targetEntityId;
  int mineTargetX = -1;
  int mineTargetY = -1;
  bool operator==(const GathererSnapshot&) const = default;
};

struct Gatherer : ComponentOf<Gatherer, ComponentType::Gatherer> {
  std::string resourceType = "none";
  double carryAmount = 0;
  double maxCarry = 0;
  double gatherRate = 0;
  // "idle", "moving", "moving_to_resource", "gathering", "returning", "waiting_at_mine", "inside_mine"
  std::string state = "idle";
  std::optional<EntityId> targetEntityId;
  double gatherTicks = 0;  // gather ticks add the gather rate, which may be fractional
  int mineTargetX = -1;
  int mineTargetY = -1;
  bool isHidden = false;
  int retryTicks = 0;
  bool autoSalvage = false;
  // Absent and empty differ: no optional value means no payload is held, while a present empty
  // list is a payload without amounts.
  std::optional<std::vector<ResourceAmount>> scrapPayload;
  Gatherer() = default;
  Gatherer(double carry, double rate) : maxCarry(carry), gatherRate(rate) {}
};

struct Builder : ComponentOf<Builder, ComponentType::Builder> {
  // The queue and currentBuildTarget are separate fields, and nothing here moves an id from one to
  // the other. Removing a building therefore means looking in both, and in repairTarget as well.
  std::vector<EntityId> buildQueue;
  std::optional<EntityId> currentBuildTarget;
  std::optional<EntityId> repairTarget;
  ResourceCost repairCostAccum;
  bool autoRepair = false;
  bool isHidden = false;
  int entryX = -1;
  int entryY = -1;
};

// One item of a production queue: a unit to train (no itemType), or a research ("research"),
// a building upgrade ("building_upgrade") or a sensor installation ("watcher_install"). unitType
// is the unit id, the target building id for upgrades and installations, empty for research.
struct QueuedProduction {
  std::string unitType;
  // Both times are stored so that the finished share can be found: with 30 of 120 remaining, 1 −
  // 30 / 120 gives 0.75. totalTime starts at 0, so it must be set before anything divides by it.
  double timeRemaining = 0;
  double totalTime = 0;
  std::optional<std::string> itemType;
  std::optional<std::string> upgradeId;
  std::optional<std::string> targetBuildingId;
  // Optional because player 0 is a possible id: an empty value can't be mistaken for a hire by
  // that player.
  std::optional<int> hiringPlayerId;
  // The price paid for a research whose price was computed at the request.
  std::optional<ResourceCost> actualCost;
  bool operator==(const QueuedProduction&) const = default;
};

struct ProductionQueue : ComponentOf<ProductionQueue, ComponentType::ProductionQueue> {
  std::vector<QueuedProduction> queue;
  // A plain number that the record doesn't enforce. `queue` is a public vector, so code that
  // appends must compare its size with this limit first.
  int maxQueueSize = 12;
  int parallelSlots = 1;
  ProductionQueue() = default;
  explicit ProductionQueue(int maxSize) : maxQueueSize(maxSize) {}
};

struct ResourceDrop : ComponentOf<ResourceDrop, ComponentType::ResourceDrop> {
  bool acceptsGold = false;
  bool acceptsLumber = false;
  bool acceptsStone = false;
  bool acceptsOil = false;
  ResourceDrop() = default;
  ResourceDrop(bool gold, bool lumber, bool stone, bool oil)
      : acceptsGold(gold), acceptsLumber(lumber), acceptsStone(stone), acceptsOil(oil) {}
};

struct Trader : ComponentOf<Trader, ComponentType::Trader> {
  std::string state = "idle";
  std::optional<EntityId> sourceEntityId;
  std::optional<EntityId> destinationEntityId;
  double goldPerTrip = 0;
  int loadTicks = 0;
  bool isNavalTrader = false;
  int retryTicks = 0;
  Trader() = default;
  explicit Trader(bool naval) : isNavalTrader(naval) {}
};

struct IncomeGenerator : ComponentOf<IncomeGenerator, ComponentType::IncomeGenerator> {
  double goldPerTick = 0;
  double bountyRate = 0;
  // Starts at 0 and is kept in the record, so a fraction carried over from one tick survives to
  // the next and is part of the simulated state.
  double tickAccumulator = 0;
  IncomeGenerator() = default;
  explicit IncomeGenerator(double perTick, double bounty = 0) : goldPerTick(perTick), bountyRate(bounty) {}
};

// dx and dy are offsets, not map cells, so the list stays valid without knowing where the building
// stands. Each tile has its own reserve.
struct StoneTile {
  int dx = 0;
  int dy = 0;
  double reserve = 0;
  bool operator==(const StoneTile&) const = default;
};

struct Quarry : ComponentOf<Quarry, ComponentType::Quarry> {
  std::vector<StoneTile> stoneTiles;
  int stoneTilesCovered = 0;
  double mineAccumulator = 0;
  Quarry() = default;
  // Members are initialised in declaration order, so stoneTiles takes the list first and the count
  // then reads the member's size. The parameter has been moved from by that time and can't be used
  // for it; swapping the two declarations would break the count.
  explicit Quarry(std::vector<StoneTile> tiles)
      : stoneTiles(std::move(tiles)), stoneTilesCovered(static_cast<int>(stoneTiles.size())) {}
  double stoneReserve() const;
  // Computed from stoneReserve() on each call, not stored, so there is no flag to update after a
  // deduction. A quarry without tiles has nothing to draw on.
  bool isDepleted() const { return stoneReserve() <= 0; }
  // Takes up to n from the tiles in list order; returns the amount taken.
  double deductReserve(double n);
};

struct LumberGrove : ComponentOf<LumberGrove, ComponentType::LumberGrove> {
  int treeTilesCovered = 0;
  double lumberReserve = 0;
  double harvestAccumulator = 0;
  LumberGrove() = default;
  LumberGrove(int tiles, double reserve) : treeTilesCovered(tiles), lumberReserve(reserve) {}
  // Uses <= so that a reserve which a subtraction took slightly below zero also counts as used up.
  // The number of tiles covered plays no part.
  bool isDepleted() const { return lumberReserve <= 0; }
};

struct OilRig : ComponentOf<OilRig, ComponentType::OilRig> {
  double oilAmount = 0;
  double maxOil = 0;
  double drillAccumulator = 0;
  OilRig() = default;
  // One amount fills both fields, so the rig starts full: 500 gives 500 of 500. maxOil stays as
  // the reference while oilAmount is drawn down.
  explicit OilRig(double amount) : oilAmount(amount), maxOil(amount) {}
  bool isDepleted() const { return oilAmount <= 0; }
};

struct GarrisonEntry {
  EntityId entityId = 0;
  std::int64_t enterTick = 0;
  int attackCooldown = 0;
  // Empty for an occupant with no gathering job to return to. Garrison::savedStates holds
  // snapshots too, keyed by entity id; the two are separate copies.
  std::optional<GathererSnapshot> savedGatherState;
  bool operator==(const GarrisonEntry&) const = default;
};

struct Garrison : ComponentOf<Garrison, ComponentType::Garrison> {
  int capacity = 12;
  std::vector<GarrisonEntry> garrisoned;
  bool bellActive = false;
  std::vector<EntityId> unloadQueue;
  int unloadTimer = 0;
  OrderedMap<EntityId, GathererSnapshot> savedStates;
  Garrison() = default;
  explicit Garrison(int cap) : capacity(cap) {}
  // The cast makes this a signed comparison; against the unsigned size, a negative capacity would
  // turn into a huge number and the garrison would look empty. Using >= keeps the answer true when
  // the capacity is lowered below the number already inside: 12 occupants with capacity 8 are
  // full.
  bool isFull() const { return static_cast<int>(garrisoned.size()) >= capacity; }
  bool garrison(const GarrisonEntry& entry);
  // An empty result stands for no entry, so the caller has to check it before reading the removed
  // occupant.
  std::optional<GarrisonEntry> removeWorker(EntityId id);
  std::vector<GarrisonEntry> removeAll();
};

struct Transport : ComponentOf<Transport, ComponentType::Transport> {
  int capacity = 6;
  std::vector<EntityId> cargo;
  std::optional<GridPoint> unloadTarget;  // a land tile to set the cargo down by
  std::optional<EntityId> reservedForExpansion;
  Transport() = default;
  explicit Transport(int cap) : capacity(cap) {}
  // The same test as in Garrison, but it counts entities only: each id in the cargo takes one
  // place whatever its size.
  bool isFull() const { return static_cast<int>(cargo.size()) >= capacity; }
  bool board(EntityId id);
  bool unload(EntityId id);
  std::vector<EntityId> unloadAll();
};

struct CorpseCarrier : ComponentOf<CorpseCarrier, ComponentType::CorpseCarrier> {
  int capacity = 12;
  nlohmann::json cargo = nlohmann::json::array();
  double vacuumRadius = 0;
  bool unloadRequested = false;
  CorpseCarrier() = default;
  explicit CorpseCarrier(int cap, double vacuum = 0) : capacity(cap), vacuumRadius(vacuum) {}
  // Relies on `cargo` being a JSON array, where size() is the number of elements. For an object it
  // would count the keys and for null it would be 0, so the cargo must stay an array.
  bool isFull() const { return static_cast<int>(cargo.size()) >= capacity; }
  // Takes the corpse by value, so a caller that no longer needs its JSON can move it in instead of
  // copying it.
  bool load(nlohmann::json corpse);
  nlohmann::json unloadAll();
};

struct TunnelEndpoint : ComponentOf<TunnelEndpoint, ComponentType::TunnelEndpoint> {
  std::string role = "entrance";
  // Empty until the other end is known. Each endpoint stores its own reference, so linking a pair
  // means writing both records.
  std::optional<EntityId> pairedId;
  bool ready = true;
  int emergeTicksRemaining = 0;
  TunnelEndpoint() = default;
  explicit TunnelEndpoint(std::string r, std::optional<EntityId> paired = std::nullopt, bool isReady = true)
      : role(std::move(r)), pairedId(paired), ready(isReady) {}
};

struct ScrapNode : ComponentOf<ScrapNode, ComponentType::ScrapNode> {
  int variant = 0;
  int ownerPlayerId = 0;
  int harvestsRemaining = 0;
  EntityId spawnerEntityId = 0;
  std::vector<ResourceAmount> payload;
  ScrapNode() = default;
  // With no payload given it is derived from the variant (and the seed, when one is given).
  ScrapNode(int variantValue, int owner, int harvests, EntityId spawner,
            std::optional<std::vector<ResourceAmount>> givenPayload = std::nullopt,
            std::optional<std::uint32_t> seed = std::nullopt);
  // Static, so a payload can be worked out from a variant and an optional seed without creating a
  // node. An absent seed is a case of its own and differs from seed 0.
  static std::vector<ResourceAmount> derivePayload(int variant, std::optional<std::uint32_t> seed);
};

struct ScrapSpawner : ComponentOf<ScrapSpawner, ComponentType::ScrapSpawner> {
  int maxNodes = 0;
  double radius = 0;
  int respawnTicks = 0;
  // Holds ids, not nodes, so an entry doesn't keep its node alive. A removed node's id has to be
  // taken out here, or the count compared with maxNodes stays too high.
  std::vector<EntityId> aliveNodeIds;
  int spawnCount = 0;
  ScrapSpawner() = default;
  ScrapSpawner(int nodes, double r, int respawn) : maxNodes(nodes), radius(r), respawnTicks(respawn) {}
};

struct Mercenary : ComponentOf<Mercenary, ComponentType::Mercenary> {
  OrderedMap<std::string, int> stock;
  OrderedMap<std::string, int> maxStock;
  OrderedMap<std::string, int> regenTicks;
  double heroProximityRadius = 5;
  Mercenary() = default;
  // The opening stock also becomes the maximum: a stock of 3 for a unit gives 3 of 3. stock is
  // declared first and copies the map, then maxStock takes it by move; in the opposite order stock
  // would copy a map that had already been emptied. regenTicks starts with no entries.
  explicit Mercenary(OrderedMap<std::string, int> s, double radius = 5)
      : stock(s), maxStock(std::move(s)), heroProximityRadius(radius) {}
};

struct ShopStock : ComponentOf<ShopStock, ComponentType::ShopStock> {
  std::vector<std::string> itemIds;
  ShopStock() = default;
  explicit ShopStock(std::vector<std::string> ids) : itemIds(std::move(ids)) {}
};

struct SensorTower : ComponentOf<SensorTower, ComponentType::SensorTower> {
  double detectionRadius = 0;
  SensorTower() = default;
  explicit SensorTower(double r) : detectionRadius(r) {}
};

struct SubDetector : ComponentOf<SubDetector, ComponentType::SubDetector> {
  double detectionRadius = 0;
  SubDetector() = default;
  explicit SubDetector(double r) : detectionRadius(r) {}
};

// ---------------------------------------------------------------- combat, spells and status

struct SpellEntry {
  std::string id;
  std::string name;
  double manaCost = 0;
  double cooldown = 0;
  double range = 0;
  std::string targetType;
  std::string effectType;
  double damage = 0;
  double healAmount = 0;
  double aoeRadius = 0;
  std::string buffId;
  double buffDuration = 0;
  std::string buffStat;
  double buffModifier = 0;
  double projectileSpeed = 0;
  std::string iconKey;
  std::string hotkey;
  std::string description;
  std::string summonUnitTypeId;
  int summonCount = 0;
  double summonDuration = 0;
  std::string requiresResearch;
  double dotHeal = 0;
  double duration = 0;
  bool operator==(const SpellEntry&) const = default;
};

struct Spellcaster : ComponentOf<Spellcaster, ComponentType::Spellcaster> {
  double mana = 0;
  double maxMana = 0;
  double manaRegen = BASE_CASTER_MANA_REGEN_PER_SEC;
  std::vector<SpellEntry> spells;
  OrderedSet<std::string> autoCastSpells;
  double spellCostMultiplier = 1;
  double spellAoeMultiplier = 1;
  double spellRangeMultiplier = 1;
  Spellcaster() = default;
  // The given mana is both the current amount and the maximum, so the caster starts full. The
  // multipliers are not parameters and start at 1, which leaves a product unchanged.
  explicit Spellcaster(double manaValue, double regen = 0.05, std::vector<SpellEntry> spellList = {})
      : mana(manaValue), maxMana(manaValue), manaRegen(regen), spells(std::move(spellList)) {}
  // Const for the caster and writes into the entry passed in. Pass a fresh copy of the unmodified
  // spell: applying multipliers again to an already modified entry would compound them.
  void applySpellModifiers(SpellEntry& spell) const;
  // Switches auto-cast of a spell; returns whether it is now on.
  bool toggleAutoCast(const std::string& spellId);
};

struct SpellCooldown : ComponentOf<SpellCooldown, ComponentType::SpellCooldown> {
  OrderedMap<std::string, int> cooldowns;
  int globalCooldownRemaining = 0;
  // Overwrites whatever is left, even with a shorter time: a spell with 40 ticks remaining drops
  // to 25 after startCooldown(id, 25). This differs from the global cooldown below, which can only
  // be lengthened.
  void startCooldown(const std::string& spellId, int ticks) { cooldowns.set(spellId, ticks); }
  // A spell with no entry reads as 0 and so is not on cooldown. The global cooldown isn't
  // considered here; a caller that wants to know whether a spell can be cast must also check
  // globalCooldownRemaining.
  bool isOnCooldown(const std::string& spellId) const { return cooldowns.get(spellId, 0) > 0; }
  void startGlobalCooldown(int ticks) {
    // Keeps the longer period: with 40 ticks left, a request for 25 is ignored and one for 60
    // takes over.
    if (ticks > globalCooldownRemaining) globalCooldownRemaining = ticks;
  }
  void tick();
};

struct BuffEntry {
  std::string id;
  std::string stat;
  double modifier = 0;
  int remainingTicks = 0;
  // The source and the aura source are separate references. Either may be empty, so neither can be
  // read without a check.
  std::optional<EntityId> sourceEntityId;
  bool isAura = false;
  std::optional<EntityId> auraSourceId;
  bool noStack = false;
  bool operator==(const BuffEntry&) const = default;
};

struct Buff : ComponentOf<Buff, ComponentType::Buff> {
  std::vector<BuffEntry> buffs;
  double getStatBonus(const std::string& stat) const;
  void addBuff(const BuffEntry& b);
  void removeBuffsByIdPrefix(const std::string& prefix);
  void tick();
};

struct Aura : ComponentOf<Aura, ComponentType::Aura> {
  // A list of JSON definitions taken as given: the constructor moves them in and checks nothing,
  // so readers must handle a missing key themselves.
  std::vector<nlohmann::json> auras;
  Aura() = default;
  explicit Aura(std::vector<nlohmann::json> list) : auras(std::move(list)) {}
};

// T serves as both the struct name and the ComponentType enumerator, so the two must be spelled
// alike. The three records share one shape, and a field added here appears in all of them.
#define KORVATH_TIMED_STATE(T)                       \
  struct T : ComponentOf<T, ComponentType::T> {      \
    int remainingTicks = 0;                          \
    T() = default;                                   \
    explicit T(int ticks) : remainingTicks(ticks) {} \
  };
// The macro body already ends the struct with a semicolon, so none is written here. A new timed
// state also needs an enumerator of the same name.
KORVATH_TIMED_STATE(Stunned)
KORVATH_TIMED_STATE(Silenced)
KORVATH_TIMED_STATE(Revealed)
#undef KORVATH_TIMED_STATE

struct Invulnerable : ComponentOf<Invulnerable, ComponentType::Invulnerable> {
  // Zero and none are different: Invulnerable(0) is a timer that has run out, while a
  // default-constructed record is endless. `if (remainingTicks)` tests for presence, not for a
  // number above zero; count down only after that test.
  std::optional<int> remainingTicks;  // none: endless
  Invulnerable() = default;
  explicit Invulnerable(std::optional<int> ticks) : remainingTicks(ticks) {}
};

struct Invisible : ComponentOf<Invisible, ComponentType::Invisible> {
  int remainingTicks = 0;
  bool breaksOnAttack = true;
  bool innate = false;
  Invisible() = default;
  // Both flags are independent of the timer. With only ticks given, the effect breaks on attack
  // and isn't innate.
  explicit Invisible(int ticks, bool breaks = true, bool isInnate = false)
      : remainingTicks(ticks), breaksOnAttack(breaks), innate(isInnate) {}
};

struct Polymorphed : ComponentOf<Polymorphed, ComponentType::Polymorphed> {
  int remainingTicks = 0;
  // The record doesn't read Movement or Combat; its creator passes in the speed and damage to
  // remember. They must be taken before those records are altered, or the altered values would be
  // stored as the originals.
  double originalSpeed = 0;
  double originalDamage = 0;
  int wanderTimer = 0;
  Polymorphed() = default;
  Polymorphed(int ticks, double speed, double damage)
      : remainingTicks(ticks), originalSpeed(speed), originalDamage(damage) {}
};

struct Knockback : ComponentOf<Knockback, ComponentType::Knockback> {
  int sourceGridX = 0, sourceGridY = 0, targetGridX = 0, targetGridY = 0;
  // The constructor sets both counters from one argument. Keeping the total lets the covered share
  // be found from the remainder: with 2 of 6 ticks left, 1 − 2 / 6 is about 0.67. A total of 0
  // must not be used as a divisor.
  int totalTicks = 6;
  int remainingTicks = 6;
  Knockback() = default;
  Knockback(int sx, int sy, int tx, int ty, int ticks = 6)
      : sourceGridX(sx), sourceGridY(sy), targetGridX(tx), targetGridY(ty), totalTicks(ticks), remainingTicks(ticks) {}
};

struct Casting : ComponentOf<Casting, ComponentType::Casting> {
  std::string spellId;
  int totalTicks = 0;
  int remainingTicks = 0;
  bool channeled = false;
  // Empty for a cast without a target entity. The ground coordinates are filled in either way, so
  // (0, 0) there doesn't mean that no point was given; decide by this field and the spell.
  std::optional<EntityId> targetId;
  double groundX = 0;
  double groundY = 0;
  double manaPerTick = 0;
  double hpAtStart = 0;
  Casting() = default;
  Casting(std::string spell, int ticks, bool isChanneled, std::optional<EntityId> target, double gx, double gy,
          double perTick, double hp)
      : spellId(std::move(spell)),
        totalTicks(ticks),
        remainingTicks(ticks),
        channeled(isChanneled),
        targetId(target),
        groundX(gx),
        groundY(gy),
        manaPerTick(perTick),
        hpAtStart(hp) {}
};

struct PendingSpellCast : ComponentOf<PendingSpellCast, ComponentType::PendingSpellCast> {
  std::string spellId;
  std::optional<EntityId> targetEntityId;
  double targetX = 0;
  double targetY = 0;
  bool itemCast = false;
  int repathTimer = 0;
  int failures = 0;
  // The last known target position starts equal to the target position, so the first check for
  // movement finds no difference and doesn't ask for a new path at once. A default-constructed
  // record has all four at 0.
  double lastTargetX = 0;
  double lastTargetY = 0;
  PendingSpellCast() = default;
  PendingSpellCast(std::string spell, std::optional<EntityId> target, double tx, double ty, bool item)
      : spellId(std::move(spell)),
        targetEntityId(target),
        targetX(tx),
        targetY(ty),
        itemCast(item),
        lastTargetX(tx),
        lastTargetY(ty) {}
};

struct Charging : ComponentOf<Charging, ComponentType::Charging> {
  int ticksRemaining = 0;
  std::string colorHex;
  Charging() = default;
  Charging(int ticks, std::string color) : ticksRemaining(ticks), colorHex(std::move(color)) {}
};

struct Projectile : ComponentOf<Projectile, ComponentType::Projectile> {
  std::optional<EntityId> targetEntityId;
  double damage = 0;
  double speed = 0;
  double sourceX = 0;
  double sourceY = 0;
  double aoeRadius = 0;
  std::string projectileType = "bolt";
  bool landed = false;
  bool applyPoison = false;
  double pillageGold = 0;
  double fuseTimer = 0;
  double fuseMaxTime = 0;
  bool isClusterBomb = false;
  double groundTargetX = 0;
  double groundTargetY = 0;
  std::optional<std::string> sourceUnitTypeId;
  std::optional<std::string> spellId;
  std::string damageType = "pierce";  // DEFAULT_PROJECTILE_DAMAGE_TYPE
  std::vector<BonusElement> bonusElements;
  // The constructor doesn't take the source entity, the source player, the damage type or the
  // bonus elements. Until the creator sets them, the shot has no known source (−1) and deals
  // "pierce" damage.
  EntityId sourceEntityId = -1;
  int sourcePlayerId = -1;
  bool isCrit = false;
  double pierceFraction = 0;
  // The wanted and the already applied curve are kept apart, so a step can work out what is still
  // missing from their difference.
  double curveAmount = 0;
  double curveApplied = 0;
  // What this projectile added to its target's pending damage at launch; taken off exactly
  // when it resolves.
  double pendingDamage = 0;
  Projectile() = default;
  Projectile(std::optional<EntityId> target, double dmg, double spd, double sx, double sy, double aoe = 0,
             std::string type = "bolt")
      : targetEntityId(target),
        damage(dmg),
        speed(spd),
        sourceX(sx),
        sourceY(sy),
        aoeRadius(aoe),
        projectileType(std::move(type)) {}
};

struct ConeAttack : ComponentOf<ConeAttack, ComponentType::ConeAttack> {
  // There is no constructor with values, so the creator assigns each field. totalTicks and
  // remainingTicks in particular must both be set, since nothing copies one to the other as
  // Knockback's constructor does.
  double sourcePixelX = 0, sourcePixelY = 0, angle = 0, halfAngle = 0, lengthPx = 0, damage = 0;
  std::string damageType;
  std::vector<BonusElement> bonusElements;
  bool canHitAir = false;
  int totalTicks = 0;
  int remainingTicks = 0;
  std::string unitTypeId;
  int ownerPlayerId = 0;
  std::string blastColor;
  std::string fireSoundId;
};

struct BreathAttack : ComponentOf<BreathAttack, ComponentType::BreathAttack> {
  double sourcePixelX = 0, sourcePixelY = 0, targetPixelX = 0, targetPixelY = 0;
  std::string element;
  double damage = 0;
  double breathLength = 0;
  double progress = 0;
  int totalTicks = 0;
  int remainingTicks = 0;
  // Remembers who has been hit, so one breath that covers an entity for several ticks can damage
  // it once. As a set it holds each id once, and it keeps insertion order so that walking it gives
  // the same sequence on each peer.
  OrderedSet<EntityId> damagedEntities;
  std::string unitTypeId;
  int ownerPlayerId = 0;
};

struct BombingRun : ComponentOf<BombingRun, ComponentType::BombingRun> {
  std::string state = "approaching";  // "approaching", "dropping", "arcing_away"
  int targetGridX = 0;
  int targetGridY = 0;
  bool bombDropped = false;
  // Starts empty along with waypointIndex at 0; the index must be checked against the list size
  // before use.
  std::vector<GridPoint> arcWaypoints;
  int waypointIndex = 0;
  BombingRun() = default;
  BombingRun(int tx, int ty) : targetGridX(tx), targetGridY(ty) {}
};

struct ElementalStatus : ComponentOf<ElementalStatus, ComponentType::ElementalStatus> {
  // Three maps that are filled separately. A key present in one may be missing from the others, so
  // each lookup needs its own fallback, and clearing an element means erasing it from all three.
  OrderedMap<std::string, double> stacks;
  OrderedMap<std::string, double> decayTimer;
  OrderedMap<std::string, double> burstCooldown;
};

struct BuildingFreeze : ComponentOf<BuildingFreeze, ComponentType::BuildingFreeze> {
  int remainingTicks = 0;
  double productionScale = 0;
  bool haltAttack = false;
  std::string source;
  BuildingFreeze() = default;
  BuildingFreeze(int ticks, double scale, bool halt, std::string src)
      : remainingTicks(ticks), productionScale(scale), haltAttack(halt), source(std::move(src)) {}
};

// One weapon battery of a fortress: the weapon record (JSON, with at least `count` and
// `attackSpeed`) and one cooldown per weapon.
struct FortressWeapon {
  // count and attackSpeed are held beside the JSON as well. Editing the JSON after construction
  // doesn't change those fields or the timers; build a new FortressWeapon instead.
  nlohmann::json weapon = nlohmann::json::object();
  int count = 0;
  double attackSpeed = 0;
  // One entry per weapon, so its length has to match count. By the stagger formula below, 4
  // weapons at attack speed 0.5 start at 0, 0.5, 1 and 1.5, which spreads them over one period of
  // 2.
  std::vector<double> cooldownTimers;
  FortressWeapon() = default;
  // Weapon i of n starts with cooldown i × (1 / attackSpeed / n): evenly staggered fire.
  explicit FortressWeapon(nlohmann::json record);
};

struct FortressCombat : ComponentOf<FortressCombat, ComponentType::FortressCombat> {
  // The two batteries are separately optional, so a fortress may have either, both or neither.
  std::optional<FortressWeapon> cannons;
  std::optional<FortressWeapon> arrows;
};

struct Trample : ComponentOf<Trample, ComponentType::Trample> {
  double damage = 25;
  int maxVictimSize = 1;
  // The ids currently being touched. Comparing with it tells a new contact from a continuing one;
  // an id must be removed when contact ends, or a later contact would look like the same one.
  OrderedSet<EntityId> contact;
  Trample() = default;
  explicit Trample(double dmg, int maxSize = 1) : damage(dmg), maxVictimSize(maxSize) {}
};

struct Hopper : ComponentOf<Hopper, ComponentType::Hopper> {
  double hopDistance = 2;
  bool isHopping = false;
  double hopProgress = 0;
  int hopTotalTicks = 0;
  int hopRemainingTicks = 0;
  // Start and end are stored in pixels for the whole hop, so a position in between can be computed
  // from the progress instead of being summed step by step.
  double hopStartPixelX = 0, hopStartPixelY = 0, hopEndPixelX = 0, hopEndPixelY = 0;
  Hopper() = default;
  explicit Hopper(double distance) : hopDistance(distance) {}
};

struct Stealth : ComponentOf<Stealth, ComponentType::Stealth> {
  bool isSubmerged = true;
  bool canSubmerge = true;
  int submergeTimer = 0;
};

struct DirectControl : ComponentOf<DirectControl, ComponentType::DirectControl> {
  double dirX = 0;
  double dirY = 0;
  std::optional<EntityId> lockedTargetId;
  // Holds the combat range to put back later. An optional is needed because 0 is a possible range:
  // empty means nothing was saved, and a present 0 must be restored.
  std::optional<double> restoreCombatRange;
};

// ---------------------------------------------------------------- heroes, items and progression

struct HeroStats {
  int might = 0;
  int swiftness = 0;
  int focus = 0;
  bool operator==(const HeroStats&) const = default;
};

struct Hero : ComponentOf<Hero, ComponentType::Hero> {
  std::string heroId;
  std::string persistKey;
  int level = 1;
  double xp = 0;
  double xpToNextLevel = 100;
  int abilityPoints = 0;
  std::vector<std::string> learnedAbilities;
  // Learned active abilities whose spell this engine has no definition to cast yet: known to the
  // hero and shown as learned, but not castable.
  std::vector<std::string> uncastableAbilities;
  int statPoints = 0;
  HeroStats spentStats;
  bool isReviving = false;
  double reviveProgress = 0;
  double reviveTime = 1200;
  double auraArmor = 0;
  double auraDamage = 0;
  Hero() = default;
  // Without a key the hero id doubles as the persist key. heroId is declared first and copies
  // `id`, so the move into persistKey comes after its last use; swapping the declarations would
  // make heroId read a moved-from string. A key that is given but empty is kept as it is.
  explicit Hero(std::string id, std::optional<std::string> key = std::nullopt)
      : heroId(id), persistKey(key ? *key : std::move(id)) {}
};

struct HeroResource : ComponentOf<HeroResource, ComponentType::HeroResource> {
  // `kind` and poolLabel are separate strings with matching defaults. Setting a different kind by
  // hand leaves the label at "Rage" unless it is changed too.
  std::string kind = "rage";
  double pool = 0;
  double maxPool = 100;
  double poolRegenPerSec = 0;
  double points = 0;
  double maxPoints = 0;
  double decayTimer = 0;
  std::string poolLabel = "Rage";
  std::string pointLabel;
  double genBonus = 0;
  HeroResource() = default;
  // Copies the known fields of `fields` over the defaults, then fills the pool for "energy".
  explicit HeroResource(const nlohmann::json& fields);
};

struct Experience : ComponentOf<Experience, ComponentType::Experience> {
  int rank = 1;
  double xp = 0;
  double xpToNextRank = 30;
};

struct KillCount : ComponentOf<KillCount, ComponentType::KillCount> {
  int kills = 0;
};

struct InventorySlot {
  std::string itemId;  // empty: the slot is free
  int count = 0;
  std::optional<nlohmann::json> instance;
  // Looks at the item id alone: a leftover count or instance doesn't make the slot used. Equality
  // does compare them, so free a slot by assigning a fresh InventorySlot, otherwise two free slots
  // can compare unequal.
  bool isEmpty() const { return itemId.empty(); }
  bool operator==(const InventorySlot&) const = default;
};

// Growing from 9 in the default step of 3 reaches the maximum of 30 after exactly 7 expansions.
inline constexpr int INVENTORY_START_SLOTS = 9;
inline constexpr int INVENTORY_MAX_SLOTS = 30;
// For example, a stack of 15 that is offered 30 more of the same consumable takes 5; the other 25
// need two free slots, as 20 and 5.
inline constexpr int INVENTORY_STACK_LIMIT = 20;

struct Inventory : ComponentOf<Inventory, ComponentType::Inventory> {
  // Starts as nine free slots, not as an empty list, so an index is a fixed place in the bag.
  // maxSlots repeats the length and must be changed together with it.
  std::vector<InventorySlot> slots = std::vector<InventorySlot>(INVENTORY_START_SLOTS);
  int maxSlots = INVENTORY_START_SLOTS;
  std::optional<EntityId> pickupTargetId;
  int pickupRepathFailures = 0;
  int gambleCounter = 0;
  OrderedMap<std::string, int> consumedTomes;
  // Grows by n slots up to 30; false (and no change) when already at 30.
  bool expandSlots(int n = 3);
  int firstFreeSlot() const;
  // Consumables top up stacks of the same item to 20, then fill free slots in stacks of up to
  // 20; other items take one free slot each. Returns whether all of `count` fit (what fit stays).
  bool addItem(const std::string& itemId, int count, bool consumable);
  // Adds a single item. The second argument is the consumable flag, not a count: an int passed
  // there converts to bool, so a quantity needs the three-argument form.
  bool addItem(const std::string& itemId, bool consumable) { return addItem(itemId, 1, consumable); }
  // The JSON is taken by value and can be moved in. There is no count, because an instance
  // describes one particular item.
  bool addItemInstance(const std::string& itemId, nlohmann::json instance);
};

// The equipment slot keys, in their fixed order.
inline constexpr std::array<std::string_view, 8> EQUIPMENT_SLOT_KEYS = {"weapon", "helmet", "chest", "cloak",
                                                                        "belt",   "boots",  "ring",  "trinket"};

struct Equipment : ComponentOf<Equipment, ComponentType::Equipment> {
  // Indexed like EQUIPMENT_SLOT_KEYS; none when the slot is empty.
  std::array<std::optional<std::string>, 8> slots;
  // Parallel to `slots`: index 2 is the chest in both arrays. Taking an item off must clear both
  // entries, or the next item in that slot would inherit the old instance.
  std::array<std::optional<nlohmann::json>, 8> instances;
  OrderedMap<std::string, std::string> prevDamageType;
  // Empty for a key that isn't in EQUIPMENT_SLOT_KEYS. Test for presence, because index 0 is a
  // valid result: the weapon slot. Reordering the keys would change what each stored index means.
  static std::optional<std::size_t> slotIndex(std::string_view key);
  std::vector<std::string> equippedItemIds() const;
};

struct GroundItem : ComponentOf<GroundItem, ComponentType::GroundItem> {
  std::string itemId;
  std::optional<nlohmann::json> instance;
  GroundItem() = default;
  explicit GroundItem(std::string id, std::optional<nlohmann::json> inst = std::nullopt)
      : itemId(std::move(id)), instance(std::move(inst)) {}
};

struct Ghost : ComponentOf<Ghost, ComponentType::Ghost> {
  std::string heroId;
  int playerId = 0;
  // Links the ghost to the corpse entity. The hero id and the player id are stored in both
  // records, so each can be read when the other is gone.
  EntityId corpseEntityId = 0;
  Ghost() = default;
  Ghost(std::string hero, int player, EntityId corpse)
      : heroId(std::move(hero)), playerId(player), corpseEntityId(corpse) {}
};

struct HeroCorpse : ComponentOf<HeroCorpse, ComponentType::HeroCorpse> {
  std::string heroId;
  int playerId = 0;
  // Its own copy of the cell, not tied to a Position record: moving one doesn't move the other.
  int gridX = 0;
  int gridY = 0;
  HeroCorpse() = default;
  HeroCorpse(std::string hero, int player, int x, int y)
      : heroId(std::move(hero)), playerId(player), gridX(x), gridY(y) {}
};

struct ObeliskAspect : ComponentOf<ObeliskAspect, ComponentType::ObeliskAspect> {
  // The polarity strings read "blessing" even when no aspect is set, so check that the aspect is
  // present before giving its polarity any meaning.
  std::optional<std::string> major;
  std::string majorPolarity = "blessing";
  std::optional<std::string> minor;
  std::string minorPolarity = "blessing";
  int reattuneRemainingTicks = 0;
};

// ---------------------------------------------------------------- neutral world and remains

struct Creep : ComponentOf<Creep, ComponentType::Creep> {
  // A fixed point given at construction and kept apart from the current position, so the distance
  // between the two can be measured while the creep moves.
  int anchorX = 0;
  int anchorY = 0;
  std::optional<EntityId> spawnerEntityId;
  // Empty until a player has hit the creep, which keeps "nobody" distinct from player 0.
  std::optional<int> lastHitByPlayerId;
  int leashCooldown = 0;
  // Starts true, also through the constructor with an anchor, so something has to wake a new
  // creep.
  bool isDormant = true;
  Creep() = default;
  Creep(int ax, int ay, std::optional<EntityId> spawner = std::nullopt)
      : anchorX(ax), anchorY(ay), spawnerEntityId(spawner) {}
};

struct CreepSpawnerOptions {
  // Groups the tunable settings so that a caller can change one and keep the other defaults,
  // instead of passing seven arguments in order.
  int respawnMinTicks = CREEP_RESPAWN_MIN_TICKS;
  int respawnMaxTicks = CREEP_RESPAWN_MAX_TICKS;
  double leashRadius = CREEP_LEASH_RADIUS;
  double hardLeashRadius = CREEP_HARD_LEASH_RADIUS;
  double activationRadius = CREEP_CAMP_ACTIVATION_RADIUS;
  int ownerPlayerId = CREEP_PLAYER_ID;
  bool hostile = true;
};

struct CreepSpawner : ComponentOf<CreepSpawner, ComponentType::CreepSpawner> {
  std::string family;
  nlohmann::json squad = nlohmann::json::array();
  int respawnTicks = 0;
  std::vector<EntityId> aliveCreepIds;
  int spawnCount = 0;
  int respawnMinTicks = 900;
  int respawnMaxTicks = 1800;
  double leashRadius = 12;
  double hardLeashRadius = 18;
  double activationRadius = 20;
  int ownerPlayerId = 8;
  bool hostile = true;
  CreepSpawner() = default;
  // Copies each option into the spawner, so the options object, often a temporary, needn't outlive
  // the call. A default-constructed spawner doesn't go through the options and keeps the literal
  // values above.
  CreepSpawner(std::string fam, nlohmann::json sq, int respawn, const CreepSpawnerOptions& o = {})
      : family(std::move(fam)),
        squad(std::move(sq)),
        respawnTicks(respawn),
        respawnMinTicks(o.respawnMinTicks),
        respawnMaxTicks(o.respawnMaxTicks),
        leashRadius(o.leashRadius),
        hardLeashRadius(o.hardLeashRadius),
        activationRadius(o.activationRadius),
        ownerPlayerId(o.ownerPlayerId),
        hostile(o.hostile) {}
};

// A forward declaration is enough because Critter only takes a reference; the source that defines
// the constructor needs the full type.
class GameRandom;

struct Critter : ComponentOf<Critter, ComponentType::Critter> {
  std::string critterType = "sheep";
  int wanderTimer = 0;
  // A draw of 0.25 gives 60 + 40 × 0.25 = 70. The value is drawn at creation and stored, so
  // copying a critter keeps it and doesn't advance the random sequence.
  double wanderInterval = 60;
  // Clicks are counted by the local interface and differ between peers, so they stay out of the
  // state hash and must not influence the simulation.
  int clickCount = 0;
  double lastClickTime = 0;
  // For copies and deserialization only: draws nothing.
  Critter() = default;
  // The simulation's constructor: wanderInterval = 60 + 40 × one draw of `random`.
  Critter(GameRandom& random, std::string type = "sheep");
};

struct Corpse : ComponentOf<Corpse, ComponentType::Corpse> {
  std::string originalUnitTypeId;
  std::string originalRace;
  double decayTimer = CORPSE_DECAY_TICKS;  // ticks; fractional under a decay speed other than 1
  EntityId originalEntityId = 0;
  Corpse() = default;
  Corpse(std::string unitType, std::string race, int decay = 400, EntityId original = 0)
      : originalUnitTypeId(std::move(unitType)),
        originalRace(std::move(race)),
        decayTimer(decay),
        originalEntityId(original) {}
};

struct Rubble : ComponentOf<Rubble, ComponentType::Rubble> {
  int gridWidth = 0;
  int gridHeight = 0;
  std::string buildingTypeId;
  double decayTimer = RUBBLE_DECAY_TICKS_MIN;  // ticks; fractional under a decay speed other than 1
  int maxDecayTimer = 600;
  Rubble() = default;
  // The decay argument sets both timers, and maxDecayTimer keeps the starting value for
  // comparison: with 450 of 600 ticks left, the share is 0.75. As decayTimer is a double, that
  // division isn't truncated.
  Rubble(int w, int h, std::string type, int decay = 600)
      : gridWidth(w), gridHeight(h), buildingTypeId(std::move(type)), decayTimer(decay), maxDecayTimer(decay) {}
};

struct MagicPool : ComponentOf<MagicPool, ComponentType::MagicPool> {
  std::string poolType;
  double radius = 0;
  double regenRate = 0;
  int width = 3;
  int height = 3;
  MagicPool() = default;
  MagicPool(std::string type, double r, double regen, int w = 3, int h = 3)
      : poolType(std::move(type)), radius(r), regenRate(regen), width(w), height(h) {}
};

struct Door : ComponentOf<Door, ComponentType::Door> {
  std::string orientation;
  int width = 0;
  std::vector<GridPoint> tiles;
  // Open and broken are independent flags, and the constructor accepts any combination. Setting
  // one doesn't alter the other, nor the tiles.
  bool isOpen = false;
  bool broken = false;
  Door() = default;
  Door(std::string o, int w, std::vector<GridPoint> t, bool open = false, bool isBroken = false)
      : orientation(std::move(o)), width(w), tiles(std::move(t)), isOpen(open), broken(isBroken) {}
};

struct Doodad : ComponentOf<Doodad, ComponentType::Doodad> {
  std::string kind;
  Doodad() = default;
  explicit Doodad(std::string k) : kind(std::move(k)) {}
};

struct Breakable : ComponentOf<Breakable, ComponentType::Breakable> {
  // An empty JSON object by default, so a lookup by key finds nothing instead of meeting a null
  // value.
  nlohmann::json lootTable = nlohmann::json::object();
  Breakable() = default;
  explicit Breakable(nlohmann::json loot) : lootTable(std::move(loot)) {}
};

// A marker without fields. The time limit is a separate record, SummonLifetime, so being summoned
// and having a limited life can be tested independently.
struct Summoned : ComponentOf<Summoned, ComponentType::Summoned> {};

struct SummonLifetime : ComponentOf<SummonLifetime, ComponentType::SummonLifetime> {
  int remainingTicks = 0;
  int totalTicks = 0;
  SummonLifetime() = default;
  // Both counters start equal, and only remainingTicks is meant to fall; the total is what the
  // remaining share is measured against.
  explicit SummonLifetime(int ticks) : remainingTicks(ticks), totalTicks(ticks) {}
};

struct Authored : ComponentOf<Authored, ComponentType::Authored> {
  std::string aid;
  std::string tag;
  std::string displayName;
  // Free key and value texts in insertion order, so walking them gives the order in which they
  // were added, not an alphabetical one.
  OrderedMap<std::string, std::string> kv;
  Authored() = default;
  Authored(std::string a, std::string t = {}, std::string name = {}, OrderedMap<std::string, std::string> values = {})
      : aid(std::move(a)), tag(std::move(t)), displayName(std::move(name)), kv(std::move(values)) {}
};

}  // namespace korvath::sim
