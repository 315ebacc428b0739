// What completed research does: each unit stat on the researcher's listed units only, paths,
// walls and buildings, the replay on a unit made later, and the chart that only the researcher's
// side sees.
#include "sim/systems/production/research_effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rules/upgrade_defs.h"
#include "rules/vocabulary.h"
#include "sim/core/components.h"
#include "sim/core/state_hash.h"
#include "sim/match/game.h"
#include "sim/systems/day_night.h"
#include "sim/systems/fog_of_war.h"

namespace korvath::sim {
namespace {

// Seat 0 (this machine, dwarf) and its ally seat 1 (dwarf) on team 0; seat 2 (goblin) on team 1.
// The match starts empty; the tests place what they need.
MatchConfig threeSeats() {
  TileMap map(48, 48);
  MatchConfig c;
  c.customMapData = serializeMap(map, Json::object(), MapContent{}, {{6, 6}, {40, 6}, {40, 40}}, MapExtras{});
  c.slots = {{0, "human", "dwarf", 0}, {1, "ai", "dwarf", 0}, {2, "ai", "goblin", 1}};
  c.mapSeed = 5;
  c.startContent = false;
  return c;
}

class ResearchEffects : public ::testing::Test {
 protected:
  void SetUp() override { game.init(); }

  Entity& unit(std::string_view type, int owner, int x, int y) {
    const std::optional<EntityId> id = game.spawnUnit(type, x, y, owner);
    EXPECT_TRUE(id) << type;
    return *game.world().getEntity(*id);
  }
  Entity& building(std::string_view type, int owner, int x, int y, bool complete = true) {
    const std::optional<EntityId> id = game.spawnBuilding(type, x, y, owner, complete);
    EXPECT_TRUE(id) << type;
    return *game.world().getEntity(*id);
  }
  const rules::UpgradeDef& upgrade(std::string_view id) {
    const rules::UpgradeDef* def = rules::getUpgradeDef(id);
    EXPECT_TRUE(def) << id;
    return *def;
  }
  void research(int player, std::string_view id) {
    game.getPlayer(player)->upgrades.insert(std::string(id));
    applyResearchEffect(game.simContext(), player, upgrade(id));
  }

  Game game{threeSeats()};
};

using Reader = std::function<std::optional<double>(const Entity&)>;

template <class C, class F>
Reader field(F read) {
  return [read](const Entity& e) -> std::optional<double> {
    const C* c = e.get<C>();
    if (!c) return std::nullopt;
    return read(*c);
  };
}

// Every numeric unit stat: the researcher's listed units gain the modifier (mana regeneration at
// its tuning scale), and nothing else moves — not the same units of an ally or an enemy, nor the
// researcher's other units.
TEST_F(ResearchEffects, EachUnitStatChangesItsFieldOnTheResearchersListedUnitsOnly) {
  struct Case {
    const char* upgradeId;
    const char* listedUnit;
    Reader read;
    double gain;
  };
  const std::vector<Case> cases = {
      {"dwarf_attack_1", "dwarf_ironguard", field<Combat>([](const Combat& c) { return c.damage; }), 1},
      {"dwarf_arrow_fletching", "dwarf_crossbowman", field<Combat>([](const Combat& c) { return c.range; }), 2},
      {"dwarf_quiver", "dwarf_crossbowman", field<Combat>([](const Combat& c) { return c.attackSpeed; }), 0.2},
      {"dwarf_armor_1", "dwarf_ironguard", field<Health>([](const Health& h) { return h.armor; }), 1},
      {"dwarf_magic_resist_1", "dwarf_ironguard", field<Health>([](const Health& h) { return h.magicResist; }), 2},
      {"dwarf_caravan_speed", "dwarf_trade_cart", field<Movement>([](const Movement& m) { return m.speed; }), 0.5},
      {"dwarf_lumber_speed", "dwarf_miner", field<Gatherer>([](const Gatherer& g) { return g.gatherRate; }), 0.2},
      {"dwarf_gold_carry", "dwarf_miner", field<Gatherer>([](const Gatherer& g) { return g.maxCarry; }), 10},
      {"dwarf_mana_regen_1", "dwarf_runesmith", field<Spellcaster>([](const Spellcaster& s) { return s.manaRegen; }),
       0.5 * LEGACY_MANA_REGEN_TUNING_SCALE},
      {"dwarf_spell_power_1", "dwarf_runesmith", [](const Entity& e) -> std::optional<double> {
         const Buff* b = e.get<Buff>();
         return b ? b->getStatBonus("spellPower") : 0;
       }, 5},
      {"dwarf_fire_warding", "dwarf_ironguard", field<Health>([](const Health& h) { return h.resists.get("fire", 0.0); }),
       0.25},
      {"dwarf_forge_heated_rounds", "dwarf_crossbowman", field<Combat>([](const Combat& c) {
         double fire = 0;
         for (const BonusElement& b : c.bonusElements)
           if (b.element == "fire") fire += b.amount;
         return fire;
       }), 5},
      {"dwarf_jetpack_boost", "dwarf_ironjumper", field<Hopper>([](const Hopper& h) { return h.hopDistance; }), 2},
  };
  const std::vector<const char*> bystanders = {"dwarf_ironguard", "dwarf_crossbowman", "dwarf_miner",
                                               "dwarf_runesmith", "dwarf_ironjumper",  "dwarf_trade_cart"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.upgradeId);
    game.world().clear();
    const rules::UpgradeDef& def = upgrade(c.upgradeId);
    ASSERT_TRUE(rules::upgradeAppliesTo(def, c.listedUnit));
    struct Placed {
      Entity* e;
      bool reached;
      std::optional<double> before;
    };
    std::vector<Placed> placed;
    int x = 4;
    auto place = [&](const char* type, int owner, bool reached) {
      Entity& e = unit(type, owner, x, owner * 12 + 10);
      x += 3;
      placed.push_back({&e, reached, c.read(e)});
    };
    place(c.listedUnit, 0, true);
    place(c.listedUnit, 1, false);
    place(c.listedUnit, 2, false);
    for (const char* type : bystanders)
      if (!rules::upgradeAppliesTo(def, type)) place(type, 0, false);
    ASSERT_TRUE(placed.front().before) << "the listed unit lacks the component";

    applyResearchEffect(game.simContext(), 0, def);

    for (const Placed& p : placed) {
      SCOPED_TRACE(p.e->get<UnitType>()->unitTypeId + " of player " + std::to_string(p.e->get<Owner>()->playerId));
      const std::optional<double> after = c.read(*p.e);
      ASSERT_EQ(after.has_value(), p.before.has_value());
      if (after) {
        EXPECT_DOUBLE_EQ(*after, *p.before + (p.reached ? c.gain : 0));
      }
    }
  }
}

// The stats that set or add something rather than count up.
TEST_F(ResearchEffects, TypedStatsSetTheArmourAndDamageTypeAndAddBonusElements) {
  Entity& ironguard = unit("dwarf_ironguard", 0, 5, 5);
  Entity& crossbow = unit("dwarf_crossbowman", 0, 8, 5);
  research(0, "dwarf_runic_plating");
  EXPECT_EQ(ironguard.get<Health>()->armorType, "heavy");
  EXPECT_NE(crossbow.get<Health>()->armorType, "heavy");

  rules::UpgradeDef frostBolts = upgrade("dwarf_frost_forged_arrows");
  frostBolts.effect.stat = "damageType:frost";
  applyResearchEffect(game.simContext(), 0, frostBolts);
  EXPECT_EQ(crossbow.get<Combat>()->damageType, "frost");
  EXPECT_EQ(ironguard.get<Combat>()->damageType, "slash");

  research(0, "dwarf_forge_heated_rounds");
  research(0, "dwarf_frost_forged_arrows");
  EXPECT_EQ(crossbow.get<Combat>()->bonusElements, (std::vector<BonusElement>{{"fire", 5}, {"frost", 4}}));
}

// Unlocked spells land on the spellcaster once, tagged with the research they need; a unit
// without mana gets a spellcaster to hold them.
TEST_F(ResearchEffects, UnlockedSpellsJoinTheSpellcasterOfEachListedUnit) {
  struct Case {
    const char* upgradeId;
    const char* unitType;
    const char* spellId;
  };
  for (const Case& c : {Case{"dwarf_shield_wall", "dwarf_ironguard", "shield_wall"},
                        Case{"dwarf_ram_ironhide", "dwarf_ram_rider", "ram_ironhide"},
                        Case{"dwarf_broadside", "dwarf_ironclad", "dwarf_naval_bombard"}}) {
    SCOPED_TRACE(c.upgradeId);
    game.world().clear();
    Entity* u = nullptr;
    if (std::string_view(c.unitType) == "dwarf_ironclad") {
      // A ship needs water to stand on; a bare record of its type and owner is enough here.
      u = &game.world().createEntity();
      u->add<Owner>(0, "dwarf");
      u->add<UnitType>(c.unitType);
    } else {
      u = &unit(c.unitType, 0, 5, 5);
    }
    const rules::UpgradeDef& def = upgrade(c.upgradeId);
    research(0, def.id);
    applyOwnedResearch(game.simContext(), *u);  // replayed on top: still one copy
    const Spellcaster* caster = u->get<Spellcaster>();
    ASSERT_TRUE(caster);
    EXPECT_TRUE(u->has<SpellCooldown>());
    const auto n = std::count_if(caster->spells.begin(), caster->spells.end(),
                                 [&](const SpellEntry& s) { return s.id == c.spellId; });
    EXPECT_EQ(n, 1);
    for (const SpellEntry& s : caster->spells)
      if (s.id == c.spellId) {
        EXPECT_EQ(s.requiresResearch, c.upgradeId);
      }
    game.getPlayer(0)->upgrades = {};
  }
}

TEST_F(ResearchEffects, RoadUpgradeTurnsEveryCompletePathOfThePlayerIntoAFasterRoad) {
  std::vector<Entity*> own;
  for (int i = 0; i < 4; ++i) own.push_back(&building("dwarf_path", 0, 10 + i, 20));
  Entity& foundation = building("dwarf_path", 0, 10, 24, false);
  Entity& allyPath = building("dwarf_path", 1, 10, 28);
  Entity& enemyPath = building("goblin_path", 2, 10, 32);
  const double pathHp = own[0]->get<Health>()->max;
  const NavGrid& nav = game.navGrid();

  research(0, "dwarf_road_upgrade");

  for (Entity* p : own) {
    const auto* pos = p->get<Position>();
    EXPECT_EQ(p->get<Building>()->buildingType, "dwarf_upgraded_path");
    EXPECT_EQ(p->get<BuildingType>()->buildingTypeId, "dwarf_upgraded_path");
    EXPECT_EQ(nav.getSpeedModifier(pos->gridX, pos->gridY, 0), UPGRADED_PATH_SPEED_BONUS);
    EXPECT_EQ(nav.getSpeedModifier(pos->gridX, pos->gridY, 2), 1) << "the road speeds its owner only";
    EXPECT_EQ(p->get<Health>()->max, pathHp);
  }
  struct Untouched {
    Entity* path;
    const char* type;
    int owner;
    double speed;
  };
  for (const Untouched& u : {Untouched{&foundation, "dwarf_path", 0, 1}, Untouched{&allyPath, "dwarf_path", 1, PATH_SPEED_BONUS},
                             Untouched{&enemyPath, "goblin_path", 2, PATH_SPEED_BONUS}}) {
    const auto* pos = u.path->get<Position>();
    EXPECT_EQ(u.path->get<Building>()->buildingType, u.type);
    EXPECT_EQ(nav.getSpeedModifier(pos->gridX, pos->gridY, u.owner), u.speed);
  }
}

// Walls double, other buildings grow by the modifier; the health fraction stays, rounded down.
// Foundations wait for completion, which applies the research itself.
TEST_F(ResearchEffects, FortificationAndReinforcementRaiseMaximaKeepingTheHealthFraction) {
  struct Case {
    const char* upgradeId;
    const char* buildingType;
    int owner;
    bool complete;
    double current;
    double expectMax;
    double expectCurrent;
  };
  const std::vector<Case> cases = {
      {"dwarf_wall_fortification", "dwarf_wall", 0, true, 300, 600, 600},
      {"dwarf_wall_fortification", "dwarf_wall", 0, true, 150.7, 600, 301},
      {"dwarf_wall_fortification", "dwarf_tower", 0, true, 428, 428, 428},
      {"dwarf_wall_fortification", "dwarf_wall", 0, false, 30, 300, 30},
      {"dwarf_wall_fortification", "dwarf_wall", 1, true, 300, 300, 300},
      {"dwarf_building_reinforcement", "dwarf_town_hall", 0, true, 839, 1050, 1048},
      {"dwarf_building_reinforcement", "dwarf_tower", 0, true, 101, 535, 126},
      {"dwarf_building_reinforcement", "dwarf_wall", 0, true, 300, 375, 375},
      {"dwarf_building_reinforcement", "dwarf_path", 0, true, 80, 100, 100},
      {"dwarf_building_reinforcement", "dwarf_farm", 0, false, 46, 460, 46},
      {"goblin_building_reinforcement", "goblin_farm", 2, true, 460, 575, 575},
      {"dwarf_building_reinforcement", "goblin_farm", 2, true, 460, 460, 460},
      // The human and undead lines work on standing walls and buildings as the others' do.
      {"human_wall_fortification", "human_wall", 0, true, 320, 640, 640},
      {"undead_building_reinforcement", "undead_farm", 0, true, 255, 637, 318},
  };
  int slot = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.upgradeId) + " on " + c.buildingType + " of player " + std::to_string(c.owner));
    game.world().clear();  // the grids keep the earlier footprints, so each case has its own spot
    Entity& b = building(c.buildingType, c.owner, 4 + (slot % 4) * 11, 4 + (slot / 4) * 11, c.complete);
    ++slot;
    b.get<Health>()->current = c.current;
    const int researcher = c.upgradeId[0] == 'g' ? 2 : 0;
    applyResearchEffect(game.simContext(), researcher, upgrade(c.upgradeId));
    EXPECT_EQ(b.get<Health>()->max, c.expectMax);
    EXPECT_EQ(b.get<Health>()->current, c.expectCurrent);
  }
}

// A unit made after the research takes every owned upgrade that reaches it, in the order the
// owner completed them, and ends up as one that stood through each completion.
TEST_F(ResearchEffects, ANewUnitReplaysItsOwnersResearchInCompletionOrder) {
  const std::vector<std::string> order = {"dwarf_frost_forged_arrows", "dwarf_attack_1", "dwarf_market_toll_1",
                                          "dwarf_master_builders_1", "dwarf_forge_heated_rounds",
                                          "dwarf_arrow_fletching", "dwarf_ranged_armor_1", "dwarf_cartography"};
  Entity& veteran = unit("dwarf_crossbowman", 0, 5, 5);
  for (const std::string& id : order) research(0, id);
  Entity& recruit = unit("dwarf_crossbowman", 0, 9, 5);
  Entity& allyRecruit = unit("dwarf_crossbowman", 1, 13, 5);
  const Combat base = *allyRecruit.get<Combat>();
  const double baseArmor = allyRecruit.get<Health>()->armor;
  applyOwnedResearch(game.simContext(), recruit);
  applyOwnedResearch(game.simContext(), allyRecruit);

  const Combat& c = *recruit.get<Combat>();
  EXPECT_EQ(c.bonusElements, (std::vector<BonusElement>{{"frost", 4}, {"fire", 5}}));
  EXPECT_EQ(c.range, base.range + 2);
  EXPECT_EQ(c.damage, base.damage) << "the melee line does not reach crossbowmen";
  EXPECT_EQ(recruit.get<Health>()->armor, veteran.get<Health>()->armor);
  EXPECT_EQ(c.bonusElements, veteran.get<Combat>()->bonusElements);
  EXPECT_EQ(c.range, veteran.get<Combat>()->range);
  EXPECT_EQ(recruit.get<Health>()->armor, baseArmor + 1);
  EXPECT_TRUE(allyRecruit.get<Combat>()->bonusElements.empty()) << "the ally holds none of it";
  EXPECT_EQ(allyRecruit.get<Combat>()->range, base.range);

  // The other order gives the other element order.
  game.getPlayer(0)->upgrades = {};
  for (auto it = order.rbegin(); it != order.rend(); ++it) game.getPlayer(0)->upgrades.insert(*it);
  Entity& late = unit("dwarf_crossbowman", 0, 17, 5);
  applyOwnedResearch(game.simContext(), late);
  EXPECT_EQ(late.get<Combat>()->bonusElements, (std::vector<BonusElement>{{"fire", 5}, {"frost", 4}}));
}

// A chart lifts the fog shown here only when the researcher is its viewer (this machine's player,
// or the seat the view was switched to) or the viewer's ally; an enemy's chart is the enemy's
// business.
TEST_F(ResearchEffects, AChartExploresTheMapOnlyForTheViewersSide) {
  struct Case {
    std::optional<int> switchViewTo;
    int researcher;
    bool explored;
  };
  for (const Case& c : {Case{std::nullopt, 2, false}, Case{std::nullopt, 1, true}, Case{std::nullopt, 0, true},
                        Case{2, 2, true}, Case{2, 0, false}}) {
    SCOPED_TRACE(std::to_string(c.switchViewTo.value_or(-1)) + " researcher " + std::to_string(c.researcher));
    Game match(threeSeats());
    match.init();
    if (c.switchViewTo) {
      for (const auto& system : match.world().systems())
        if (auto* fogSystem = dynamic_cast<FogOfWarSystem*>(system.get())) fogSystem->setPlayerId(*c.switchViewTo);
    }
    const FogOfWar& fog = match.fog();
    ASSERT_FALSE(fog.isExplored(47, 47));
    const rules::UpgradeDef* chart = rules::getUpgradeDef(c.researcher == 2 ? "goblin_cartography" : "dwarf_cartography");
    ASSERT_TRUE(chart);
    applyResearchEffect(match.simContext(), c.researcher, *chart);
    EXPECT_EQ(fog.isExplored(47, 47), c.explored);
    EXPECT_EQ(fog.isExplored(0, 0), c.explored);
  }
}

// Night-vision research is read by the fog each night: the owner's listed units keep their full
// sight, and an ally's research does not lend it.
TEST_F(ResearchEffects, NightVisionKeepsTheFullSightOfTheOwnersListedUnitsAtNight) {
  struct Case {
    std::optional<int> researcher;
    int visibleTiles;
  };
  for (const Case& c : {Case{std::nullopt, 49}, Case{0, 81}, Case{1, 49}}) {
    SCOPED_TRACE(c.researcher.value_or(-1));
    Game match(threeSeats());
    match.init();
    ASSERT_TRUE(match.spawnUnit("dwarf_ironguard", 20, 20, 0));  // sight 5
    if (c.researcher) match.getPlayer(*c.researcher)->upgrades.insert("dwarf_night_vision");
    match.dayNight().setForcedPhase(DayPhase::NIGHT);
    match.update(0.05);
    int visible = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 48; ++x) visible += match.fog().isVisible(x, y) ? 1 : 0;
    EXPECT_EQ(visible, c.visibleTiles);
  }
}

// Research whose stat another rule reads, or whose id another rule tests, changes nothing when it
// completes.
TEST_F(ResearchEffects, ResearchReadElsewhereChangesNothingAtCompletion) {
  for (const char* type : {"dwarf_ironguard", "dwarf_crossbowman", "dwarf_miner", "dwarf_thunderhawk"})
    unit(type, 0, 5 + static_cast<int>(game.world().entityCount()) * 3, 8);
  building("dwarf_barracks", 0, 20, 20);
  building("dwarf_blacksmith", 0, 30, 30);
  const std::uint32_t before = worldStateHash(game.world(), game.players());
  int checked = 0;
  for (const rules::UpgradeDef* def : rules::getUpgradesByRace("dwarf")) {
    const auto kind = rules::upgradeStatKind(def->effect.stat);
    ASSERT_TRUE(kind) << def->id;
    if (*kind != rules::UpgradeStatKind::BY_ID && *kind != rules::UpgradeStatKind::READ_BY_RULE) continue;
    if (rules::isMapRevealStat(def->effect.stat)) continue;
    applyResearchEffect(game.simContext(), 0, *def);
    EXPECT_EQ(worldStateHash(game.world(), game.players()), before) << def->id;
    ++checked;
  }
  EXPECT_GT(checked, 20);
}

}  // namespace
}  // namespace korvath::sim
