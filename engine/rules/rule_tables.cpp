/*
 * Turns JSON texts into one RuleTables value and answers lookups by building role. Each loader
 * parses its text, reads the entries and throws on the first bad one, so no half-filled table is
 * ever returned. For units, buildings, upgrades and heroes an IdIndex records each id's position
 * in the matching vector, whose order must therefore not change once it is filled. Buildings of
 * playable races are raised to their role's floors on the way in. ruleTables() does all this on
 * its first call and then serves the same constant object.
 */
#include "rules/rule_tables.h"

#include <stdexcept>

#include "rules/def_schema.h"
#include "rules/embedded_data.h"
#include "rules/vocabulary.h"

namespace korvath::rules {

std::string_view embeddedRuleFile(std::string_view name) {
  for (std::size_t i = 0; i < EMBEDDED_RULE_FILE_COUNT; ++i)
    if (EMBEDDED_RULE_FILES[i].name == name) return EMBEDDED_RULE_FILES[i].text;
  return {};
}

std::uint32_t IdIndex::hashOf(std::string_view id) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (char c : id) {
    // The cast keeps bytes of 0x80 and above from being sign-extended where char is signed, which
    // would alter the upper bits of the hash.
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

// Doubles the table and puts every used slot back through insert, since the masked start position
// changes with the size. Sizes run 64, 128, 256, so they stay powers of two, as the masks in
// insert and find need.
void IdIndex::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
  count_ = 0;
  for (auto& s : old)
    if (s.used) insert(s.id, s.position);
}

void IdIndex::insert(std::string_view id, std::size_t position) {
  // Keeps at least half the slots free, which guarantees that the probe loops here and in find
  // reach an unused slot and stop. With 64 slots the 33rd id grows the table, as 33 * 2 = 66
  // exceeds 64.
  if ((count_ + 1) * 2 > slots_.size()) grow();
  const std::uint32_t h = hashOf(id);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (!s.used) {
      s = Slot{h, static_cast<std::uint32_t>(position), std::string(id), true};
      ++count_;
      return;
    }
    if (s.hash == h && s.id == id) {
      s.position = static_cast<std::uint32_t>(position);
      return;
    }
  }
}

std::size_t IdIndex::find(std::string_view id) const {
  // Without slots the mask would wrap to the largest size_t and the loop would read outside the
  // vector.
  if (slots_.empty()) return NOT_FOUND;
  const std::uint32_t h = hashOf(id);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = h & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (!s.used) return NOT_FOUND;
    if (s.hash == h && s.id == id) return s.position;
  }
}

namespace {

using nlohmann::json;

struct RoleFloorRow {
  std::string_view role;
  RoleFloor floor;
};

// Each row gives the base hit points, the hit points per tile and the minimum armor. Roles without
// a row, such as path, torch or oil_rig, keep the values from the data.
constexpr RoleFloorRow ROLE_FLOORS[] = {
    {"tower", {380, 12, 5}},         {"wall", {300, 0, 8}},           {"fortress", {2400, 0, 12}},
    {"sensor_tower", {550, 0, 6}},   {"farm", {380, 20, 3}},          {"town_hall", {520, 20, 5}},
    {"barracks", {480, 22, 4}},      {"archery_range", {460, 22, 4}}, {"workshop", {500, 22, 4}},
    {"stable", {500, 22, 4}},        {"library", {500, 22, 4}},       {"marketplace", {500, 22, 4}},
    {"blacksmith", {520, 22, 4}},    {"sky_forge", {520, 22, 4}},     {"altar", {520, 22, 4}},
    {"observatory", {520, 22, 4}},   {"lumber_mill", {460, 18, 3}},   {"quarry", {460, 18, 4}},
    {"bank", {520, 24, 6}},          {"loot_hoard", {520, 24, 6}},    {"lumber_grove", {420, 0, 3}},
    {"dock", {600, 18, 4}},          {"merchant_dock", {600, 18, 4}}, {"boat_foundry", {480, 18, 4}},
    {"refinery", {460, 16, 3}},
};

json parseFile(std::string_view name, std::string_view text) {
  if (text.empty()) throw std::runtime_error("rule table " + std::string(name) + " is missing");
  // With exceptions switched off by the last argument, a syntax error yields a discarded value, so
  // the message can name the table.
  json j = json::parse(text.begin(), text.end(), nullptr, false);
  if (j.is_discarded()) throw std::runtime_error("rule table " + std::string(name) + " is not valid JSON");
  return j;
}

[[noreturn]] void tableError(std::string_view file, const std::string& id, const std::vector<FieldError>& errors) {
  std::string msg = "rule table " + std::string(file) + ", entry '" + id + "': ";
  for (std::size_t i = 0; i < errors.size(); ++i) msg += (i ? "; " : "") + errors[i].message;
  throw std::runtime_error(msg);
}

// Called for the written units and then for the creep units with the same RuleTables, so an id
// used in both files is refused as a duplicate as well.
void loadUnits(RuleTables& t, std::string_view file, std::string_view text) {
  json list = parseFile(file, text);
  if (!list.is_array()) throw std::runtime_error("rule table " + std::string(file) + " must be a list");
  for (auto& entry : list) {
    UnitEntry e;
    std::vector<FieldError> errors;
    if (!readUnitDef(entry, e.def, errors))
      tableError(file, entry.is_object() ? entry.value("id", std::string("?")) : std::string("?"), errors);
    if (t.unitIndex.contains(e.def.id)) throw std::runtime_error("rule table " + std::string(file) + ": duplicate unit id '" + e.def.id + "'");
    e.source = std::move(entry);
    // The size before push_back is the position the entry is about to take. The id must also be
    // read before e is moved from.
    t.unitIndex.insert(e.def.id, t.units.size());
    t.units.push_back(std::move(e));
  }
}

json resistsToJson(const Resists& r) {
  json j = json::object();
  for (const auto& [type, v] : r) j[type] = v;
  return j;
}

void loadBuildings(RuleTables& t, std::string_view file, std::string_view text) {
  json list = parseFile(file, text);
  if (!list.is_array()) throw std::runtime_error("rule table " + std::string(file) + " must be a list");
  for (auto& entry : list) {
    BuildingEntry e;
    std::vector<FieldError> errors;
    if (!readBuildingDef(entry, e.def, errors))
      tableError(file, entry.is_object() ? entry.value("id", std::string("?")) : std::string("?"), errors);
    if (t.buildingIndex.contains(e.def.id))
      throw std::runtime_error("rule table " + std::string(file) + ": duplicate building id '" + e.def.id + "'");
    BuildingDef& d = e.def;
    // Role floors and role resists, for the playable races only.
    if (isPlayableRace(d.race)) {
      if (const RoleFloor* f = roleFloor(d.role)) {
        int hp = floorHp(*f, d.width * d.height);
        if (d.hp < hp) d.hp = hp;
        if (d.armor < f->armor) d.armor = f->armor;
        // The kept JSON must agree with the definition; otherwise an override merged over source
        // would bring back the values from before the floor.
        entry["hp"] = d.hp;
        entry["armor"] = d.armor;
      }
      // Defaults fill in only when the entry declares no resists. A declared set replaces them
      // whole, so a farm that lists only holy does not also get the farm's fire value.
      if (!d.resists) {
        const Resists& r = roleDefaultResists(d.role);
        if (!r.empty()) {
          d.resists = r;
          entry["resists"] = resistsToJson(r);
        }
      }
    }
    e.source = std::move(entry);
    t.buildingIndex.insert(d.id, t.buildings.size());
    t.buildings.push_back(std::move(e));
  }
}

void loadUpgrades(RuleTables& t, std::string_view text) {
  constexpr std::string_view FILE = "upgrades.json";
  json list = parseFile(FILE, text);
  if (!list.is_array()) throw std::runtime_error("rule table upgrades.json must be a list");
  // No JSON copy is kept for upgrades, hence the const loop; units and buildings move their
  // entries into source.
  for (const auto& entry : list) {
    UpgradeEntry e;
    std::vector<FieldError> errors;
    if (!readUpgradeDef(entry, e.def, errors))
      tableError(FILE, entry.is_object() ? entry.value("id", std::string("?")) : std::string("?"), errors);
    if (t.upgradeIndex.contains(e.def.id))
      throw std::runtime_error("rule table upgrades.json: duplicate research id '" + e.def.id + "'");
    t.upgradeIndex.insert(e.def.id, t.upgrades.size());
    t.upgrades.push_back(std::move(e));
  }
}

void loadHeroes(RuleTables& t, std::string_view text) {
  constexpr std::string_view FILE = "heroes.json";
  json list = parseFile(FILE, text);
  if (!list.is_array()) throw std::runtime_error("rule table heroes.json must be a list");
  for (const auto& entry : list) {
    HeroEntry e;
    std::vector<FieldError> errors;
    if (!readHeroDef(entry, e.def, errors))
      tableError(FILE, entry.is_object() ? entry.value("heroId", std::string("?")) : std::string("?"), errors);
    if (t.heroIndex.contains(e.def.heroId))
      throw std::runtime_error("rule table heroes.json: duplicate hero id '" + e.def.heroId + "'");
    t.heroIndex.insert(e.def.heroId, t.heroes.size());
    t.heroes.push_back(std::move(e));
  }
}

// Returns a colour unchanged unless it is # and six hex digits. For #ff8000 the channels 255, 128
// and 0 become 153, 76 and 0, giving #994c00; the division drops fractions and the digits come out
// in lower case.
std::string darker(const std::string& hex) {
  auto nib = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() != 7 || hex[0] != '#') return hex;
  static const char* DIGITS = "0123456789abcdef";
  std::string out = "#";
  for (int i = 0; i < 3; ++i) {
    int hi = nib(hex[1 + 2 * i]), lo = nib(hex[2 + 2 * i]);
    if (hi < 0 || lo < 0) return hex;
    int v = (hi * 16 + lo) * 3 / 5;  // 60 % of each channel
    out += DIGITS[v / 16];
    out += DIGITS[v % 16];
  }
  return out;
}

void loadRaces(RuleTables& t, std::string_view text) {
  json list = parseFile("races.json", text);
  if (!list.is_array() || list.size() != PLAYABLE_RACES.size())
    throw std::runtime_error("rule table races.json must list the nine races");
  for (std::size_t i = 0; i < list.size(); ++i) {
    const json& r = list[i];
    RaceConfig c;
    c.race = r.at("race").get<std::string>();
    // getRaceConfig uses the position in PLAYABLE_RACES to index races, so a swapped pair would
    // serve one race's data under another's name.
    if (c.race != PLAYABLE_RACES[i]) throw std::runtime_error("rule table races.json: race " + c.race + " out of order");
    const json& units = r.at("units");
    const json& buildings = r.at("buildings");
    // The size test catches surplus keys, and at() below throws for a missing or misspelt slot, so
    // the keys must match the slot names exactly.
    if (units.size() != RACE_UNIT_SLOTS.size() || buildings.size() != RACE_BUILDING_SLOTS.size())
      throw std::runtime_error("rule table races.json: " + c.race + " must fill every slot");
    for (std::size_t s = 0; s < RACE_UNIT_SLOTS.size(); ++s)
      c.units[s] = units.at(std::string(RACE_UNIT_SLOTS[s])).get<std::string>();
    for (std::size_t s = 0; s < RACE_BUILDING_SLOTS.size(); ++s)
      c.buildings[s] = buildings.at(std::string(RACE_BUILDING_SLOTS[s])).get<std::string>();
    const json& d = r.at("display");
    c.display.name = d.at("name").get<std::string>();
    c.display.pluralName = d.at("pluralName").get<std::string>();
    c.display.color = d.at("color").get<std::string>();
    c.display.colorGradient = darker(c.display.color);
    t.races.push_back(std::move(c));
  }
}

}  // namespace

const RoleFloor* roleFloor(std::string_view role) {
  for (const auto& row : ROLE_FLOORS)
    if (row.role == role) return &row.floor;
  return nullptr;
}

// A 4 by 4 town hall gets 520 + 20 * 16 = 840 hit points; a wall has no share per tile, so its
// floor is 300 at any size.
int floorHp(const RoleFloor& floor, int area) { return floor.hpBase + floor.hpPerTile * area; }

// The sets are static so that the returned reference outlives the call. Values can be negative, as
// for farm, lumber_mill and lumber_grove, so zero is not the lower bound.
const Resists& roleDefaultResists(std::string_view role) {
  static const Resists NONE;
  static const Resists FIRE_FROST_20 = {{"fire", 0.2}, {"frost", 0.2}};
  static const Resists TOWER = {{"fire", 0.15}};
  static const Resists TOWN_HALL = {{"fire", 0.15}, {"frost", 0.15}};
  static const Resists QUARRY = {{"fire", 0.2}, {"frost", 0.15}};
  static const Resists FIRE_WEAK_30 = {{"fire", -0.3}};
  static const Resists GROVE = {{"fire", -0.4}};
  static const Resists SKY_FORGE = {{"frost", 0.15}};
  if (role == "fortress" || role == "wall" || role == "bank" || role == "loot_hoard") return FIRE_FROST_20;
  if (role == "tower") return TOWER;
  if (role == "town_hall") return TOWN_HALL;
  if (role == "quarry") return QUARRY;
  if (role == "farm" || role == "lumber_mill") return FIRE_WEAK_30;
  if (role == "lumber_grove") return GROVE;
  if (role == "sky_forge") return SKY_FORGE;
  return NONE;
}

// Units come before playableUnitIds, which is drawn from them. The order also decides which
// table's error is thrown when several are bad. Slot ids and description keys are not matched
// against the units here.
RuleTables buildRuleTables(std::string_view unitsJson, std::string_view creepUnitsJson, std::string_view buildingsJson,
                           std::string_view creepBuildingsJson, std::string_view racesJson,
                           std::string_view descriptionsJson, std::string_view upgradesJson,
                           std::string_view heroesJson) {
  RuleTables t;
  loadUnits(t, "units.json", unitsJson);
  loadUnits(t, "creep_units.json", creepUnitsJson);
  loadBuildings(t, "buildings.json", buildingsJson);
  loadBuildings(t, "creep_buildings.json", creepBuildingsJson);
  loadRaces(t, racesJson);
  json desc = parseFile("unit_descriptions.json", descriptionsJson);
  if (!desc.is_object()) throw std::runtime_error("rule table unit_descriptions.json must be a record");
  for (auto it = desc.begin(); it != desc.end(); ++it) {
    if (!it->is_string()) throw std::runtime_error("rule table unit_descriptions.json: '" + it.key() + "' is not text");
    t.unitDescriptions.emplace(it.key(), it->get<std::string>());
  }
  for (const auto& e : t.units)
    if (e.def.race != NEUTRAL_RACE && e.def.race != CREEP_RACE) t.playableUnitIds.push_back(e.def.id);
  loadUpgrades(t, upgradesJson);
  loadHeroes(t, heroesJson);
  return t;
}

const RuleTables& ruleTables() {
  // Initialisation of a local static is thread-safe and happens once; if building throws, nothing
  // is stored and the next call tries again.
  static const RuleTables tables =
      buildRuleTables(embeddedRuleFile("units.json"), embeddedRuleFile("creep_units.json"),
                      embeddedRuleFile("buildings.json"), embeddedRuleFile("creep_buildings.json"),
                      embeddedRuleFile("races.json"), embeddedRuleFile("unit_descriptions.json"),
                      embeddedRuleFile("upgrades.json"), embeddedRuleFile("heroes.json"));
  return tables;
}

}  // namespace korvath::rules
