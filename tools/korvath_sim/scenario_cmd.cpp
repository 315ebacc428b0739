// `korvath-sim scenario FILE`: plays the small world that one scenario file describes — a play map,
// seats, spawned units and buildings, resources, research and timed commands — as a real match, and prints
// one JSON line per report tick: the tick, the state hash, the players, every entity with the
// fields the file asks for, and the simulation's events since the line before. The format is
// described in tools/korvath_sim/README.md.
//
// The file is outside input. Every key at every level is checked before the match is assembled
// or anything runs; the first fault is refused with one line on standard error that names the key
// or the list index ("spawn[3].type: unknown unit or building type \"foo\"") and exit status 1.
// Units and buildings come from the match's own factories and commands go through the match's
// own decoder and command system, so a scenario shows what a match would do.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "command.h"
#include "map_file.h"
#include "rules/building_defs.h"
#include "rules/hero_defs.h"
#include "rules/races.h"
#include "rules/unit_defs.h"
#include "rules/upgrade_defs.h"
#include "sim/core/component_fields.h"
#include "sim/core/components.h"
#include "sim/core/demo_world.h"
#include "sim/core/state_hash.h"
#include "sim/map/map_json.h"
#include "sim/map/map_serializer.h"
#include "sim/match/entity_factories.h"
#include "sim/match/game.h"
#include "sim/systems/commands/command.h"

namespace korvath::tools {
namespace {

using sim::Json;

// Bounds both "ticks" and "report.every". At TICK_SECONDS a tick, the longest run covers 100000 x
// 0.05 = 5000 simulated seconds.
constexpr std::int64_t MAX_TICKS = 100000;
constexpr std::size_t MAX_SEATS = 8;
constexpr std::size_t MAX_SPAWNS = 10000;
constexpr std::size_t MAX_COMMANDS = 100000;
// Each field adds a value to every entity row of every report line. The cap also keeps the
// pairwise search for duplicates in readReport short.
constexpr std::size_t MAX_REPORT_FIELDS = 64;
constexpr std::size_t MAX_UPGRADES_PER_SEAT = 500;
// Events kept for one report line; the rest are counted in "eventsDropped".
constexpr std::size_t MAX_EVENTS_PER_LINE = 100000;
// The step handed to each Game::update, 20 ticks to a simulated second. The match command passes
// the same 0.05, so equal tick counts cover equal time in both.
constexpr double TICK_SECONDS = 0.05;

// A fault in the file: where (a key path such as "spawn[3].type", or "" for the whole file) and why.
struct Refusal {
  std::string where;
  std::string why;
};

// Leaves the reader at the first fault. Refusal does not derive from std::exception, so main's
// handler would not catch it: callers have to run inside the try of scenarioCommand. As it never
// returns, code after a failed check can rely on the checked value.
[[noreturn]] void refuse(std::string where, std::string why) { throw Refusal{std::move(where), std::move(why)}; }

// Extends a key path by one step: at("spawn[3]", "type") gives "spawn[3].type". With an empty
// `where`, the top level of the file, the key stands alone without a leading dot.
std::string at(const std::string& where, std::string_view key) {
  return where.empty() ? std::string(key) : where + "." + std::string(key);
}
std::string at(const std::string& where, std::size_t index) { return where + "[" + std::to_string(index) + "]"; }

// Refuses a misspelt optional key, which would otherwise be taken for an absent one and silently
// leave its default. `object` has to be known to be a JSON object already, since the iterator's
// key() is valid only there.
void checkKeys(const Json& object, const std::string& where, std::initializer_list<std::string_view> known) {
  for (auto it = object.begin(); it != object.end(); ++it)
    if (std::find(known.begin(), known.end(), it.key()) == known.end()) refuse(at(where, it.key()), "unknown key");
}

// Hands back the reference it was given, so a check can wrap a lookup in one expression. list()
// and text() work the same way, and their results live only as long as the document.
const Json& object(const Json& v, const std::string& where) {
  if (!v.is_object()) refuse(where, "must be an object");
  return v;
}

// The size is checked before the caller looks at a single entry, so an oversized list costs no
// per-entry work.
const Json& list(const Json& v, const std::string& where, std::size_t cap) {
  if (!v.is_array()) refuse(where, "must be a list");
  if (v.size() > cap) refuse(where, "holds more than " + std::to_string(cap) + " entries");
  return v;
}

// Judges the value, not its spelling: 5 and 5.0 both give 5, while 2.5 fails the floor comparison.
// The finite and range checks come before the cast because converting a double that does not fit
// the integer type is undefined. The bounds used here are small enough to be exact as doubles.
std::int64_t wholeNumber(const Json& v, const std::string& where, std::int64_t min, std::int64_t max) {
  const std::string range = "must be a whole number from " + std::to_string(min) + " to " + std::to_string(max);
  if (!v.is_number()) refuse(where, range);
  const double d = v.get<double>();
  if (!std::isfinite(d) || d != std::floor(d) || d < static_cast<double>(min) || d > static_cast<double>(max))
    refuse(where, range);
  return static_cast<std::int64_t>(d);
}

const std::string& text(const Json& v, const std::string& where) {
  if (!v.is_string()) refuse(where, "must be text");
  return v.get_ref<const std::string&>();
}

bool flag(const Json& v, const std::string& where) {
  if (!v.is_boolean()) refuse(where, "must be true or false");
  return v.get<bool>();
}

// Only an absent key counts as missing. A key holding null is returned, and the type check of the
// caller then refuses it. The same goes for optional(): "seed": null is a fault, not a request for
// the default.
const Json& required(const Json& object, const std::string& where, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) refuse(at(where, key), "is missing");
  return *it;
}

const Json* optional(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// ---------------------------------------------------------------- the file

struct SpawnEntry {
  // Checked here only for being text; spawnAll looks it up among the heroes, units and buildings.
  std::string type;
  int owner = 0;
  int x = 0;
  int y = 0;
  // Unset when the file does not say. The difference matters: a building then counts as complete,
  // while a unit is refused if the key is given at all, even as true.
  std::optional<bool> complete;
};

// Filled in two stages: readCommands stores the tick and the raw record, and decodeCommands fills
// `command` later, because decoding needs the spawned world. Until then `command` holds only its
// default.
struct TimedCommand {
  std::int64_t tick = 0;
  std::size_t index = 0;  // in the file's list
  Json record;
  sim::Command command;
};

// `path` is the text from the file and becomes the key in each entity row; `field` is its parsed
// form, which reportLine uses to find the component and read the value.
struct ReportField {
  std::string path;
  sim::ComponentFieldPath field;
};

struct Scenario {
  // The text the match is built from. It can differ from the file's own text, as readMap may add a
  // rule to it.
  std::string mapText;
  int mapWidth = 0;
  int mapHeight = 0;
  double seed = 1;
  // A seat's position here is also its playerId and the digit that names it in "resources" and
  // "upgrades".
  std::vector<sim::SeatConfig> seats;
  bool startContent = false;
  std::vector<SpawnEntry> spawn;
  // Per seat: research the seat holds from the start, in file order.
  std::vector<std::vector<std::string>> upgrades;
  std::vector<TimedCommand> commands;
  std::int64_t ticks = 0;
  // Ticks between report lines; 0 means that only the last line is printed.
  std::int64_t every = 0;
  std::vector<ReportField> fields;
};

// Keeps the trailing slash so that a file name can be appended directly: "a/b/s.json" gives
// "a/b/". A path without a slash gives "", which leaves the map path relative to the working
// directory.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Brings both forms of "map" to text, settles the victory rule, then loads the map once to check
// it and learn its size. readSpawn needs that size for its coordinate bounds.
void readMap(const Json& v, const std::string& scenarioPath, Scenario& s) {
  if (v.is_string()) {
    const std::string& given = v.get_ref<const std::string&>();
    if (given.empty()) refuse("map", "must name a play map file");
    const std::string path = given.front() == '/' ? given : folderOf(scenarioPath) + given;
    std::string error;
    if (!readMapFile(path, s.mapText, error)) refuse("map", error);
  } else if (v.is_object()) {
    // An inline map is turned into text so that it takes the same route through the map reader as
    // a map from a file.
    s.mapText = sim::stringifyJson(v);
  } else {
    refuse("map", "must be the path of a play map file or a play-map object");
  }
  try {
    // A scenario's world plays on whoever falls: the match's victory check is off unless the
    // map's rules name "standardVictory" themselves.
    Json doc = sim::parseMapJson(s.mapText);
    // Anything but an object is left alone, so that deserializeMap below gives the reason for
    // refusing it. A missing "rules", or one that is not an object, becomes an empty object first
    // so that the rule can be set in it. The text is rewritten only when the rule was added.
    if (doc.is_object()) {
      if (!doc.contains("rules") || !doc["rules"].is_object()) doc["rules"] = Json::object();
      if (!doc["rules"].contains("standardVictory")) {
        doc["rules"]["standardVictory"] = false;
        s.mapText = sim::stringifyJson(doc);
      }
    }
    // This load serves only for checking and for the dimensions; the match loads the map again
    // from mapText.
    const sim::LoadedMap loaded = sim::deserializeMap(s.mapText);
    s.mapWidth = loaded.tileMap.width();
    s.mapHeight = loaded.tileMap.height();
  } catch (const sim::MapFormatError& e) {
    refuse("map", e.what());
  }
}

// Makes every seat "human", so no computer player is set up and a seat's orders come from the
// file's "commands".
void readSeats(const Json& v, Scenario& s) {
  list(v, "seats", MAX_SEATS);
  if (v.empty()) refuse("seats", "must list at least one seat");
  for (std::size_t i = 0; i < v.size(); ++i) {
    const std::string where = at("seats", i);
    const Json& seat = object(v[i], where);
    checkKeys(seat, where, {"race", "team"});
    sim::SeatConfig config;
    config.playerId = static_cast<int>(i);
    config.kind = "human";
    const std::string& race = text(required(seat, where, "race"), at(where, "race"));
    // "random" is not looked for among the playable races, so it is let through separately.
    const auto& races = rules::getAllPlayableRaces();
    if (race != "random" && std::find(races.begin(), races.end(), race) == races.end())
      refuse(at(where, "race"), "unknown race \"" + race + "\"");
    config.race = race;
    if (const Json* team = optional(seat, "team")) config.teamId = static_cast<int>(wholeNumber(*team, at(where, "team"), 0, 99));
    s.seats.push_back(std::move(config));
  }
}

// The seat a per-seat key ("0" to "7") names; refused when it names none of the scenario's seats.
std::size_t seatOfKey(const std::string& key, const std::string& where, const Scenario& s) {
  // Starts at a value that names no seat, and only a single digit replaces it. With two seats, "1"
  // gives 1, while "2", "01", "x" and the empty key all end in the refusal. One digit is enough
  // because MAX_SEATS is 8.
  std::size_t seat = s.seats.size();
  if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') seat = static_cast<std::size_t>(key[0] - '0');
  if (seat >= s.seats.size())
    refuse(where, "names no seat of this scenario (seats are 0 to " + std::to_string(s.seats.size() - 1) + ")");
  return seat;
}

void readUpgrades(const Json& v, Scenario& s) {
  object(v, "upgrades");
  // Gives each seat a list, empty where the file names none, so run() can index it by seat.
  // Without an "upgrades" key the outer vector stays empty and run() adds nothing.
  s.upgrades.assign(s.seats.size(), {});
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string where = at("upgrades", it.key());
    const std::size_t seat = seatOfKey(it.key(), where, s);
    const Json& ids = list(it.value(), where, MAX_UPGRADES_PER_SEAT);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const std::string& id = text(ids[i], at(where, i));
      if (!rules::getUpgradeDef(id)) refuse(at(where, i), "unknown upgrade \"" + id + "\"");
      s.upgrades[seat].push_back(id);
    }
  }
}

void readResources(const Json& v, Scenario& s) {
  object(v, "resources");
  for (auto it = v.begin(); it != v.end(); ++it) {
    const std::string where = at("resources", it.key());
    const std::size_t seat = seatOfKey(it.key(), where, s);
    const Json& amounts = object(it.value(), where);
    checkKeys(amounts, where, {"gold", "lumber", "stone", "oil"});
    sim::SeatResources& res = s.seats[seat].res;
    // Pairs each key with the optional it fills. An amount the file leaves out stays unset, which
    // is distinct from a given 0.
    const std::pair<const char*, std::optional<double>*> slots[] = {
        {"gold", &res.gold}, {"lumber", &res.lumber}, {"stone", &res.stone}, {"oil", &res.oil}};
    for (const auto& [name, slot] : slots) {
      const Json* a = optional(amounts, name);
      if (!a) continue;
      // Fractions are allowed here, unlike in wholeNumber. The comparison is written as a negated
      // range so that NaN, which fails every comparison, is refused too.
      if (!a->is_number() || !(a->get<double>() >= 0 && a->get<double>() <= sim::MAX_SEAT_RESOURCE))
        refuse(at(where, name), "must be a number from 0 to 1000000000");
      *slot = a->get<double>();
    }
  }
}

// Needs the seats and the map size, so readMap and readSeats have to run first.
void readSpawn(const Json& v, Scenario& s) {
  list(v, "spawn", MAX_SPAWNS);
  const std::int64_t lastSeat = static_cast<std::int64_t>(s.seats.size()) - 1;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const std::string where = at("spawn", i);
    const Json& entry = object(v[i], where);
    checkKeys(entry, where, {"type", "owner", "x", "y", "complete"});
    SpawnEntry e;
    e.type = text(required(entry, where, "type"), at(where, "type"));
    const Json& owner = required(entry, where, "owner");
    const std::string ownerWhy = "must be a seat of this scenario (0 to " + std::to_string(lastSeat) + "), " +
                                 std::to_string(sim::CREEP_PLAYER_ID) + " (creep) or " +
                                 std::to_string(sim::NEUTRAL_PLAYER_ID) + " (neutral)";
    if (!owner.is_number()) refuse(at(where, "owner"), ownerWhy);
    const double o = owner.get<double>();
    // Tested as a double before the cast, so 0.5 is refused instead of being cut to seat 0. The
    // creep and neutral ids are accepted by name, whatever the number of seats.
    if (!(o == sim::NEUTRAL_PLAYER_ID || o == sim::CREEP_PLAYER_ID ||
          (o >= 0 && o <= static_cast<double>(lastSeat) && o == std::floor(o))))
      refuse(at(where, "owner"), ownerWhy);
    e.owner = static_cast<int>(o);
    e.x = static_cast<int>(wholeNumber(required(entry, where, "x"), at(where, "x"), 0, s.mapWidth - 1));
    e.y = static_cast<int>(wholeNumber(required(entry, where, "y"), at(where, "y"), 0, s.mapHeight - 1));
    if (const Json* c = optional(entry, "complete")) e.complete = flag(*c, at(where, "complete"));
    s.spawn.push_back(std::move(e));
  }
}

void readCommands(const Json& v, Scenario& s) {
  list(v, "commands", MAX_COMMANDS);
  for (std::size_t i = 0; i < v.size(); ++i) {
    const std::string where = at("commands", i);
    const Json& entry = object(v[i], where);
    checkKeys(entry, where, {"tick", "command"});
    // Without this check the range below would read "from 0 to -1". An empty list is still
    // accepted with 0 ticks.
    if (s.ticks == 0) refuse(at(where, "tick"), "no command runs in a scenario of 0 ticks");
    TimedCommand c;
    // The last tick allowed is ticks - 1, because commands run before the update of their tick and
    // the loop in run() stops at `ticks`. With 100 ticks, 99 is the last.
    c.tick = wholeNumber(required(entry, where, "tick"), at(where, "tick"), 0, s.ticks - 1);
    c.index = i;
    c.record = object(required(entry, where, "command"), at(where, "command"));
    s.commands.push_back(std::move(c));
  }
}

void readReport(const Json& v, Scenario& s) {
  object(v, "report");
  checkKeys(v, "report", {"every", "fields"});
  if (const Json* every = optional(v, "every")) s.every = wholeNumber(*every, "report.every", 0, MAX_TICKS);
  if (const Json* fields = optional(v, "fields")) {
    list(*fields, "report.fields", MAX_REPORT_FIELDS);
    for (std::size_t i = 0; i < fields->size(); ++i) {
      const std::string where = at("report.fields", i);
      const std::string& path = text((*fields)[i], where);
      std::string error;
      const auto field = sim::parseComponentFieldPath(path, error);
      if (!field) refuse(where, error);
      // The path is the key in the entity row, so a second entry would only overwrite the first.
      for (const ReportField& f : s.fields)
        if (f.path == path) refuse(where, "\"" + path + "\" is listed twice");
      s.fields.push_back({path, *field});
    }
  }
}

Scenario readScenario(const std::string& path) {
  std::string fileText;
  std::string error;
  if (!readMapFile(path, fileText, error)) refuse("", "cannot open scenario file " + path);
  Json doc;
  try {
    // The scenario file goes through the map's JSON parser and so falls under the same caps. A
    // directory reads as empty text and is refused here as not being JSON.
    doc = sim::parseMapJson(fileText);
  } catch (const sim::MapFormatError& e) {
    refuse("", std::string("the scenario file is not JSON within the size and depth caps: ") + e.what());
  }
  if (!doc.is_object()) refuse("", "the scenario file must hold one object");
  checkKeys(doc, "", {"map", "seed", "seats", "startContent", "spawn", "resources", "upgrades", "commands", "ticks",
                      "report"});

  // The order of the readers matters: readSpawn uses the map size and the seats, readResources and
  // readUpgrades the seats, and readCommands the tick count. Moving one ahead of what it uses
  // would check it against the defaults.
  Scenario s;
  readMap(required(doc, "", "map"), path, s);
  if (const Json* seed = optional(doc, "seed")) s.seed = static_cast<double>(wholeNumber(*seed, "seed", INT32_MIN, INT32_MAX));
  readSeats(required(doc, "", "seats"), s);
  if (const Json* start = optional(doc, "startContent")) s.startContent = flag(*start, "startContent");
  s.ticks = wholeNumber(required(doc, "", "ticks"), "ticks", 0, MAX_TICKS);
  if (const Json* report = optional(doc, "report")) readReport(*report, s);
  if (const Json* resources = optional(doc, "resources")) readResources(*resources, s);
  if (const Json* upgrades = optional(doc, "upgrades")) readUpgrades(*upgrades, s);
  if (const Json* spawn = optional(doc, "spawn")) readSpawn(*spawn, s);
  if (const Json* commands = optional(doc, "commands")) readCommands(*commands, s);
  return s;
}

// ---------------------------------------------------------------- the match

// Places the spawn list with the match's factories; ids follow the list.
void spawnAll(sim::Game& game, const Scenario& s) {
  for (std::size_t i = 0; i < s.spawn.size(); ++i) {
    const SpawnEntry& e = s.spawn[i];
    const std::string where = at("spawn", i);
    // A hero is recognised by whether the id derived from its type has a hero definition. This is
    // tested before the plain unit lookup, so a type that is both goes to spawnHero.
    const std::string_view heroId = rules::heroIdOfUnitType(e.type);
    const bool hero = rules::getHeroFullDef(heroId) != nullptr;
    const bool unit = hero || rules::getUnitDef(e.type) != nullptr;
    if (!unit && !rules::getBuildingDef(e.type)) refuse(at(where, "type"), "unknown unit or building type \"" + e.type + "\"");
    if (unit && e.complete) refuse(at(where, "complete"), "only a building is complete or not");
    const auto id = hero   ? game.spawnHero(heroId, e.x, e.y, e.owner)
                    : unit ? game.spawnUnit(e.type, e.x, e.y, e.owner)
                           : game.spawnBuilding(e.type, e.x, e.y, e.owner, e.complete.value_or(true));
    // The tile in the file is where the search for a place starts, so an entity may end up beside
    // it. No id means that nothing was spawned, and the whole scenario is refused rather than run
    // without the entity.
    if (!id)
      refuse(where, "the match finds no place for \"" + e.type + "\" within " + std::to_string(sim::PLACEMENT_SEARCH_RINGS) +
                        " tiles of (" + std::to_string(e.x) + "," + std::to_string(e.y) + "), or refuses it by a building limit");
  }
}

// Decodes every command as a peer's command is decoded, against the world as spawned, and puts
// them in execution order: by tick, and in file order within a tick.
void decodeCommands(sim::Game& game, Scenario& s) {
  // Taken after spawnAll, so the limits reflect the spawned entities as well as the map.
  const sim::CommandLimits limits = sim::commandLimitsFor(game.tileMap(), game.world());
  for (TimedCommand& c : s.commands) {
    const sim::DecodedCommand decoded = sim::decodeCommand(nlohmann::json(c.record), limits);
    if (!decoded.command) refuse(at(at("commands", c.index), "command"), decoded.error);
    c.command = *decoded.command;
  }
  // The sort has to be stable to keep file order within a tick: commands at ticks 5, 2, 5 run as
  // the second, the first, then the third. executeDue relies on this order.
  std::stable_sort(s.commands.begin(), s.commands.end(),
                   [](const TimedCommand& a, const TimedCommand& b) { return a.tick < b.tick; });
}

// Runs the commands due before the update of tick `t` through the match's command system: they
// join its pending queue in file order and run as a due turn's commands do, each followed by
// "game-command".
void executeDue(sim::Game& game, const Scenario& s, std::size_t& next, std::int64_t t) {
  // `next` is a cursor into the sorted commands and only moves forward. The test is for an equal
  // tick, so `t` has to rise by one per call from 0; a skipped tick would leave the cursor stuck
  // on its commands.
  if (next >= s.commands.size() || s.commands[next].tick != t) return;
  // These commands run outside Game::update, so the match's context is put in scope for them here.
  sim::MatchContextScope scope(game.context());
  std::vector<sim::Command> due;
  while (next < s.commands.size() && s.commands[next].tick == t) due.push_back(s.commands[next++].command);
  game.commandSystem().addPendingCommands(std::move(due));
  game.commandSystem().executePendingCommands();
}

// Builds one line and empties `events` and `dropped`, so each line carries only what happened
// since the one before. Calling it twice for the same tick would give a second line without
// events.
Json reportLine(sim::Game& game, const Scenario& s, std::vector<std::pair<std::string, Json>>& events,
                std::size_t& dropped) {
  Json players = Json::array();
  for (const sim::Player* p : game.competingPlayers()) {
    players.push_back({{"id", p->id},
                       {"resources",
                        {{"gold", sim::numberJson(p->resources.gold)},
                         {"lumber", sim::numberJson(p->resources.lumber)},
                         {"stone", sim::numberJson(p->resources.stone)},
                         {"oil", sim::numberJson(p->resources.oil)}}},
                       {"population", p->population},
                       {"maxPopulation", p->maxPopulation}});
  }
  Json entities = Json::array();
  for (const sim::Entity* e : game.world().getAllEntities()) {
    Json row = Json::object();
    row["id"] = e->id();
    // An entity that is neither a unit nor a building still gets a row, with a null type. Missing
    // owner, position and health are null as well, so every row has the same keys.
    if (const auto* u = e->get<sim::UnitType>())
      row["type"] = u->unitTypeId;
    else if (const auto* b = e->get<sim::BuildingType>())
      row["type"] = b->buildingTypeId;
    else
      row["type"] = nullptr;
    const auto* o = e->get<sim::Owner>();
    row["owner"] = o ? Json(o->playerId) : Json(nullptr);
    const auto* p = e->get<sim::Position>();
    row["x"] = p ? Json(p->gridX) : Json(nullptr);
    row["y"] = p ? Json(p->gridY) : Json(nullptr);
    const auto* h = e->get<sim::Health>();
    row["hp"] = h ? sim::numberJson(h->current) : Json(nullptr);
    for (const ReportField& f : s.fields) {
      const sim::Component* record = e->getComponent(f.field.type);
      // An entity without the component gets null rather than no key, which keeps "no such
      // component" visible in the output.
      row[f.path] = record ? f.field.field->read(*record) : Json(nullptr);
    }
    entities.push_back(std::move(row));
  }
  Json eventList = Json::array();
  for (auto& [name, payload] : events) eventList.push_back({{"name", std::move(name)}, {"payload", std::move(payload)}});
  events.clear();
  Json line = {{"tick", game.tick()},
               {"hash", sim::hashHex(sim::worldStateHash(game.world(), game.players()))},
               {"players", std::move(players)},
               {"entities", std::move(entities)},
               {"events", std::move(eventList)}};
  // Present only when the cap was passed: 100003 events since the last line give 100000 entries
  // and an "eventsDropped" of 3.
  if (dropped > 0) line["eventsDropped"] = dropped;
  dropped = 0;
  return line;
}

// Assembles the match in a fixed order: observer, init, upgrades, spawns, command decoding, then
// the ticks. Every refusal comes before the first tick, so a refused scenario prints no report
// line.
int run(Scenario& s) {
  sim::MatchConfig config;
  config.customMapData = s.mapText;
  config.slots = s.seats;
  config.mapSeed = s.seed;
  config.startContent = s.startContent;
  sim::Game game(std::move(config));

  // The simulation's events in emission order, presentation-only ones left out.
  std::vector<std::pair<std::string, Json>> events;
  std::size_t dropped = 0;
  // Set before init() so that events raised while the match is assembled are seen too; they appear
  // in the first line printed.
  game.context().setEventObserver([&](std::string_view name, const sim::EventPayload& payload) {
    if (sim::isPresentationOnlyEvent(name)) return;
    if (events.size() >= MAX_EVENTS_PER_LINE) {
      ++dropped;
      return;
    }
    events.emplace_back(std::string(name), Json(payload));
  });

  try {
    game.init();
  } catch (const sim::MatchStartError& e) {
    refuse("seats", e.what());
  }
  // Definition overrides the map's reader refused: the match runs without them, as a match does.
  for (const sim::MatchWarning& w : game.warnings()) std::fprintf(stderr, "[Game] %s\n", w.text.c_str());
  // Puts the research straight into the player's set, with no cost or research time. This comes
  // before spawnAll, so the factories already find it held.
  for (std::size_t seat = 0; seat < s.upgrades.size(); ++seat)
    if (sim::Player* p = game.getPlayer(s.seats[seat].playerId))
      for (const std::string& id : s.upgrades[seat]) p->upgrades.insert(id);
  spawnAll(game, s);
  decodeCommands(game, s);

  std::size_t next = 0;
  for (std::int64_t t = 0;; ++t) {
    // A match that has ended (its map's rules asked for the standard victory) plays no more: its
    // last line comes at once.
    const bool over = game.result().has_value() && game.state() != sim::GAME_STATE_PLAYING;
    // With 100 ticks and every = 40, lines come at 40, 80 and 100; with every = 50, tick 100 meets
    // two conditions but prints once. There is no line at tick 0 unless the scenario has 0 ticks,
    // or the match is already over, and then it shows the world as spawned.
    if (t == s.ticks || over || (s.every > 0 && t > 0 && t % s.every == 0))
      std::printf("%s\n", sim::stringifyJson(reportLine(game, s, events, dropped)).c_str());
    if (t == s.ticks || over) break;
    // Runs after the line for `t` and before its update, so a command at tick 3 follows three
    // updates and its effect can show at tick 4 at the earliest.
    executeDue(game, s, next, t);
    game.update(TICK_SECONDS);
  }
  return 0;
}

int scenarioCommand(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: korvath-sim scenario FILE\n");
    return 2;
  }
  try {
    Scenario s = readScenario(args[0]);
    return run(s);
  } catch (const Refusal& r) {
    // A fault of the whole file has no key path, so the colon is left out along with it.
    std::fprintf(stderr, "%s%s%s\n", r.where.c_str(), r.where.empty() ? "" : ": ", r.why.c_str());
    return 1;
  }
}

// Its constructor adds the command to the registry before main looks it up. The registry is a
// static inside a function, created at first use, so the order in which the source files are
// initialised does not matter.
const SimCommand registration("scenario", "FILE", scenarioCommand);

}  // namespace
}  // namespace korvath::tools
