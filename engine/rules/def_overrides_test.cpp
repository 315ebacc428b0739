// The override layer: patches and clones resolve as merges over the shipped entry, invalid
// entries are reported and skipped one by one, and caches follow installs and clears.
#include "rules/def_overrides.h"

#include <gtest/gtest.h>

#include "rules/building_defs.h"
#include "rules/def_schema.h"
#include "rules/unit_defs.h"

namespace korvath::rules {
namespace {

using nlohmann::json;

// Overrides are shared state that getUnitDef and getBuildingDef read without being handed
// anything, so tests built on this fixture must leave none behind.
class DefOverrides : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too, so a test that stops halfway does not pass its patches on to
  // the next one.
  void TearDown() override { clearDefOverrides(); }
  // json::parse throws on malformed text, so a typo in a literal fails the test with an exception
  // and cannot pass for a validation issue. Since an install clears what was there, a later call
  // in the same test starts again from the shipped tables.
  static std::vector<OverrideIssue> install(const char* text) { return installDefOverrides(json::parse(text)); }
};

// The JSON of a definition without the named fields, to compare "everything else".
json without(json j, std::initializer_list<const char*> keys) {
  // Erasing a key that the object lacks does nothing, and j is a copy taken by value, so the
  // caller's JSON stays whole.
  for (const char* k : keys) j.erase(k);
  return j;
}

// Covers how a patch merges: scalars are replaced, records merge key by key, and lists are
// replaced as a whole.
TEST_F(DefOverrides, PatchChangesOnlyThePatchedFields) {
  // Taken before the install and held as JSON values, so the later comparison does not depend on
  // what the definition pointer refers to by then. The plain json type also ignores key order,
  // unlike the ordered_json that unitDefToJson returns.
  const json miner = unitDefToJson(*getUnitDef("dwarf_miner"));
  EXPECT_TRUE(install(R"({"units":[{"id":"dwarf_miner","patch":{"hp":500}}]})").empty());
  const UnitDef* patched = getUnitDef("dwarf_miner");
  EXPECT_EQ(patched->hp, 500);
  // Compares pointers, not contents: a second lookup must hand out the same object instead of
  // building a new one.
  EXPECT_EQ(getUnitDef("dwarf_miner"), patched);  // resolved once, then memoised
  EXPECT_EQ(getUnitDef("dwarf_ironguard")->hp, 60);
  // With hp taken out of both sides, a change to some other field would show up here.
  EXPECT_EQ(without(unitDefToJson(*patched), {"hp"}), without(miner, {"hp"}));

  // The other three amounts of the miner are 0, so this case alone would also pass if the patch
  // replaced the whole cost. The bank below settles it: its 100 and 200 survive a patch that names
  // only gold.
  install(R"({"units":[{"id":"dwarf_miner","patch":{"cost":{"gold":10}}}]})");
  EXPECT_EQ(getUnitDef("dwarf_miner")->cost, (Cost{10, 0, 0, 0}));
  install(R"({"buildings":[{"id":"dwarf_bank","patch":{"cost":{"gold":10}}}]})");
  EXPECT_EQ(getBuildingDef("dwarf_bank")->cost, (Cost{10, 100, 200, 0}));

  // A list is not merged item by item: the patched list becomes the whole requirement, and an
  // empty list removes the requirements altogether.
  install(R"({"units":[{"id":"dwarf_ironguard","patch":{"requires":["dwarf_barracks"]}}]})");
  EXPECT_EQ(getUnitDef("dwarf_ironguard")->requiredBuildings, std::vector<std::string>{"dwarf_barracks"});
  install(R"({"units":[{"id":"dwarf_ironguard","patch":{"requires":[]}}]})");
  EXPECT_TRUE(getUnitDef("dwarf_ironguard")->requiredBuildings.empty());

  // The shipped 30 comes back, which shows that patching never wrote into the table's own entry.
  clearDefOverrides();
  EXPECT_EQ(getUnitDef("dwarf_miner")->hp, 30);
}

// A clone takes its base's fields under a new id and joins the lookups and listings after the
// shipped entries.
TEST_F(DefOverrides, CloneIsListedAfterTheTableWithTheBaseFields) {
  EXPECT_TRUE(install(R"({"units":[{"id":"dwarf_deep_miner","baseId":"dwarf_miner","patch":{}}]})").empty());
  const UnitDef* clone = getUnitDef("dwarf_deep_miner");
  ASSERT_NE(clone, nullptr);
  // The id is the one field allowed to differ, because an empty patch adds nothing of its own.
  EXPECT_EQ(without(unitDefToJson(*clone), {"id"}), without(unitDefToJson(*getUnitDef("dwarf_miner")), {"id"}));
  auto all = getAllUnitDefs();
  // 230 is the 229 shipped units plus this clone, and the 25 dwarves below are 24 plus one. Both
  // numbers must be raised when a unit is added to the tables.
  ASSERT_EQ(all.size(), 230u);
  EXPECT_EQ(all.back()->id, "dwarf_deep_miner");
  auto dwarves = getUnitsByRace("dwarf");
  ASSERT_EQ(dwarves.size(), 25u);
  EXPECT_EQ(dwarves.back()->id, "dwarf_deep_miner");
  // allDefIds works on the list it is given, not on the whole unit table, so one table id and one
  // clone make two.
  EXPECT_EQ(allDefIds(DefKind::Unit, {"dwarf_miner"}), (std::vector<std::string>{"dwarf_miner", "dwarf_deep_miner"}));
  // The shipped id lists are not touched by clones.
  EXPECT_EQ(playableUnitIds().size(), 194u);
}

// Covers a base id that names nothing, once under a new id and once under a shipped one. The first
// stays unknown, and the second keeps its shipped hp of 30 instead of taking the 5 from the
// refused entry.
TEST_F(DefOverrides, CloneOfAMissingBaseResolvesToTheTablesOwnEntry) {
  install(R"({"units":[{"id":"dwarf_new","baseId":"nobody","patch":{"hp":5}},
                       {"id":"dwarf_miner","baseId":"nobody","patch":{"hp":5}}]})");
  EXPECT_EQ(getUnitDef("dwarf_new"), nullptr);
  EXPECT_EQ(getUnitDef("dwarf_miner")->hp, 30);
}

// Pins the exact path and text of the errors, since callers show or log them as they are.
TEST_F(DefOverrides, ValidationErrorsCarryTheirPathAndMessage) {
  struct Case {
    const char* entry;
    const char* path;
    const char* message;
  };
  // The entries are built to break one rule at a time, because the loop below insists on exactly
  // one issue for each. An entry without a usable id has the path "unit:<missing>", as there is no
  // id to name.
  const Case cases[] = {
      {R"({"patch":{}})", "unit:<missing>", "override needs an id"},
      {R"({"id":"","patch":{}})", "unit:<missing>", "override needs an id"},
      {R"(17)", "unit:<missing>", "override needs an id"},
      {R"({"id":"dwarf_miner"})", "unit:dwarf_miner.patch", "patch must be an object"},
      {R"({"id":"dwarf_miner","patch":[1]})", "unit:dwarf_miner.patch", "patch must be an object"},
      {R"({"id":"dwarf_x","baseId":3,"patch":{}})", "unit:dwarf_x.baseId", "baseId must be a string"},
      {R"({"id":"dwarf_x","baseId":"dwarf_x","patch":{}})", "unit:dwarf_x.baseId",
       "a clone cannot use its own id as its base"},
      {R"({"id":"dwarf_miner","patch":{"id":"dwarf_king"}})", "unit:dwarf_miner.patch.id",
       "patch tries to rename the def to 'dwarf_king'; the id is fixed by the override key"},
      {R"({"id":"dwarf_miner","patch":{"spriteKey":""}})", "unit:dwarf_miner.spriteKey",
       "spriteKey must be a non-empty asset key"},
      {R"({"id":"dwarf_miner","patch":{"iconKey":4}})", "unit:dwarf_miner.iconKey",
       "iconKey must be a non-empty asset key"},
      {R"({"id":"dwarf_miner","patch":{"portraitKey":"my_upload"}})", "unit:dwarf_miner.portraitKey",
       "unknown asset key 'my_upload' — custom defs may only reference assets that already ship. There is no user "
       "asset upload in this phase."},
      // The sprite is looked up under the patch's race: a goblin sprite key on a dwarf clone fails.
      {R"({"id":"dwarf_y","baseId":"dwarf_miner","patch":{"spriteKey":"goblin_peon"}})", "unit:dwarf_y.spriteKey",
       "unknown asset key 'goblin_peon' — custom defs may only reference assets that already ship. There is no user "
       "asset upload in this phase."},
      // A clone's base id is held to the caps of every id and must name a shipped definition.
      {R"({"id":"dwarf_x","baseId":"","patch":{}})", "unit:dwarf_x.baseId",
       "baseId must be 1 to 64 characters of a-z, 0-9 and _"},
      {R"({"id":"dwarf_x","baseId":"Dwarf-Miner<b>","patch":{}})", "unit:dwarf_x.baseId",
       "baseId must be 1 to 64 characters of a-z, 0-9 and _"},
      {R"({"id":"dwarf_x","baseId":"dwarf_miner_a_very_long_base_id_that_goes_past_the_cap_of_sixty_four","patch":{}})",
       "unit:dwarf_x.baseId", "baseId must be 1 to 64 characters of a-z, 0-9 and _"},
      {R"({"id":"dwarf_x","baseId":"nobody","patch":{}})", "unit:dwarf_x.baseId",
       "unknown base id 'nobody': a clone copies a shipped unit definition"},
  };
  // Each entry is validated in a list of its own, so no issue can come from a neighbour. Nothing
  // is installed here.
  for (const auto& c : cases) {
    json overrides = {{"units", json::array({json::parse(c.entry)})}};
    // No asset check is passed, so sprite, icon and portrait keys are judged by what shipped
    // definitions of the same kind and race use.
    auto issues = validateDefOverrides(overrides);
    // Must be an ASSERT, because the lines after it read issues[0], which does not exist in an
    // empty list.
    ASSERT_EQ(issues.size(), 1u) << c.entry;
    EXPECT_EQ(issues[0].severity, "error");
    EXPECT_EQ(issues[0].path, c.path) << c.entry;
    EXPECT_EQ(issues[0].message, c.message) << c.entry;
  }
}

// A clone with an unknown base is reported and left out, while the other entries of the same
// install go through.
TEST_F(DefOverrides, ClonesOfUnknownBasesAreRefusedAndNotAdded) {
  auto issues = install(R"({"units":[{"id":"dwarf_new","baseId":"nobody","patch":{}},
                                     {"id":"dwarf_deep_miner","baseId":"dwarf_miner","patch":{}}],
                            "buildings":[{"id":"dwarf_hut","baseId":"dwarf_miner","patch":{}}]})");
  // The building fails although "dwarf_miner" exists, because a base is looked up among
  // definitions of the clone's own kind and that id is a unit.
  ASSERT_EQ(issues.size(), 2u);
  EXPECT_EQ(issues[0].path, "unit:dwarf_new.baseId");
  EXPECT_EQ(issues[0].index, 0);
  EXPECT_EQ(issues[1].message, "unknown base id 'dwarf_miner': a clone copies a shipped building definition");
  EXPECT_EQ(addedDefIds(DefKind::Unit), std::vector<std::string>{"dwarf_deep_miner"});
  EXPECT_TRUE(addedDefIds(DefKind::Building).empty());
  EXPECT_EQ(describeDefOverrides().units, std::vector<std::string>{"dwarf_deep_miner"});
  // 229 shipped units and the one accepted clone. The refused clone would have made it 231.
  EXPECT_EQ(getAllUnitDefs().size(), 230u);

  // Kinds whose tables live elsewhere are checked against the lookup their table registers.
  const json potion = {{"id", "item_potion"}};
  // The lambda captures the local potion by reference, so the registration must not outlast this
  // test body.
  setOverrideBaseLookup(DefKind::Item, [&](std::string_view id) { return id == "item_potion" ? &potion : nullptr; });
  issues = install(R"({"items":[{"id":"item_a","baseId":"item_potion","patch":{}},
                                {"id":"item_b","baseId":"item_nothing","patch":{}}]})");
  // Removed before the ASSERT below, which would leave the function on failure and keep a lookup
  // that points at a dead local. TearDown clears overrides only.
  setOverrideBaseLookup(DefKind::Item, nullptr);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].path, "item:item_b.baseId");
  EXPECT_EQ(issues[0].index, 1);
  EXPECT_EQ(addedDefIds(DefKind::Item), std::vector<std::string>{"item_a"});
}

// The first clone may use a goblin sprite because its patch also sets the race to goblin; without
// that race the same key is refused in the error table above. Its modelId "any" matches no shipped
// key and still raises no issue.
TEST_F(DefOverrides, AssetKeysFollowThePatchRaceAndModelIdIsNeverRejected) {
  EXPECT_TRUE(validateDefOverrides(json::parse(R"({"units":[
      {"id":"dwarf_z","baseId":"dwarf_miner","patch":{"race":"goblin","spriteKey":"goblin_peon","modelId":"any"}},
      {"id":"merc_z","baseId":"merc_elf_ranger","patch":{"spriteKey":"merc_elf_ranger"}}]})"))
                  .empty());
  // A check passed by the caller takes the place of the shipped-key rule: this one accepts a key
  // that no shipped unit uses and ignores kind, field and race.
  AssetKeyCheck accept = [](DefKind, std::string_view, std::string_view, std::string_view key) {
    return key == "uploaded_sprite";
  };
  EXPECT_TRUE(
      validateDefOverrides(json::parse(R"({"units":[{"id":"dwarf_miner","patch":{"spriteKey":"uploaded_sprite"}}]})"),
                           &accept)
          .empty());
}

// Runs wrong types, values outside their range and unknown names through a full install, next to a
// valid entry that has to survive.
TEST_F(DefOverrides, PatchesAreTypeCheckedAndCappedAndBadEntriesSkippedAlone) {
  struct Case {
    const char* kind;
    const char* id;
    const char* patch;
    const char* path;
  };
  // Faults inside a nested record carry the record's path: a negative gold and the unknown "gems"
  // both end in ".cost". The speed 1e308 is a finite number and fails on its range, while the hp
  // of 2.5 fails for not being whole.
  const Case cases[] = {
      {"units", "dwarf_miner", R"({"hp":"lots"})", "unit:dwarf_miner.hp"},
      {"units", "dwarf_miner", R"({"hp":0})", "unit:dwarf_miner.hp"},
      {"units", "dwarf_miner", R"({"hp":2.5})", "unit:dwarf_miner.hp"},
      {"units", "dwarf_miner", R"({"isFlying":1})", "unit:dwarf_miner.isFlying"},
      {"units", "dwarf_miner", R"({"gridWidth":5000})", "unit:dwarf_miner.gridWidth"},
      {"units", "dwarf_miner", R"({"spawnCount":1000000})", "unit:dwarf_miner.spawnCount"},
      {"units", "dwarf_miner", R"({"buildTime":-1})", "unit:dwarf_miner.buildTime"},
      {"units", "dwarf_miner", R"({"cost":{"gold":-50}})", "unit:dwarf_miner.cost"},
      {"units", "dwarf_miner", R"({"cost":{"gems":5}})", "unit:dwarf_miner.cost"},
      {"units", "dwarf_miner", R"({"cost":12})", "unit:dwarf_miner.cost"},
      {"units", "dwarf_miner", R"({"role":"wizard"})", "unit:dwarf_miner.role"},
      {"units", "dwarf_miner", R"({"damageType":"acid"})", "unit:dwarf_miner.damageType"},
      {"units", "dwarf_miner", R"({"resists":{"fire":7}})", "unit:dwarf_miner.resists"},
      {"units", "dwarf_miner", R"({"requires":"dwarf_barracks"})", "unit:dwarf_miner.requires"},
      {"units", "dwarf_miner", R"({"speed":1e308})", "unit:dwarf_miner.speed"},
      {"units", "dwarf_miner", R"({"flyingSpeed":3})", "unit:dwarf_miner.flyingSpeed"},
      {"buildings", "dwarf_farm", R"({"width":100})", "building:dwarf_farm.width"},
      {"buildings", "dwarf_farm", R"({"populationProvided":-6})", "building:dwarf_farm.populationProvided"},
      {"buildings", "dwarf_farm", R"({"upgradesTo":[1,2]})", "building:dwarf_farm.upgradesTo"},
      {"buildings", "dwarf_fortress", R"({"fortressWeapons":{"cannons":{"count":1000}}})",
       "building:dwarf_fortress.fortressWeapons.cannons"},
  };
  for (const auto& c : cases) {
    json overrides = json::object();
    overrides[c.kind] = json::array({{{"id", c.id}, {"patch", json::parse(c.patch)}}});
    // For a building case "units" does not exist yet: operator[] creates it as null and push_back
    // turns null into a list. For a unit case the valid entry lands behind the bad one, which
    // shows that reading goes on after an error.
    overrides["units"].push_back({{"id", "dwarf_ironguard"}, {"patch", {{"hp", 61}}}});
    auto issues = installDefOverrides(overrides);
    ASSERT_FALSE(issues.empty()) << c.patch;
    // Only the start of the path is compared, so an issue may name a deeper part than the table
    // does.
    EXPECT_EQ(issues[0].path.substr(0, std::string(c.path).size()), c.path) << c.patch << ": " << issues[0].message;
    // The bad entry is skipped, the good one still installs.
    EXPECT_EQ(getUnitDef("dwarf_ironguard")->hp, 61) << c.patch;
    // The bad patch must leave no trace, not even a value cut down to the allowed range.
    EXPECT_EQ(getUnitDef("dwarf_miner")->hp, 30);
    EXPECT_EQ(getBuildingDef("dwarf_farm")->width, 2);
  }
}

// Of two entries with one id the first wins, so hp is 40, and only the second is reported.
TEST_F(DefOverrides, DuplicateIdsKeepTheFirstAndTopLevelShapeIsChecked) {
  auto issues = install(R"({"units":[{"id":"dwarf_miner","patch":{"hp":40}},{"id":"dwarf_miner","patch":{"hp":50}}]})");
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].path, "unit:dwarf_miner");
  EXPECT_EQ(issues[0].message, "duplicate override id 'dwarf_miner'");
  EXPECT_EQ(getUnitDef("dwarf_miner")->hp, 40);

  EXPECT_EQ(install(R"([1,2])")[0].message, "defOverrides must be an object");
  EXPECT_EQ(install(R"({"units":{"id":"x"}})")[0].message, "units must be a list");
  // The two failed installs have also cleared the earlier miner patch, because clearing comes
  // before validation.
  EXPECT_FALSE(hasDefOverrides());

  json many = {{"units", json::array()}};
  // 600 entries against a cap of 512: the first 512 are installed, and the 88 beyond it share a
  // single issue instead of raising one each.
  for (int i = 0; i < 600; ++i) many["units"].push_back({{"id", "dwarf_c" + std::to_string(i)}, {"baseId", "dwarf_miner"}, {"patch", json::object()}});
  issues = installDefOverrides(many);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(describeDefOverrides().units.size(), MAX_OVERRIDES_PER_LIST);
}

// The lookup before the install matters: it fills the cache with 1 by 1, so the 2 by 2 afterwards
// proves that the cached value was dropped. The last lookup proves the same for a clear.
TEST_F(DefOverrides, InstallAndClearDropTheFootprintCache) {
  EXPECT_EQ(getUnitFootprintById("dwarf_miner"), (Footprint{1, 1}));
  install(R"({"units":[{"id":"dwarf_miner","patch":{"gridWidth":2,"gridHeight":2}}]})");
  EXPECT_EQ(getUnitFootprintById("dwarf_miner"), (Footprint{2, 2}));
  clearDefOverrides();
  EXPECT_EQ(getUnitFootprintById("dwarf_miner"), (Footprint{1, 1}));
}

// The input order is miner, b, a, so a sorted result cannot come about by chance. The plain patch
// of the miner is described as an override but is missing from the added ids, which hold clones
// only.
TEST_F(DefOverrides, DescribeListsSortedIdsPerKind) {
  install(R"({"units":[{"id":"dwarf_miner","patch":{}},{"id":"dwarf_b","baseId":"dwarf_miner","patch":{}},
                       {"id":"dwarf_a","baseId":"dwarf_miner","patch":{}}],
              "items":[{"id":"item_x","patch":{"cost":3}}]})");
  OverrideSummary s = describeDefOverrides();
  EXPECT_EQ(s.units, (std::vector<std::string>{"dwarf_a", "dwarf_b", "dwarf_miner"}));
  EXPECT_EQ(s.items, std::vector<std::string>{"item_x"});
  EXPECT_TRUE(s.buildings.empty());
  EXPECT_EQ(addedDefIds(DefKind::Unit), (std::vector<std::string>{"dwarf_a", "dwarf_b"}));
}

// Items are resolved as plain JSON through a table given by the caller, with the same merge rules
// as units.
TEST_F(DefOverrides, OtherKindsResolveThroughTheirOwnTable) {
  const json potion = {{"id", "item_potion"}, {"cost", {{"gold", 50}, {"lumber", 0}}}, {"tags", {1, 2}}};
  JsonTableLookup table = [&](std::string_view id) -> const json* { return id == "item_potion" ? &potion : nullptr; };
  // With nothing installed the table's own object comes back, so the pointers match and no copy
  // was made.
  EXPECT_EQ(resolveOverride(DefKind::Item, "item_potion", table), &potion);
  install(R"({"items":[{"id":"item_potion","patch":{"cost":{"gold":5},"tags":[3]}},
                       {"id":"item_big_potion","baseId":"item_potion","patch":{}}]})");
  const json* patched = resolveOverride(DefKind::Item, "item_potion", table);
  ASSERT_NE(patched, nullptr);
  // The cost record merges, so lumber stays at 0, while the tags [1, 2] are replaced by [3].
  EXPECT_EQ((*patched)["cost"], json({{"gold", 5}, {"lumber", 0}}));
  EXPECT_EQ((*patched)["tags"], json({3}));
  const json* clone = resolveOverride(DefKind::Item, "item_big_potion", table);
  ASSERT_NE(clone, nullptr);
  // The clone carries its own id, not the one copied from its base.
  EXPECT_EQ((*clone)["id"], "item_big_potion");
  EXPECT_EQ(resolveOverride(DefKind::Item, "item_none", table), nullptr);
}

// Plain TEST without the fixture, because the function reads only its argument. The elf races need
// a full "wood_elf_" style prefix: "wood_elfish" falls back to the text before the first
// underscore, and "merc_elf_ranger" is merc although it contains "elf".
TEST(DefOverrideRace, InferredFromTheIdPrefix) {
  const std::pair<const char*, const char*> cases[] = {
      {"wood_elf_archer", "wood_elf"}, {"high_elf_x", "high_elf"}, {"dark_elf_y", "dark_elf"},
      {"dwarf_miner", "dwarf"},        {"shaper", "neutral"},      {"merc_elf_ranger", "merc"},
      {"wood_elfish", "wood"}};
  for (const auto& [id, race] : cases) EXPECT_EQ(inferRaceFromId(id), race) << id;
}

}  // namespace
}  // namespace korvath::rules
