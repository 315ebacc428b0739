/*
 * Turns JSON records for units, buildings, upgrades and heroes into definition structs, checking
 * types and ranges on the way, and writes such structs back out as JSON. Each top-level read
 * function wraps its object in a Reader, which takes the fields by key and adds problems to an
 * error list shared with the Readers of nested records, so one pass can report several mistakes.
 * finish() has to come after the last field read, because it reports the keys that were not taken.
 * A read succeeds when the error list did not grow; after a failure the struct may be partly
 * filled. The writers build ordered_json, so key order follows the order of assignment, and they
 * leave unset optionals out. A new field needs a line in both the reader and the writer, or it is
 * rejected as unknown or lost on output.
 */
#include "rules/def_schema.h"

#include <cmath>
#include <set>
#include <string_view>

#include "rules/vocabulary.h"

namespace korvath::rules {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Longest string stringValue accepts, counted in bytes. The error text there spells out 256 by
// hand, so the two have to change together.
constexpr std::size_t MAX_STRING = 256;
// Limit for each resource of a cost record on its own, not for the sum: 100000 gold with 100000
// lumber still passes.
constexpr int MAX_COST = 100000;
constexpr int MAX_TIME = 3600;

// Formats the bounds for error messages. Integer limits arrive here as doubles, and a whole double
// would dump as "100000.0", so whole values are turned into integers first: 1 and 100000 give "1
// to 100000", while 0.5 stays "0.5".
std::string rangeText(double lo, double hi) {
  auto fmt = [](double v) {
    json j = v;
    // The 1e9 limit keeps the cast well inside the range of long long; larger values are printed
    // as doubles.
    if (v == std::floor(v) && std::fabs(v) < 1e9) j = static_cast<long long>(v);
    return j.dump();
  };
  return fmt(lo) + " to " + fmt(hi);
}

// Reads the fields of one JSON object, remembering which keys were used so that unknown keys
// can be reported at the end.
class Reader {
 public:
  // The Reader keeps references to obj and errors, so both must outlive it. An empty prefix means
  // a top-level record; a nested record passes its path, such as "lootTable.entries".
  Reader(const json& obj, std::vector<FieldError>& errors, std::string prefix = "")
      : obj_(obj), errors_(errors), prefix_(std::move(prefix)) {}

  bool isObject() const { return obj_.is_object(); }

  // Marks the key as known even when it is absent, and returns a pointer into the object or
  // nullptr. A key holding JSON null counts as there, so the type checks of the callers reject
  // null instead of treating it as left out.
  const json* take(const char* key) {
    used_.insert(key);
    auto it = obj_.find(key);
    return it == obj_.end() ? nullptr : &*it;
  }

  // In a nested record the error is filed under the prefix, and just the message names the inner
  // key. With prefix "cost" and key "gold", the field is "cost" and the message starts with
  // "cost.gold". At top level the field is the key itself.
  void fail(const char* key, const std::string& message) {
    std::string field = prefix_.empty() ? std::string(key) : prefix_;
    errors_.push_back({field, message});
  }
  std::string label(const char* key) const { return prefix_.empty() ? key : prefix_ + "." + key; }

  // Looks without marking the key as used, so a caller still has to take() it before finish()
  // runs.
  bool present(const char* key) const { return obj_.contains(key); }

  // Leaves out untouched when the key is absent or the value is bad, so the caller's starting
  // value acts as the default. Both bounds are inclusive.
  void integer(const char* key, int& out, int lo, int hi, bool required = false) {
    const json* v = take(key);
    if (!v) {
      if (required) fail(key, label(key) + " is required");
      return;
    }
    if (v->is_number_integer() || v->is_number_unsigned() || v->is_number_float()) {
      // Going through double lets 5.0 pass as 5 while 5.5 fails. The range is tested before the
      // cast to int, so a huge number ends as an error and not as an overflowing conversion.
      double d = v->get<double>();
      if (d == std::floor(d) && d >= lo && d <= hi) {
        out = static_cast<int>(d);
        return;
      }
    }
    fail(key, label(key) + " must be an integer from " + rangeText(lo, hi));
  }
  // Adds to integer() the difference between unset and zero: an absent key leaves out alone, while
  // an explicit 0 within the range is stored as 0.
  void optInteger(const char* key, std::optional<int>& out, int lo, int hi) {
    optField(key, out, [&](int& v) { integer(key, v, lo, hi); });
  }
  // Accepts integers as well as fractions, with inclusive bounds. An absent key is not an error
  // and leaves out as it was.
  void number(const char* key, double& out, double lo, double hi) {
    const json* v = take(key);
    if (!v) return;
    if (v->is_number()) {
      double d = v->get<double>();
      if (std::isfinite(d) && d >= lo && d <= hi) {
        out = d;
        return;
      }
    }
    fail(key, label(key) + " must be a number from " + rangeText(lo, hi));
  }
  void optNumber(const char* key, std::optional<double>& out, double lo, double hi) {
    optField(key, out, [&](double& v) { number(key, v, lo, hi); });
  }
  void boolean(const char* key, bool& out) {
    const json* v = take(key);
    if (!v) return;
    if (v->is_boolean()) {
      out = v->get<bool>();
      return;
    }
    fail(key, label(key) + " must be true or false");
  }
  // Writes straight into the optional, since a checked bool needs no temporary. This gives three
  // states: unset, false and true.
  void optBoolean(const char* key, std::optional<bool>& out) {
    const json* v = take(key);
    if (!v) return;
    if (v->is_boolean()) {
      out = v->get<bool>();
      return;
    }
    fail(key, label(key) + " must be true or false");
  }
  // Shared check behind string() and optString(). It takes the value already looked up, and the
  // key serves just for messages. out changes only when true is returned.
  bool stringValue(const char* key, const json& v, std::string& out, bool nonEmpty) {
    if (v.is_string()) {
      const auto& s = v.get_ref<const std::string&>();
      if (s.size() <= MAX_STRING && (!nonEmpty || !s.empty())) {
        out = s;
        return true;
      }
      // Two cases end here, an overlong string or an empty one where text is needed. A string
      // cannot be both, so testing for empty is enough to pick the message.
      fail(key, label(key) + (s.empty() ? " must not be empty" : " is too long (at most 256 characters)"));
      return false;
    }
    fail(key, label(key) + " must be a string");
    return false;
  }
  // required and nonEmpty are separate rules: with required alone the key must be there, but "" is
  // accepted. nonEmpty on its own still lets the key be absent.
  void string(const char* key, std::string& out, bool required = false, bool nonEmpty = false) {
    const json* v = take(key);
    if (!v) {
      if (required) fail(key, label(key) + " is required");
      return;
    }
    stringValue(key, *v, out, nonEmpty);
  }
  // An explicit "" is stored as a set optional holding an empty string, which differs from an
  // absent key. The temporary keeps a rejected value out of the optional.
  void optString(const char* key, std::optional<std::string>& out) {
    const json* v = take(key);
    if (!v) return;
    std::string s;
    if (stringValue(key, *v, s, false)) out = s;
  }
  // Accepts a string that passes the given predicate. MAX_STRING is not applied here, so any
  // length limit has to come from the predicate, as in validId. The text in what completes the
  // sentence "<field> must be ...".
  template <class Pred>
  void enumString(const char* key, std::string& out, Pred valid, const char* what, bool required = false) {
    const json* v = take(key);
    if (!v) {
      if (required) fail(key, label(key) + " is required");
      return;
    }
    if (v->is_string() && valid(v->get_ref<const std::string&>())) {
      out = v->get<std::string>();
      return;
    }
    fail(key, label(key) + " must be " + what);
  }
  template <class Pred>
  void optEnumString(const char* key, std::optional<std::string>& out, Pred valid, const char* what) {
    optField(key, out, [&](std::string& v) { enumString(key, v, valid, what); });
  }
  // Reads a list of ids as a whole or not at all. An empty array is valid and replaces out with an
  // empty list; order and duplicates are kept, and whether an id refers to something real is not
  // checked here.
  void stringList(const char* key, std::vector<std::string>& out, std::size_t maxItems) {
    const json* v = take(key);
    if (!v) return;
    if (!v->is_array() || v->size() > maxItems) {
      fail(key, label(key) + " must be a list of at most " + std::to_string(maxItems) + " ids");
      return;
    }
    // Items are gathered aside and moved into out at the end, so a bad third element cannot leave
    // the first two behind. Reading stops at the first bad element with a single error.
    std::vector<std::string> items;
    for (const auto& e : *v) {
      if (!e.is_string() || e.get_ref<const std::string&>().empty() || e.get_ref<const std::string&>().size() > 128) {
        fail(key, label(key) + " must be a list of non-empty ids");
        return;
      }
      items.push_back(e.get<std::string>());
    }
    out = std::move(items);
  }
  // Reads the four amounts in place. A resource that is not named keeps the value already in out,
  // so a record holding just gold is valid.
  void cost(const char* key, Cost& out) {
    const json* v = take(key);
    if (!v) return;
    if (!v->is_object()) {
      fail(key, label(key) + " must be a record {gold, lumber, stone, oil}");
      return;
    }
    // The nested Reader shares the error list, so its failures also count for the outer read. It
    // needs its own finish(), because the outer one sees "cost" as a single key and does not look
    // inside.
    Reader r(*v, errors_, label(key));
    r.integer("gold", out.gold, 0, MAX_COST);
    r.integer("lumber", out.lumber, 0, MAX_COST);
    r.integer("stone", out.stone, 0, MAX_COST);
    r.integer("oil", out.oil, 0, MAX_COST);
    r.finish();
  }
  // Reads a map of damage type to fraction into a list whose order does not depend on the JSON.
  // out is assigned only when every entry is valid, and an empty object gives a set but empty
  // list.
  void resists(const char* key, std::optional<Resists>& out) {
    const json* v = take(key);
    if (!v) return;
    if (!v->is_object() || v->size() > DAMAGE_TYPE_ORDER.size()) {
      fail(key, label(key) + " must be a record of damage type to fraction");
      return;
    }
    Resists list;
    // Stored in the fixed damage-type order so every peer reads the same sequence.
    for (std::string_view type : DAMAGE_TYPE_ORDER) {
      auto it = v->find(std::string(type));
      if (it == v->end()) continue;
      if (!it->is_number() || !std::isfinite(it->get<double>()) || it->get<double>() < -1 || it->get<double>() > 1) {
        fail(key, label(key) + "." + std::string(type) + " must be a number from -1 to 1");
        return;
      }
      list.emplace_back(std::string(type), it->get<double>());
    }
    // The loop above looks up known types only, so a shortfall reveals a foreign key. With three
    // keys in the record and two of them known, list holds 2 entries against a size of 3, and the
    // record is rejected.
    if (list.size() != v->size()) {
      fail(key, label(key) + " may only name damage types");
      return;
    }
    out = std::move(list);
  }
  // Reports every key of the object that no reader asked for.
  void finish() {
    // Run this after the last take(). A field read later would be reported as unknown although the
    // code supports it. A key whose value failed its check was still taken, so it is not reported
    // a second time here.
    for (auto it = obj_.begin(); it != obj_.end(); ++it) {
      if (!used_.count(it.key())) {
        std::string field = prefix_.empty() ? it.key() : prefix_;
        errors_.push_back({field, "unknown field '" + label(it.key().c_str()) + "'"});
      }
    }
  }

 private:
  // An optional field read by `read` (one of the readers above, into a fresh value): set only when
  // the key is there and nothing failed.
  template <class T, class Read>
  void optField(const char* key, std::optional<T>& out, Read read) {
    // Absence has to be settled before read runs: integer() and the other readers return quietly
    // on a missing key, and the unchanged error count would then store a default value. take()
    // still records the key as known.
    if (!present(key)) {
      take(key);
      return;
    }
    T v{};
    // The readers report failure through the error list and not through a return value, so
    // comparing its size before and after is how success is seen here.
    const std::size_t before = errors_.size();
    read(v);
    if (errors_.size() == before) out = std::move(v);
  }

  const json& obj_;
  // Shared by the outer Reader and the nested ones; success is judged by its growth, so nothing
  // may remove entries during a read.
  std::vector<FieldError>& errors_;
  std::string prefix_;
  // Keys asked for so far, present in the object or not. finish() compares the object against this
  // set.
  std::set<std::string, std::less<>> used_;
};

// These three give the vocabulary checks a plain function form that can be passed as a predicate.
// The messages that go with them name counts such as "twelve damage types" as fixed text, so they
// need an update when the vocabulary grows.
bool validDamage(const std::string& s) { return isDamageType(s); }
bool validArmor(const std::string& s) { return isArmorType(s); }
bool validRace(const std::string& s) { return isRaceKey(s); }

}  // namespace

// Fills d from the record and returns true when this call added no error. Keys that are absent
// leave d as it came in, so defaults are whatever the caller's UnitDef holds. On false, d may mix
// new and old values and should not be used.
bool readUnitDef(const json& j, UnitDef& d, std::vector<FieldError>& errors) {
  // The caller may pass a list that already holds errors from other records, so success is
  // measured against this starting size and not against an empty list.
  std::size_t before = errors.size();
  if (!j.is_object()) {
    errors.push_back({"", "definition must be an object"});
    return false;
  }
  Reader r(j, errors);
  r.string("id", d.id, true, true);
  r.optEnumString("damageType", d.damageType, validDamage, "one of the twelve damage types");
  r.enumString(
      "deathStyle", d.deathStyle, [](const std::string& s) { return indexOf(DEATH_STYLES, s) >= 0; },
      "ragdoll, sink, shatter, crash or topple");
  // Here the name must be present but may be empty, while id above asks for text. Upgrades and
  // heroes also demand a non-empty name.
  r.string("name", d.name, true);
  r.enumString("race", d.race, validRace, "a race key, neutral or creep", true);
  r.enumString("role", d.role, [](const std::string& s) { return isUnitRole(s); }, "one of the unit roles", true);
  r.integer("hp", d.hp, 1, 100000, true);
  r.integer("damage", d.damage, 0, 10000);
  r.integer("armor", d.armor, 0, 100);
  r.integer("range", d.range, 0, 20);
  r.number("attackSpeed", d.attackSpeed, 0, 10);
  r.number("speed", d.speed, 0, 10);
  r.integer("sightRadius", d.sightRadius, 0, 30);
  r.boolean("isFlying", d.isFlying);
  r.boolean("isNaval", d.isNaval);
  r.boolean("isRanged", d.isRanged);
  r.boolean("canAttackAir", d.canAttackAir);
  r.boolean("canAttackGround", d.canAttackGround);
  r.number("aoeRadius", d.aoeRadius, 0, 10);
  r.integer("maxCarry", d.maxCarry, 0, 1000);
  r.number("gatherRate", d.gatherRate, 0, 10);
  r.integer("mana", d.mana, 0, 10000);
  r.cost("cost", d.cost);
  r.integer("buildTime", d.buildTime, 0, MAX_TIME);
  r.integer("populationCost", d.populationCost, 0, 10);
  r.stringList("requires", d.requiredBuildings, 16);
  r.string("spriteKey", d.spriteKey);
  r.string("modelId", d.modelId);
  r.optString("portraitKey", d.portraitKey);
  r.optString("iconKey", d.iconKey);
  r.integer("gridWidth", d.gridWidth, 1, 4);
  r.integer("gridHeight", d.gridHeight, 1, 4);
  r.optNumber("renderScale", d.renderScale, 0, 10);
  r.optNumber("bakeYawOffset", d.bakeYawOffset, -10, 10);
  if (const json* v = r.take("motionTrail")) {
    if (!v->is_object()) {
      r.fail("motionTrail", "motionTrail must be a record {color, length}");
    } else {
      // Both inner fields are required, so a trail is given in full or left out. It is stored even
      // after an inner error, which does no harm to the result since the shared list makes the
      // whole read return false.
      MotionTrail t;
      Reader m(*v, errors, "motionTrail");
      m.string("color", t.color, true);
      m.integer("length", t.length, 0, 64, true);
      m.finish();
      d.motionTrail = t;
    }
  }
  r.boolean("treeWalker", d.treeWalker);
  r.boolean("canAttackUnits", d.canAttackUnits);
  r.boolean("summonOnly", d.summonOnly);
  r.boolean("campaignOnly", d.campaignOnly);
  r.boolean("innateStealth", d.innateStealth);
  r.optInteger("spawnCount", d.spawnCount, 1, 5);
  r.boolean("canHop", d.canHop);
  r.integer("hopDistance", d.hopDistance, 0, 8);
  r.boolean("canTrample", d.canTrample);
  r.integer("trampleDamage", d.trampleDamage, 0, 1000);
  r.integer("thorns", d.thorns, 0, 1000);
  r.number("lifesteal", d.lifesteal, 0, 1);
  r.boolean("suicideAttack", d.suicideAttack);
  r.integer("arcaneCost", d.arcaneCost, 0, 10000);
  r.integer("corpseCapacity", d.corpseCapacity, 0, 50);
  r.integer("vacuumRadius", d.vacuumRadius, 0, 10);
  r.boolean("invulnerable", d.invulnerable);
  r.optBoolean("leavesCorpse", d.leavesCorpse);
  r.optEnumString("armorType", d.armorType, validArmor, "one of the eight armour types");
  r.resists("resists", d.resists);
  r.optString("description", d.description);
  r.integer("bounty", d.bounty, 0, 100000);
  if (const json* v = r.take("lootTable")) {
    if (!v->is_object()) {
      r.fail("lootTable", "lootTable must be a record {dropChance, entries}");
    } else {
      // Collected in a fresh table, so entries from an earlier value of d.lootTable are replaced
      // and not extended. Both dropChance and entries may be left out.
      LootTable t;
      Reader l(*v, errors, "lootTable");
      l.number("dropChance", t.dropChance, 0, 1);
      if (const json* e = l.take("entries")) {
        if (!e->is_array() || e->size() > 32) {
          l.fail("entries", "lootTable.entries must be a list of at most 32 records");
        } else {
          for (const auto& item : *e) {
            LootEntry le;
            if (!item.is_object()) {
              l.fail("entries", "lootTable.entries must hold records {itemId, weight}");
              // Ends the loop at the first element that is not an object, so a list full of wrong
              // values gives one error. Elements that are objects but have bad fields do not stop
              // it and are each reported.
              break;
            }
            // The prefix carries no index, so messages name "lootTable.entries.weight" without
            // telling which entry was wrong.
            Reader ir(item, errors, "lootTable.entries");
            ir.string("itemId", le.itemId, true, true);
            ir.integer("weight", le.weight, 0, 1000, true);
            ir.finish();
            t.entries.push_back(le);
          }
        }
      }
      l.finish();
      d.lootTable = t;
    }
  }
  r.finish();
  return errors.size() == before;
}

namespace {

// Reads one building aura and appends it, so aura order follows the JSON. Its stat can be any
// non-empty text, whereas readHeroAura checks the stat against the buff stats.
void readAura(const json& j, std::vector<AuraDef>& out, std::vector<FieldError>& errors) {
  if (!j.is_object()) {
    errors.push_back({"auras", "auras must hold aura records"});
    return;
  }
  AuraDef a;
  Reader r(j, errors, "auras");
  r.string("id", a.id, true, true);
  r.string("name", a.name, true);
  r.number("radius", a.radius, 0, 30);
  r.string("stat", a.stat, true, true);
  r.number("modifier", a.modifier, -1000, 1000);
  r.boolean("affectsAllies", a.affectsAllies);
  r.boolean("affectsEnemies", a.affectsEnemies);
  r.enumString(
      "targetClass", a.targetClass, [](const std::string& s) { return s == "unit" || s == "building"; },
      "unit or building", true);
  r.boolean("groundOnly", a.groundOnly);
  r.finish();
  // Reached even when a field was bad; the errors added above already make readBuildingDef return
  // false.
  out.push_back(a);
}

// Reads one weapon of the fortressWeapons record, which must be present. The parent Reader serves
// just to report a missing or mistyped weapon; the lookup is done in fw itself.
void readWeapon(Reader& parent, const json& fw, const char* key, FortressWeapon& w, std::vector<FieldError>& errors) {
  auto it = fw.find(key);
  if (it == fw.end()) {
    parent.fail(key, std::string("fortressWeapons.") + key + " is required");
    return;
  }
  if (!it->is_object()) {
    parent.fail(key, std::string("fortressWeapons.") + key + " must be a weapon record");
    return;
  }
  // Inner messages carry the full path, for example "fortressWeapons.cannons.count is required".
  Reader r(*it, errors, std::string("fortressWeapons.") + key);
  r.integer("count", w.count, 0, 8, true);
  r.integer("damage", w.damage, 0, 10000, true);
  r.integer("range", w.range, 0, 20, true);
  r.number("attackSpeed", w.attackSpeed, 0, 10);
  r.number("aoeRadius", w.aoeRadius, 0, 10);
  r.boolean("canAttackAir", w.canAttackAir);
  r.finish();
}

}  // namespace

// Follows the same contract as readUnitDef: absent keys keep what d held, and the result tells
// whether this call added errors. Width and height are required here, while a unit's grid size is
// optional.
bool readBuildingDef(const json& j, BuildingDef& d, std::vector<FieldError>& errors) {
  std::size_t before = errors.size();
  if (!j.is_object()) {
    errors.push_back({"", "definition must be an object"});
    return false;
  }
  Reader r(j, errors);
  r.string("id", d.id, true, true);
  r.string("name", d.name, true);
  r.enumString("race", d.race, validRace, "a race key, neutral or creep", true);
  r.enumString("role", d.role, [](const std::string& s) { return isBuildingRole(s); }, "one of the building roles",
               true);
  r.integer("width", d.width, 1, 4, true);
  r.integer("height", d.height, 1, 4, true);
  r.integer("hp", d.hp, 1, 100000, true);
  r.integer("armor", d.armor, 0, 100);
  r.cost("cost", d.cost);
  r.integer("buildTime", d.buildTime, 0, MAX_TIME);
  r.stringList("produces", d.produces, 32);
  r.stringList("requires", d.requiredBuildings, 16);
  r.boolean("isResourceDrop", d.isResourceDrop);
  r.boolean("acceptsGold", d.acceptsGold);
  r.boolean("acceptsLumber", d.acceptsLumber);
  r.boolean("acceptsStone", d.acceptsStone);
  r.boolean("acceptsOil", d.acceptsOil);
  r.integer("attackDamage", d.attackDamage, 0, 10000);
  r.integer("attackRange", d.attackRange, 0, 20);
  r.number("attackSpeed", d.attackSpeed, 0, 10);
  r.number("aoeRadius", d.aoeRadius, 0, 10);
  r.boolean("canAttackAir", d.canAttackAir);
  r.optEnumString("attackDamageType", d.attackDamageType, validDamage, "one of the twelve damage types");
  r.integer("sightRadius", d.sightRadius, 0, 30);
  r.integer("populationProvided", d.populationProvided, 0, 200);
  r.string("spriteKey", d.spriteKey);
  r.string("modelId", d.modelId);
  r.optString("portraitKey", d.portraitKey);
  r.optString("iconKey", d.iconKey);
  r.integer("spriteGridHeight", d.spriteGridHeight, 0, 16);
  r.stringList("researches", d.researches, 128);
  r.string("description", d.description);
  r.optInteger("tier", d.tier, 1, 3);
  r.optString("upgradesFrom", d.upgradesFrom);
  if (const json* v = r.take("upgradesTo")) {
    // Accepts a single id or a list. A single id becomes a list of one, so later code handles one
    // shape. An empty string does not match this branch and is then rejected for not being a list.
    if (v->is_string() && !v->get_ref<const std::string&>().empty()) {
      d.upgradesTo = {v->get<std::string>()};
    } else {
      std::vector<std::string> list;
      std::size_t mark = errors.size();
      // stringList() finds its value by key, so the value is wrapped in a small object under the
      // same name. The errors then read just like those of a top-level field. wrapped has to stay
      // a named variable, because tmp refers to it while reading.
      const json wrapped = json::object({{"upgradesTo", *v}});
      Reader tmp(wrapped, errors);
      tmp.stringList("upgradesTo", list, 8);
      if (errors.size() == mark) d.upgradesTo = list;
    }
  }
  r.optInteger("maxCount", d.maxCount, 0, 1000);
  r.optInteger("buildLimitPerTownHall", d.buildLimitPerTownHall, 0, 100);
  r.optInteger("garrisonCapacity", d.garrisonCapacity, 0, 50);
  r.boolean("isCoastalBuilding", d.isCoastalBuilding);
  r.boolean("isWaterBuilding", d.isWaterBuilding);
  r.boolean("navalBuildOnly", d.navalBuildOnly);
  r.boolean("isQuarry", d.isQuarry);
  r.boolean("isLumberGrove", d.isLumberGrove);
  r.boolean("requiresCorruption", d.requiresCorruption);
  r.boolean("isCorruptionNode", d.isCorruptionNode);
  r.boolean("requiresEnergyField", d.requiresEnergyField);
  r.boolean("isEnergyCrystal", d.isEnergyCrystal);
  r.integer("producesArcane", d.producesArcane, 0, 100);
  r.boolean("isTunnel", d.isTunnel);
  r.boolean("hasAspectSelection", d.hasAspectSelection);
  r.stringList("spells", d.spells, 16);
  r.integer("spellcasterMana", d.spellcasterMana, 0, 10000);
  r.number("spellcasterManaRegen", d.spellcasterManaRegen, 0, 100);
  if (const json* v = r.take("auras")) {
    if (!v->is_array() || v->size() > 8) {
      r.fail("auras", "auras must be a list of at most 8 aura records");
    } else {
      for (const auto& a : *v) readAura(a, d.auras, errors);
    }
  }
  r.optInteger("detectionRadius", d.detectionRadius, 0, 64);
  if (const json* v = r.take("fortressWeapons")) {
    if (!v->is_object()) {
      r.fail("fortressWeapons", "fortressWeapons must be a record {cannons, arrows}");
    } else {
      FortressWeapons fw;
      readWeapon(r, *v, "cannons", fw.cannons, errors);
      readWeapon(r, *v, "arrows", fw.arrows, errors);
      // The fortressWeapons object has no Reader of its own that could run finish(), so unknown
      // keys are looked for by hand. A new weapon kind must be added to this test as well.
      for (auto it = v->begin(); it != v->end(); ++it)
        if (it.key() != "cannons" && it.key() != "arrows")
          errors.push_back({"fortressWeapons", "unknown field 'fortressWeapons." + it.key() + "'"});
      d.fortressWeapons = fw;
    }
  }
  r.boolean("campaignOnly", d.campaignOnly);
  r.boolean("noRubble", d.noRubble);
  r.optEnumString("raceOnly", d.raceOnly, validRace, "a race key");
  r.optEnumString("armorType", d.armorType, validArmor, "one of the eight armour types");
  r.resists("resists", d.resists);
  r.finish();
  return errors.size() == before;
}

namespace {

// Accepts 1 to 64 characters from a-z, 0-9 and underscore: "iron_2" passes, "Iron" and "iron-2" do
// not. Upgrade and hero records use it for their ids, while unit and building ids are just checked
// for being non-empty and not too long.
bool validId(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// Most targets one upgrade effect may list.
constexpr std::size_t MAX_APPLIES_TO = 64;

}  // namespace

// Same contract as the readers above, but the effect record is required. A missing one is reported
// here, and so is one that is not an object.
bool readUpgradeDef(const json& j, UpgradeDef& d, std::vector<FieldError>& errors) {
  std::size_t before = errors.size();
  if (!j.is_object()) {
    errors.push_back({"", "definition must be an object"});
    return false;
  }
  Reader r(j, errors);
  r.enumString("id", d.id, validId, "an id of a-z, 0-9 and _ (at most 64 characters)", true);
  r.string("name", d.name, true, true);
  r.enumString("race", d.race, [](const std::string& s) { return isPlayableRace(s); }, "a playable race", true);
  r.cost("cost", d.cost);
  r.integer("researchTime", d.researchTime, 0, MAX_TIME, true);
  r.enumString("researchedAt", d.researchedAt, validId, "a building id", true);
  if (const json* v = r.take("effect")) {
    if (!v->is_object()) {
      r.fail("effect", "effect must be a record {stat, modifier, appliesTo}");
    } else {
      // Reads straight into d.effect, so a modifier or list that is not named keeps what d held.
      // Only stat is required inside the record.
      Reader e(*v, errors, "effect");
      e.enumString(
          "stat", d.effect.stat, [](const std::string& s) { return upgradeStatKind(s).has_value(); },
          "a research stat", true);
      e.number("modifier", d.effect.modifier, -1000, 1000);
      e.stringList("appliesTo", d.effect.appliesTo, MAX_APPLIES_TO);
      e.stringList("unlocksSpells", d.effect.unlocksSpells, 8);
      e.finish();
    }
  } else {
    r.fail("effect", "effect is required");
  }
  r.stringList("requires", d.requiredIds, 16);
  r.optString("description", d.description);
  r.optString("iconKey", d.iconKey);
  r.finish();
  return errors.size() == before;
}

namespace {

// Expects j to be an object already, which the caller checks. where is the path of the aura, so
// that its errors are filed below the ability choice.
void readHeroAura(const json& j, AuraDef& a, std::vector<FieldError>& errors, const std::string& where) {
  Reader r(j, errors, where);
  r.enumString("id", a.id, validId, "an aura id", true);
  r.string("name", a.name, true, true);
  r.number("radius", a.radius, 0, 30);
  r.enumString("stat", a.stat, [](const std::string& s) { return isBuffStat(s); }, "a buff stat", true);
  r.number("modifier", a.modifier, -1000, 1000);
  r.boolean("affectsAllies", a.affectsAllies);
  r.boolean("affectsEnemies", a.affectsEnemies);
  // Hero auras are fixed to units. The targetClass and groundOnly keys of building auras are not
  // read here, so finish() reports them as unknown.
  a.targetClass = "unit";
  r.finish();
}

// Reads one ability and then checks that its type fits its content: an active ability has a
// spellId, a passive aura has an aura, and neither has both.
void readAbilityChoice(const json& j, HeroAbilityChoice& c, std::vector<FieldError>& errors) {
  const std::string where = "abilityTiers.choices";
  if (!j.is_object()) {
    errors.push_back({where, where + " must hold ability records"});
    return;
  }
  Reader r(j, errors, where);
  r.enumString("abilityId", c.abilityId, validId, "an ability id", true);
  r.string("name", c.name, true, true);
  r.enumString(
      "type", c.type, [](const std::string& s) { return s == "active" || s == "passive_aura"; },
      "active or passive_aura", true);
  r.optEnumString("spellId", c.spellId, validId, "a spell id");
  if (const json* v = r.take("aura")) {
    if (!v->is_object()) {
      r.fail("aura", where + ".aura must be an aura record");
    } else {
      AuraDef a;
      readHeroAura(*v, a, errors, where + ".aura");
      // Stored even if the aura had bad fields, so the check below sees that an aura was given and
      // does not add a misleading second error about a missing one.
      c.aura = a;
    }
  }
  r.string("description", c.description);
  r.string("iconKey", c.iconKey);
  r.finish();
  // This has to follow the field reads, as it compares their results. A spellId that failed
  // validId stays unset, so an active ability with spellId "Fire Ball" gets two errors: one for
  // the id and one from here.
  if (c.type == "active" && (!c.spellId || c.aura))
    errors.push_back({where, where + ": an active ability names a spellId and no aura"});
  if (c.type == "passive_aura" && (!c.aura || c.spellId))
    errors.push_back({where, where + ": a passive aura carries an aura and no spellId"});
}

}  // namespace

// Same contract as the other readers. The resource record must be present; statOverrides and
// abilityTiers may be left out.
bool readHeroDef(const json& j, HeroDef& d, std::vector<FieldError>& errors) {
  std::size_t before = errors.size();
  if (!j.is_object()) {
    errors.push_back({"", "definition must be an object"});
    return false;
  }
  Reader r(j, errors);
  r.enumString("heroId", d.heroId, validId, "an id of a-z, 0-9 and _ (at most 64 characters)", true);
  r.string("name", d.name, true, true);
  r.string("description", d.description);
  r.enumString("race", d.race, [](const std::string& s) { return isPlayableRace(s); }, "a playable race", true);
  r.enumString("baseUnitTypeId", d.baseUnitTypeId, validId, "a unit id", true);
  r.string("classAnalog", d.classAnalog);
  r.enumString("attackDamageType", d.attackDamageType, validDamage, "one of the twelve damage types", true);
  r.optEnumString("resistStrong", d.resistStrong, validDamage, "one of the twelve damage types");
  r.optEnumString("resistWeak", d.resistWeak, validDamage, "one of the twelve damage types");
  if (const json* v = r.take("statOverrides")) {
    if (!v->is_object()) {
      r.fail("statOverrides", "statOverrides must be a record");
    } else {
      Reader o(*v, errors, "statOverrides");
      // Each override is optional on its own, so an armor of 0 is a real override and not the same
      // as leaving armor out. An absent key keeps whatever d held.
      HeroStatOverrides& s = d.statOverrides;
      o.optInteger("hp", s.hp, 1, 100000);
      o.optInteger("damage", s.damage, 0, 10000);
      o.optInteger("armor", s.armor, 0, 100);
      o.optInteger("range", s.range, 0, 20);
      o.optNumber("speed", s.speed, 0, 10);
      o.optInteger("sightRadius", s.sightRadius, 0, 30);
      o.optInteger("mana", s.mana, 0, 10000);
      o.finish();
    }
  }
  r.string("portraitKey", d.portraitKey);
  r.string("modelId", d.modelId);
  r.integer("baseXpToLevel", d.baseXpToLevel, 1, 100000, true);
  r.number("hpPerLevel", d.hpPerLevel, 0, 1000);
  r.number("damagePerLevel", d.damagePerLevel, 0, 100);
  r.number("armorPerLevel", d.armorPerLevel, 0, 10);
  if (const json* v = r.take("abilityTiers")) {
    if (!v->is_array() || v->size() > 8) {
      r.fail("abilityTiers", "abilityTiers must be a list of at most 8 tiers");
    } else {
      for (const auto& t : *v) {
        HeroAbilityTier tier;
        if (!t.is_object()) {
          r.fail("abilityTiers", "abilityTiers must hold records {level, choices}");
          // Stops at the first element that is not an object. Tiers read before it stay in d, but
          // the recorded error makes the whole read fail.
          break;
        }
        Reader tr(t, errors, "abilityTiers");
        tr.integer("level", tier.level, 1, 100, true);
        if (const json* c = tr.take("choices")) {
          // A tier without choices is not valid: an empty list is refused here, and a missing key
          // is refused in the branch below.
          if (!c->is_array() || c->empty() || c->size() > 4) {
            tr.fail("choices", "abilityTiers.choices must be a list of 1 to 4 abilities");
          } else {
            for (const auto& choice : *c) {
              HeroAbilityChoice hc;
              readAbilityChoice(choice, hc, errors);
              tier.choices.push_back(std::move(hc));
            }
          }
        } else {
          tr.fail("choices", "abilityTiers.choices is required");
        }
        tr.finish();
        // Tiers are appended in JSON order. Their levels are checked one by one for the range 1 to
        // 100, not against each other.
        d.abilityTiers.push_back(std::move(tier));
      }
    }
  }
  r.cost("cost", d.cost);
  r.integer("buildTime", d.buildTime, 0, MAX_TIME);
  r.integer("populationCost", d.populationCost, 0, 10);
  r.number("xpRadius", d.xpRadius, 0, 64);
  if (const json* v = r.take("resource")) {
    if (!v->is_object()) {
      r.fail("resource", "resource must be a record {kind, poolLabel, pointLabel}");
    } else {
      Reader rr(*v, errors, "resource");
      rr.enumString(
          "kind", d.resource.kind, [](const std::string& s) { return s == "rage" || s == "energy" || s == "mana"; },
          "rage, energy or mana", true);
      rr.string("poolLabel", d.resource.poolLabel, true, true);
      rr.string("pointLabel", d.resource.pointLabel);
      rr.finish();
    }
  } else {
    r.fail("resource", "resource is required");
  }
  r.finish();
  return errors.size() == before;
}

namespace {

// Writes the four amounts even when they are zero, so the output does not depend on the defaults
// of whoever reads it.
ordered_json costJson(const Cost& c) {
  return ordered_json{{"gold", c.gold}, {"lumber", c.lumber}, {"stone", c.stone}, {"oil", c.oil}};
}

// Starting from object() matters for an empty list: a default-constructed value would come out as
// null, which resists() rejects, while {} is accepted. Keys keep the order of the stored list.
ordered_json resistsJson(const Resists& r) {
  ordered_json j = ordered_json::object();
  for (const auto& [type, v] : r) j[type] = v;
  return j;
}

// Leaves the key out when the value is unset. Writing null would not do, because the readers treat
// a null value as present and of the wrong type.
template <class T>
void putOpt(ordered_json& j, const char* key, const std::optional<T>& v) {
  if (v) j[key] = *v;
}

}  // namespace

// Mirror of readUnitDef, with the same key names so that the output can be read back. The key
// "requires" stands for requiredBuildings. Values are written as they are, without range checks.
ordered_json unitDefToJson(const UnitDef& d) {
  ordered_json j;
  j["id"] = d.id;
  putOpt(j, "damageType", d.damageType);
  j["deathStyle"] = d.deathStyle;
  j["name"] = d.name;
  j["race"] = d.race;
  j["role"] = d.role;
  j["hp"] = d.hp;
  j["damage"] = d.damage;
  j["armor"] = d.armor;
  j["range"] = d.range;
  // Stored as a double, so 1 prints as 1.0 here, while upgrade and hero numbers go through
  // numberJson. number() reads both forms as the same value.
  j["attackSpeed"] = d.attackSpeed;
  j["speed"] = d.speed;
  j["sightRadius"] = d.sightRadius;
  j["isFlying"] = d.isFlying;
  j["isNaval"] = d.isNaval;
  j["isRanged"] = d.isRanged;
  j["canAttackAir"] = d.canAttackAir;
  j["canAttackGround"] = d.canAttackGround;
  j["aoeRadius"] = d.aoeRadius;
  j["maxCarry"] = d.maxCarry;
  j["gatherRate"] = d.gatherRate;
  j["mana"] = d.mana;
  j["cost"] = costJson(d.cost);
  j["buildTime"] = d.buildTime;
  j["populationCost"] = d.populationCost;
  j["requires"] = d.requiredBuildings;
  j["spriteKey"] = d.spriteKey;
  j["modelId"] = d.modelId;
  putOpt(j, "portraitKey", d.portraitKey);
  putOpt(j, "iconKey", d.iconKey);
  j["gridWidth"] = d.gridWidth;
  j["gridHeight"] = d.gridHeight;
  putOpt(j, "renderScale", d.renderScale);
  putOpt(j, "bakeYawOffset", d.bakeYawOffset);
  // A braced list whose elements are pairs starting with a string becomes a JSON object, not an
  // array. The same rule shapes the other nested records written in this way.
  if (d.motionTrail) j["motionTrail"] = {{"color", d.motionTrail->color}, {"length", d.motionTrail->length}};
  j["treeWalker"] = d.treeWalker;
  j["canAttackUnits"] = d.canAttackUnits;
  j["summonOnly"] = d.summonOnly;
  j["campaignOnly"] = d.campaignOnly;
  j["innateStealth"] = d.innateStealth;
  if (d.spawnCount) j["spawnCount"] = *d.spawnCount;
  j["canHop"] = d.canHop;
  j["hopDistance"] = d.hopDistance;
  j["canTrample"] = d.canTrample;
  j["trampleDamage"] = d.trampleDamage;
  j["thorns"] = d.thorns;
  j["lifesteal"] = d.lifesteal;
  j["suicideAttack"] = d.suicideAttack;
  j["arcaneCost"] = d.arcaneCost;
  j["corpseCapacity"] = d.corpseCapacity;
  j["vacuumRadius"] = d.vacuumRadius;
  j["invulnerable"] = d.invulnerable;
  putOpt(j, "leavesCorpse", d.leavesCorpse);
  putOpt(j, "armorType", d.armorType);
  if (d.resists) j["resists"] = resistsJson(*d.resists);
  putOpt(j, "description", d.description);
  j["bounty"] = d.bounty;
  if (d.lootTable) {
    // Created as an array up front, so a table without entries gives [] and not null, which the
    // reader would refuse.
    ordered_json entries = ordered_json::array();
    for (const auto& e : d.lootTable->entries) entries.push_back({{"itemId", e.itemId}, {"weight", e.weight}});
    j["lootTable"] = {{"dropChance", d.lootTable->dropChance}, {"entries", entries}};
  }
  return j;
}

namespace {
ordered_json weaponJson(const FortressWeapon& w) {
  return ordered_json{{"count", w.count},           {"damage", w.damage},       {"range", w.range},
                      {"attackSpeed", w.attackSpeed}, {"aoeRadius", w.aoeRadius}, {"canAttackAir", w.canAttackAir}};
}
}  // namespace

// Mirror of readBuildingDef. Lists such as produces are written even when empty; optionals are
// left out when unset.
ordered_json buildingDefToJson(const BuildingDef& d) {
  ordered_json j;
  j["id"] = d.id;
  j["name"] = d.name;
  j["race"] = d.race;
  j["role"] = d.role;
  j["width"] = d.width;
  j["height"] = d.height;
  j["hp"] = d.hp;
  j["armor"] = d.armor;
  j["cost"] = costJson(d.cost);
  j["buildTime"] = d.buildTime;
  j["produces"] = d.produces;
  j["requires"] = d.requiredBuildings;
  j["isResourceDrop"] = d.isResourceDrop;
  j["acceptsGold"] = d.acceptsGold;
  j["acceptsLumber"] = d.acceptsLumber;
  j["acceptsStone"] = d.acceptsStone;
  j["acceptsOil"] = d.acceptsOil;
  j["attackDamage"] = d.attackDamage;
  j["attackRange"] = d.attackRange;
  j["attackSpeed"] = d.attackSpeed;
  j["aoeRadius"] = d.aoeRadius;
  j["canAttackAir"] = d.canAttackAir;
  putOpt(j, "attackDamageType", d.attackDamageType);
  j["sightRadius"] = d.sightRadius;
  j["populationProvided"] = d.populationProvided;
  j["spriteKey"] = d.spriteKey;
  j["modelId"] = d.modelId;
  putOpt(j, "portraitKey", d.portraitKey);
  putOpt(j, "iconKey", d.iconKey);
  j["spriteGridHeight"] = d.spriteGridHeight;
  j["researches"] = d.researches;
  j["description"] = d.description;
  putOpt(j, "tier", d.tier);
  putOpt(j, "upgradesFrom", d.upgradesFrom);
  // Undoes the two input shapes: one id is written as a plain string, several as a list, and none
  // as no key. A list of one in the source therefore comes back as a string, which reads as the
  // same value.
  if (d.upgradesTo.size() == 1)
    j["upgradesTo"] = d.upgradesTo[0];
  else if (!d.upgradesTo.empty())
    j["upgradesTo"] = d.upgradesTo;
  putOpt(j, "maxCount", d.maxCount);
  putOpt(j, "buildLimitPerTownHall", d.buildLimitPerTownHall);
  putOpt(j, "garrisonCapacity", d.garrisonCapacity);
  j["isCoastalBuilding"] = d.isCoastalBuilding;
  j["isWaterBuilding"] = d.isWaterBuilding;
  j["navalBuildOnly"] = d.navalBuildOnly;
  j["isQuarry"] = d.isQuarry;
  j["isLumberGrove"] = d.isLumberGrove;
  j["requiresCorruption"] = d.requiresCorruption;
  j["isCorruptionNode"] = d.isCorruptionNode;
  j["requiresEnergyField"] = d.requiresEnergyField;
  j["isEnergyCrystal"] = d.isEnergyCrystal;
  j["producesArcane"] = d.producesArcane;
  j["isTunnel"] = d.isTunnel;
  j["hasAspectSelection"] = d.hasAspectSelection;
  j["spells"] = d.spells;
  j["spellcasterMana"] = d.spellcasterMana;
  j["spellcasterManaRegen"] = d.spellcasterManaRegen;
  ordered_json auras = ordered_json::array();
  for (const auto& a : d.auras) {
    ordered_json aj{{"id", a.id},
                    {"name", a.name},
                    {"radius", a.radius},
                    {"stat", a.stat},
                    {"modifier", a.modifier},
                    {"affectsAllies", a.affectsAllies},
                    {"affectsEnemies", a.affectsEnemies},
                    {"targetClass", a.targetClass}};
    // Written only when set, unlike the other aura flags, so an aura without it shows no such key
    // in the output.
    if (a.groundOnly) aj["groundOnly"] = true;
    auras.push_back(aj);
  }
  j["auras"] = auras;
  putOpt(j, "detectionRadius", d.detectionRadius);
  if (d.fortressWeapons)
    j["fortressWeapons"] = {{"cannons", weaponJson(d.fortressWeapons->cannons)},
                            {"arrows", weaponJson(d.fortressWeapons->arrows)}};
  j["campaignOnly"] = d.campaignOnly;
  j["noRubble"] = d.noRubble;
  putOpt(j, "raceOnly", d.raceOnly);
  putOpt(j, "armorType", d.armorType);
  if (d.resists) j["resists"] = resistsJson(*d.resists);
  return j;
}

namespace {

// Whole numbers print without a fraction, so a modifier of 1 reads as the table wrote it.
ordered_json numberJson(double v) {
  // A modifier of 2.0 becomes 2, while 0.25 stays as it is. The magnitude limit keeps the cast
  // within range, and whole values from 1e9 upwards stay doubles.
  if (v == std::floor(v) && std::fabs(v) < 1e9) return static_cast<long long>(v);
  return v;
}

// Form used for hero abilities. It leaves out targetClass and groundOnly, because readHeroAura
// does not take those keys and would reject its own output as having unknown fields. Building
// auras are written separately in buildingDefToJson.
ordered_json auraJson(const AuraDef& a) {
  return ordered_json{{"id", a.id},
                      {"name", a.name},
                      {"radius", numberJson(a.radius)},
                      {"stat", a.stat},
                      {"modifier", numberJson(a.modifier)},
                      {"affectsAllies", a.affectsAllies},
                      {"affectsEnemies", a.affectsEnemies}};
}

}  // namespace

// Mirror of readUpgradeDef. The effect record is written in every case, as the reader requires it.
ordered_json upgradeDefToJson(const UpgradeDef& d) {
  ordered_json j;
  j["id"] = d.id;
  j["name"] = d.name;
  j["race"] = d.race;
  j["cost"] = costJson(d.cost);
  j["researchTime"] = d.researchTime;
  j["researchedAt"] = d.researchedAt;
  ordered_json e{{"stat", d.effect.stat}, {"modifier", numberJson(d.effect.modifier)}, {"appliesTo", d.effect.appliesTo}};
  // Added only when there is something to unlock; the reader accepts a record without this key.
  if (!d.effect.unlocksSpells.empty()) e["unlocksSpells"] = d.effect.unlocksSpells;
  j["effect"] = e;
  j["requires"] = d.requiredIds;
  putOpt(j, "description", d.description);
  putOpt(j, "iconKey", d.iconKey);
  return j;
}

// Mirror of readHeroDef. Fractional hero values go through numberJson, so whole ones print without
// a trailing ".0".
ordered_json heroDefToJson(const HeroDef& d) {
  ordered_json j;
  j["heroId"] = d.heroId;
  j["name"] = d.name;
  j["description"] = d.description;
  j["race"] = d.race;
  j["baseUnitTypeId"] = d.baseUnitTypeId;
  j["classAnalog"] = d.classAnalog;
  j["attackDamageType"] = d.attackDamageType;
  putOpt(j, "resistStrong", d.resistStrong);
  putOpt(j, "resistWeak", d.resistWeak);
  // Begins as an empty object, so a hero without overrides gets {}. A null here would fail the
  // reader's check for a record.
  ordered_json o = ordered_json::object();
  const HeroStatOverrides& s = d.statOverrides;
  putOpt(o, "hp", s.hp);
  putOpt(o, "damage", s.damage);
  putOpt(o, "armor", s.armor);
  putOpt(o, "range", s.range);
  // The one override held as a double, so it needs numberJson and cannot use putOpt like its
  // neighbours.
  if (s.speed) o["speed"] = numberJson(*s.speed);
  putOpt(o, "sightRadius", s.sightRadius);
  putOpt(o, "mana", s.mana);
  j["statOverrides"] = o;
  j["portraitKey"] = d.portraitKey;
  j["modelId"] = d.modelId;
  j["baseXpToLevel"] = d.baseXpToLevel;
  j["hpPerLevel"] = numberJson(d.hpPerLevel);
  j["damagePerLevel"] = numberJson(d.damagePerLevel);
  j["armorPerLevel"] = numberJson(d.armorPerLevel);
  ordered_json tiers = ordered_json::array();
  for (const auto& t : d.abilityTiers) {
    ordered_json choices = ordered_json::array();
    for (const auto& c : t.choices) {
      ordered_json cj{{"abilityId", c.abilityId}, {"name", c.name}, {"type", c.type}};
      putOpt(cj, "spellId", c.spellId);
      // For abilities that passed readAbilityChoice, the output holds either this aura or the
      // spellId above, not both.
      if (c.aura) cj["aura"] = auraJson(*c.aura);
      cj["description"] = c.description;
      cj["iconKey"] = c.iconKey;
      choices.push_back(cj);
    }
    tiers.push_back({{"level", t.level}, {"choices", choices}});
  }
  j["abilityTiers"] = tiers;
  j["cost"] = costJson(d.cost);
  j["buildTime"] = d.buildTime;
  j["populationCost"] = d.populationCost;
  j["xpRadius"] = numberJson(d.xpRadius);
  j["resource"] = {{"kind", d.resource.kind}, {"poolLabel", d.resource.poolLabel}, {"pointLabel", d.resource.pointLabel}};
  return j;
}

// Smallest starting record for a unit: it has each key readUnitDef requires (id, name, race, role
// and hp), plus a death style. If another unit field becomes required, add it here too. The object
// is built on the first call and shared by later ones, so callers copy it before making changes.
const json& unitSkeleton() {
  static const json skeleton = {{"id", "unit"}, {"name", "Unit"}, {"race", "neutral"}, {"role", "prop"},
                                {"deathStyle", "ragdoll"}, {"hp", 1}};
  return skeleton;
}

// Counterpart for buildings, which also need width and height. It has to keep up with the required
// fields of readBuildingDef in the same way.
const json& buildingSkeleton() {
  static const json skeleton = {{"id", "building"}, {"name", "Building"}, {"race", "neutral"}, {"role", "prop"},
                                {"width", 1},       {"height", 1},        {"hp", 1}};
  return skeleton;
}

// Tells whether a field of the given record kind holds the key of an asset. Matching is exact and
// case-sensitive, and a kind other than the four named here gives false for every field. A new
// asset field on one of these kinds must be listed here to be recognised.
bool isAssetKeyField(std::string_view kind, std::string_view field) {
  if (kind == "unit" || kind == "building")
    return field == "spriteKey" || field == "modelId" || field == "portraitKey" || field == "iconKey";
  if (kind == "item") return field == "iconKey" || field == "modelKey";
  if (kind == "spell") return field == "iconKey";
  return false;
}

}  // namespace korvath::rules
