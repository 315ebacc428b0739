/*
 * Checks the component records one by one: the catalogue that turns a name into a type and a new
 * record, then the arithmetic and limits inside single components. Apart from the catalogue tests,
 * the cases build their records directly and compare public fields after a few calls, with no
 * running game behind them. Rules with many branches are written as tables that a loop walks. The
 * factory registry is shared between tests, so the test that registers a factory also clears it
 * again.
 */
#include "sim/core/components.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "sim/core/game_random.h"

namespace korvath::sim {
namespace {

// Walks the type values from 0 to COMPONENT_TYPE_COUNT and makes the round trip type, name, type,
// record, so a new type with a missing or repeated name fails here. The lookups after the loop
// show that matching is case-sensitive ("Position" is unknown) and that an unknown name yields
// null instead of a record.
TEST(ComponentCatalogue, EveryNameMapsToItsTypeAndBuildsItsRecord) {
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i < COMPONENT_TYPE_COUNT; ++i) {
    const auto type = static_cast<ComponentType>(i);
    const std::string_view name = componentName(type);
    EXPECT_TRUE(seen.insert(name).second) << "duplicate name " << name;
    ASSERT_EQ(findComponentType(name), type) << name;
    auto record = createComponent(name);
    if (type == ComponentType::TriggerState || type == ComponentType::ResearchQueue) {
      EXPECT_EQ(record, nullptr) << name << " has no record type until its owner attaches one";
      continue;
    }
    // This has to be an ASSERT: the next lines dereference the record, and an EXPECT would carry
    // on with a null pointer.
    ASSERT_NE(record, nullptr) << name;
    EXPECT_EQ(record->name(), name);
    EXPECT_EQ(record->clone()->type(), type);
  }
  EXPECT_FALSE(findComponentType("Position"));
  EXPECT_FALSE(findComponentType(""));
  EXPECT_EQ(createComponent("noSuchComponent"), nullptr);
}

TEST(ComponentCatalogue, ReservedNamesTakeTheirOwnersFactory) {
  struct Stand : ComponentOf<Stand, ComponentType::ResearchQueue> {};
  registerComponentFactory(ComponentType::ResearchQueue, [] { return std::unique_ptr<Component>(new Stand()); });
  auto r = createComponent("researchQueue");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->name(), "researchQueue");
  // Passing nullptr empties the entry again. Otherwise the catalogue test, which expects null for
  // this type, would depend on which test ran first.
  registerComponentFactory(ComponentType::ResearchQueue, nullptr);
}

// A tile is 32 pixels wide, so (3, 5) gives 96 and 160, and column -1 gives -32. setGrid
// recomputes the pixels from the tile, discarding the fractional 100.5 set before it.
TEST(Components, PositionPutsPixelsOnTheTileCorner) {
  Position p(3, 5);
  EXPECT_EQ(p.pixelX, 96);
  EXPECT_EQ(p.pixelY, 160);
  p.pixelX = 100.5;
  p.setGrid(-1, 0);
  EXPECT_EQ(p.pixelX, -32);
}

TEST(Components, BonusElements) {
  Combat c(10, 1, 1);
  struct Step {
    bool add;
    const char* element;
    double amount;
    // The whole list expected after the step, order included: a new element goes to the end, and
    // removing one closes the gap.
    std::vector<BonusElement> after;
  } steps[] = {
      {true, "fire", 0, {}},
      {true, "fire", 5, {{"fire", 5}}},
      {true, "frost", 2, {{"fire", 5}, {"frost", 2}}},
      {true, "fire", -5, {{"frost", 2}}},  // reaches exactly 0: removed
      {false, "holy", 3, {{"frost", 2}}},  // no entry: nothing
      {false, "frost", 1, {{"frost", 1}}},
      {false, "frost", 4, {}},  // falls below 0: removed
      {true, "fire", 1, {{"fire", 1}}},
      {false, "fire", 0, {}},  // amount 0 removes the entry
  };
  // The steps share one Combat, so each row starts from the previous row's result and the rows
  // can't be reordered.
  for (const auto& s : steps) {
    if (s.add)
      c.addBonusElement(s.element, s.amount);
    else
      c.removeBonusElement(s.element, s.amount);
    EXPECT_EQ(c.bonusElements, s.after) << (s.add ? "add " : "remove ") << s.element << " " << s.amount;
  }
}

TEST(Components, HealthRemembersTheLongestCombatWindow) {
  Health h(80);
  EXPECT_EQ(h.max, 80);
  EXPECT_EQ(h.armorType, "medium");
  EXPECT_FALSE(h.isRecentlyDamaged());
  h.markDamaged(30);
  // The shorter window must not cut the running one: 10 after 30 leaves 30.
  h.markDamaged(10);
  EXPECT_EQ(h.combatTicksRemaining, 30);
  EXPECT_TRUE(h.isRecentlyDamaged());
}

TEST(Components, QuarryTakesFromTilesInOrder) {
  Quarry q({{0, 0, 3}, {1, 0, 0}, {0, 1, 5}});
  EXPECT_EQ(q.stoneTilesCovered, 3);
  // Takes 3 from the first tile, passes over the empty second and takes 1 from the third, leaving
  // 4 there. The return value is what was really taken, so the later request for 10 yields only 4.
  EXPECT_EQ(q.deductReserve(4), 4);
  EXPECT_EQ(q.stoneTiles[0].reserve, 0);
  EXPECT_EQ(q.stoneTiles[2].reserve, 4);
  EXPECT_EQ(q.deductReserve(10), 4);
  EXPECT_TRUE(q.isDepleted());
  EXPECT_EQ(q.deductReserve(1), 0);
}

// A full carrier refuses by returning false and keeps its load. Removing something that isn't
// aboard is reported by an empty or false result, and emptying an empty transport simply gives an
// empty list.
TEST(Components, CarriersRespectTheirCapacity) {
  Garrison g(2);
  EXPECT_TRUE(g.garrison({7, 0, 0, std::nullopt}));
  EXPECT_TRUE(g.garrison({8, 0, 0, std::nullopt}));
  EXPECT_FALSE(g.garrison({9, 0, 0, std::nullopt}));
  EXPECT_EQ(g.removeWorker(7)->entityId, 7);
  EXPECT_FALSE(g.removeWorker(7));
  EXPECT_EQ(g.removeAll().size(), 1u);
  EXPECT_TRUE(g.garrisoned.empty());

  Transport t(1);
  EXPECT_TRUE(t.board(4));
  EXPECT_FALSE(t.board(5));
  EXPECT_FALSE(t.unload(5));
  EXPECT_TRUE(t.unload(4));
  EXPECT_TRUE(t.unloadAll().empty());

  CorpseCarrier c(1);
  EXPECT_TRUE(c.load({{"unitTypeId", "a"}}));
  EXPECT_FALSE(c.load({{"unitTypeId", "b"}}));
  EXPECT_EQ(c.unloadAll().size(), 1u);
  // The is_array check matters because empty() is also true for a JSON null; unloading must leave
  // an empty array behind.
  EXPECT_TRUE(c.cargo.is_array() && c.cargo.empty());
}

// Without a seed the payload is the rounded middle of the range: gold 5 to 12 averages 8.5. With a
// seed each amount is its minimum plus a 32-bit hash, seed * 0x9E3779B1 + k * 40503, modulo the
// range size, where k is 0 for gold, 1 for oil, 2 for lumber and 3 for stone. Seed 1 gives oil 4 +
// 4 = 8; seed 0xFFFFFFFF gives lumber 4 and stone 7. Variant 7 falls back to gold; wrapping it
// modulo 3 would have given oil.
TEST(Components, ScrapPayloadFollowsVariantAndSeed) {
  using RA = std::vector<ResourceAmount>;
  struct Case {
    int variant;
    std::optional<std::uint32_t> seed;
    RA want;
  } cases[] = {
      {0, std::nullopt, {{"gold", 9}}},  // round(8.5) = 9
      {1, std::nullopt, {{"oil", 7}}},   // round(6.5) = 7
      {2, std::nullopt, {{"lumber", 5}, {"stone", 5}}},
      {7, std::nullopt, {{"gold", 9}}},
      // seed 1: gold 5 + (0x9E3779B1 mod 8) = 5 + 1; oil 4 + ((0x9E3779B1 + 40503) mod 2^32) mod 6
      {0, 1u, {{"gold", 6}}},
      {1, 1u, {{"oil", 4 + static_cast<int>((0x9E3779B1u + 40503u) % 6u)}}},
      // a seed whose product wraps past 2^32
      {2, 0xFFFFFFFFu,
       {{"lumber", 3 + static_cast<int>((0xFFFFFFFFu * 0x9E3779B1u + 2u * 40503u) % 5u)},
        {"stone", 3 + static_cast<int>((0xFFFFFFFFu * 0x9E3779B1u + 3u * 40503u) % 5u)}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ScrapNode(c.variant, 0, 1, 9, std::nullopt, c.seed).payload, c.want) << c.variant;
  // A payload passed in explicitly wins over the one variant 1 would produce.
  EXPECT_EQ(ScrapNode(1, 0, 1, 9, RA{{"gold", 1}}).payload, (RA{{"gold", 1}}));
}

TEST(Components, SpellModifiersAndAutoCast) {
  Spellcaster s(100);
  EXPECT_EQ(s.maxMana, 100);
  s.spellCostMultiplier = 0.5;
  s.spellAoeMultiplier = 2;
  s.spellRangeMultiplier = 1.5;
  SpellEntry cheap;
  cheap.manaCost = 1;
  cheap.aoeRadius = 0;
  cheap.range = 4;
  s.applySpellModifiers(cheap);
  EXPECT_EQ(cheap.manaCost, 1);  // round(0.5) = 1, at least 1 anyway
  EXPECT_EQ(cheap.aoeRadius, 0);
  EXPECT_EQ(cheap.range, 6);
  SpellEntry big;
  big.manaCost = 75;
  big.aoeRadius = 2;
  s.applySpellModifiers(big);
  // 75 * 0.5 is 37.5 and rounds up to 38; truncating would give 37.
  EXPECT_EQ(big.manaCost, 38);
  EXPECT_EQ(big.aoeRadius, 4);
  // The return value is the new state, so the second call turns the spell off and removes it from
  // the set.
  EXPECT_TRUE(s.toggleAutoCast("heal"));
  EXPECT_FALSE(s.toggleAutoCast("heal"));
  EXPECT_TRUE(s.autoCastSpells.empty());
}

TEST(Components, SpellCooldownTick) {
  SpellCooldown c;
  c.startCooldown("a", 2);
  c.startCooldown("b", 1);
  c.startGlobalCooldown(3);
  // A shorter global cooldown does not replace a longer one, so 3 stays. After the two ticks
  // below, 1 is left.
  c.startGlobalCooldown(1);
  EXPECT_EQ(c.globalCooldownRemaining, 3);
  c.tick();
  EXPECT_TRUE(c.isOnCooldown("a"));
  // An entry that reaches 0 is erased, not kept at zero, so the map holds only spells still
  // cooling down.
  EXPECT_FALSE(c.cooldowns.contains("b"));
  c.tick();
  EXPECT_FALSE(c.isOnCooldown("a"));
  EXPECT_TRUE(c.cooldowns.empty());
  EXPECT_EQ(c.globalCooldownRemaining, 1);
}

// Id and stat are fixed so that two auras compete for the same entry and only the arguments decide
// the outcome. The cases keep auraSource at 5 and vary source.
BuffEntry aura(std::optional<EntityId> auraSource, std::optional<EntityId> source, double mod, int ticks, bool noStack) {
  BuffEntry b;
  b.id = "aura";
  b.stat = "armor";
  b.modifier = mod;
  b.remainingTicks = ticks;
  b.sourceEntityId = source;
  b.isAura = true;
  b.auraSourceId = auraSource;
  b.noStack = noStack;
  return b;
}

BuffEntry plain(std::string id, std::string stat, double mod, int ticks, EntityId source = 1) {
  BuffEntry b;
  b.id = std::move(id);
  b.stat = std::move(stat);
  b.modifier = mod;
  b.remainingTicks = ticks;
  b.sourceEntityId = source;
  return b;
}

// Covers how addBuff treats an entry with a matching id. A no-stack aura merges even across
// sources: more ticks or a larger magnitude replaces the entry, otherwise only the ticks are
// taken, even downwards (9 to 4). A stacking aura merges only with the same sourceEntityId and
// keeps its old modifier, 2 despite the incoming 7. A plain buff takes the new stat, source and
// ticks but keeps the larger magnitude, so 5 survives 3 while -5 replaces 5.
TEST(Components, BuffMerging) {
  struct Case {
    const char* what;
    std::vector<BuffEntry> start;
    BuffEntry add;
    std::vector<BuffEntry> want;
  } cases[] = {
      {"no-stack aura with more ticks takes everything", {aura(5, 1, 2, 3, true)}, aura(5, 2, 1, 9, true),
       {aura(5, 2, 1, 9, true)}},
      {"no-stack aura: stronger modifier wins", {aura(5, 1, 2, 9, true)}, aura(5, 2, -3, 4, true),
       {aura(5, 2, -3, 4, true)}},
      {"no-stack aura: weaker modifier keeps the old", {aura(5, 1, 2, 9, true)}, aura(5, 2, 1, 4, true),
       {aura(5, 1, 2, 4, true)}},
      {"stacking aura refreshes the same source", {aura(5, 1, 2, 3, false)}, aura(5, 1, 7, 8, false),
       {aura(5, 1, 2, 8, false)}},
      {"stacking aura of another source appends", {aura(5, 1, 2, 3, false)}, aura(5, 2, 7, 8, false),
       {aura(5, 1, 2, 3, false), aura(5, 2, 7, 8, false)}},
      {"plain buff refreshes and keeps the stronger", {plain("rage", "damage", 5, 2)}, plain("rage", "speed", 3, 10, 4),
       {plain("rage", "speed", 5, 10, 4)}},
      {"plain buff takes an equal magnitude", {plain("rage", "damage", 5, 2)}, plain("rage", "damage", -5, 3),
       {plain("rage", "damage", -5, 3)}},
      {"item buffs always take the new value", {plain("item:ring", "armor", 5, 2)}, plain("item:ring", "armor", 1, 2),
       {plain("item:ring", "armor", 1, 2)}},
      {"different id appends", {plain("a", "armor", 1, 2)}, plain("b", "armor", 1, 2),
       {plain("a", "armor", 1, 2), plain("b", "armor", 1, 2)}},
  };
  for (const auto& c : cases) {
    Buff b;
    // Sets the list directly, so the starting entries don't pass through the merging under test.
    b.buffs = c.start;
    b.addBuff(c.add);
    EXPECT_EQ(b.buffs, c.want) << c.what;
  }
}

TEST(Components, BuffTickBonusAndPrefixRemoval) {
  Buff b;
  b.buffs = {plain("a", "armor", 2, 1), plain("b", "armor", 3, 0), plain("c", "armor", 4, -1), plain("d", "damage", 1, 2)};
  EXPECT_EQ(b.getStatBonus("armor"), 6);  // remaining 0 does not count; −1 (permanent) does
  b.tick();
  // One entry has expired, which moves "d" up to index 2 with its ticks down from 2 to 1. The
  // permanent "c" is still there, as the prefix removal shows by lowering the size to 2.
  EXPECT_EQ(b.buffs.size(), 3u);
  EXPECT_EQ(b.buffs[2].remainingTicks, 1);
  b.removeBuffsByIdPrefix("c");
  EXPECT_EQ(b.buffs.size(), 2u);
}

TEST(Components, FortressWeaponsFireStaggered) {
  FortressWeapon w(nlohmann::json{{"count", 4}, {"attackSpeed", 0.5}});
  // Weapon i starts with a timer of i * attackSpeed, so the four don't fire together.
  EXPECT_EQ(w.cooldownTimers, (std::vector<double>{0, 0.5, 1, 1.5}));
  // An absurd count from the data must not allocate a billion timers; the list stays within 256.
  FortressWeapon broken(nlohmann::json{{"count", 1e9}, {"attackSpeed", 0}});
  EXPECT_LE(broken.cooldownTimers.size(), 256u);
  for (double t : broken.cooldownTimers) EXPECT_EQ(t, 0);
}

TEST(Components, HeroResourceFillsEnergyOnly) {
  HeroResource rage(nlohmann::json{{"maxPool", 80}});
  EXPECT_EQ(rage.kind, "rage");
  EXPECT_EQ(rage.pool, 0);
  HeroResource energy(nlohmann::json{{"kind", "energy"}, {"maxPool", 80}, {"pool", 3}, {"poolLabel", 7}});
  // Energy starts full at maxPool, overriding the given pool of 3, while rage starts at 0.
  EXPECT_EQ(energy.pool, 80);
  EXPECT_EQ(energy.poolLabel, "Rage");  // wrong type ignored
}

// A stack holds 20 and an unstackable item takes one slot each. The steps build on one inventory,
// so the slot numbers depend on their order. Adding 16 potions to stacks of 20 and 5 puts 15 into
// slot 1 and 1 into slot 2.
TEST(Components, InventoryStacksAndSlots) {
  Inventory inv;
  EXPECT_EQ(inv.slots.size(), 9u);
  EXPECT_TRUE(inv.addItem("potion", 25, true));
  EXPECT_EQ(inv.slots[0].count, 20);
  EXPECT_EQ(inv.slots[1].count, 5);
  EXPECT_TRUE(inv.addItem("potion", 16, true));  // tops up slot 1 first, then a new stack
  EXPECT_EQ(inv.slots[1].count, 20);
  EXPECT_EQ(inv.slots[2].count, 1);
  EXPECT_TRUE(inv.addItem("sword", 2, false));
  EXPECT_EQ(inv.slots[3].itemId, "sword");
  EXPECT_EQ(inv.slots[4].count, 1);
  EXPECT_TRUE(inv.addItem("x", 0, false));
  // False does not mean nothing changed: a caller that retries the full amount would add too many.
  EXPECT_FALSE(inv.addItem("shield", 5, false));  // four free slots: four fit and stay
  EXPECT_EQ(inv.firstFreeSlot(), -1);
  EXPECT_FALSE(inv.addItemInstance("ring", {{"seed", 1}}));
  EXPECT_TRUE(inv.expandSlots());
  EXPECT_EQ(inv.maxSlots, 12);
  EXPECT_TRUE(inv.addItemInstance("ring", {{"seed", 1}}));
  EXPECT_EQ(inv.slots[9].instance, nlohmann::json({{"seed", 1}}));
  // Growth stops at 30 slots. The call still returns true because some slots were added; at the
  // limit it returns false.
  EXPECT_TRUE(inv.expandSlots(100));
  EXPECT_EQ(inv.slots.size(), 30u);
  EXPECT_FALSE(inv.expandSlots());
}

TEST(Components, EquipmentListsSlotsInKeyOrder) {
  Equipment e;
  e.slots[*Equipment::slotIndex("ring")] = "band";
  e.slots[*Equipment::slotIndex("weapon")] = "axe";
  // The ring was put on first, yet the axe is listed first: the order comes from the slot index,
  // neither from the time of equipping nor from the alphabet.
  EXPECT_EQ(e.equippedItemIds(), (std::vector<std::string>{"axe", "band"}));
  EXPECT_FALSE(Equipment::slotIndex("pants"));
}

TEST(Components, CritterDrawsOnceFromTheGivenGenerator) {
  GameRandom a(7), b(7);
  Critter c(a);
  const double draw = b.next();
  EXPECT_EQ(c.wanderInterval, 60 + 40 * draw);
  // Both generators began with the same seed and b drew once, so equal states prove the
  // constructor drew exactly once. An extra draw would shift every later value taken from a shared
  // generator.
  EXPECT_EQ(a.getState(), b.getState());
  GameRandom untouched(7);
  Critter copy;  // default: no draw
  EXPECT_EQ(copy.wanderInterval, 60);
}

}  // namespace
}  // namespace korvath::sim
