/*
 * Checks a JSON document of override lists and, on install, keeps the accepted entries in one
 * process-wide layer that definition lookups consult. Validation and installation share the same
 * pass, so both report the same issues for the same tables and asset check. Nothing is merged for
 * use at install time: the first lookup of an overridden id merges its patch into the shipped
 * record and memoises the result. Clearing the layer drops entries, memos and merged records
 * together and raises the generation, so pointers obtained from merged records last only until the
 * next clear or install.
 */
#include "rules/def_overrides.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "rules/def_schema.h"
#include "rules/rule_tables.h"
#include "rules/vocabulary.h"

namespace korvath::rules {
namespace {

using nlohmann::json;

// Indexed by the DefKind value, so the order must follow the enum; the resolvers likewise use slot
// 0 for units and 1 for buildings.
constexpr const char* LIST_KEYS[DEF_KIND_COUNT] = {"units", "buildings", "items", "spells"};

// One accepted override. It keeps the raw patch, which is merged with its base only when the id is
// looked up.
struct OverrideEntry {
  std::string id;
  json patch;
  std::string baseId;  // empty for a patch of the id itself
  bool isClone = false;
};

// Everything an install creates, held in one object so that a clear can replace it whole.
struct LayerState {
  // Set once an entry has been accepted; while false, the resolvers go straight to the shipped
  // tables.
  bool any = false;
  std::uint64_t generation = 0;
  // The transparent comparator lets lookups search by string_view without building a string.
  std::map<std::string, OverrideEntry, std::less<>> entries[DEF_KIND_COUNT];
  // Ids of clones only; patches of an id itself are not listed. Sorted once each list has been
  // read.
  std::vector<std::string> added[DEF_KIND_COUNT];
  // Memo of resolved definitions, keyed by id. Owned records live in the owner vectors so the
  // pointers handed out stay put.
  std::map<std::string, const UnitDef*, std::less<>> unitMemo;
  // Held through unique_ptr so that growth of the vector moves the owners and not the records,
  // whose addresses are in the memo and with callers.
  std::vector<std::unique_ptr<UnitDef>> ownedUnits;
  std::map<std::string, const BuildingDef*, std::less<>> buildingMemo;
  std::vector<std::unique_ptr<BuildingDef>> ownedBuildings;
  // A null value is meaningful: the entry was tried but had no base, so the table answers instead.
  std::map<std::string, std::unique_ptr<json>, std::less<>> jsonMemo[DEF_KIND_COUNT];
};

LayerState& state() {
  // Built on first use, so it does not depend on the initialisation order of other files.
  static LayerState s;
  return s;
}

// Registered by the tables of kinds that live elsewhere; consulted only for clone bases.
JsonTableLookup& baseLookup(DefKind kind) {
  static JsonTableLookup lookups[DEF_KIND_COUNT];
  return lookups[static_cast<int>(kind)];
}

std::string kindPath(DefKind kind, std::string_view id) { return std::string(defKindName(kind)) + ":" + std::string(id); }

// An empty id passes this check; callers that need a non-empty one test for that separately.
bool validIdText(const std::string& id) {
  if (id.size() > MAX_OVERRIDE_ID_LENGTH) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// Base record merged with a patch: records inside records merge one level deep, everything
// else is replaced.
json mergePatch(const json& base, const json& patch) {
  // Works on a copy, so the shipped record stays untouched. For example, base
  // {"a":1,"b":{"x":1,"y":2}} with patch {"a":5,"b":{"x":9}} gives {"a":5,"b":{"x":9,"y":2}}.
  json out = base;
  for (auto it = patch.begin(); it != patch.end(); ++it) {
    auto b = out.find(it.key());
    // Both sides must be objects to merge. A list in the patch replaces the whole list, and a null
    // is stored as a value rather than removing the field.
    if (b != out.end() && b->is_object() && it->is_object()) {
      for (auto p = it->begin(); p != it->end(); ++p) (*b)[p.key()] = *p;
    } else {
      out[it.key()] = *it;
    }
  }
  return out;
}

// Asset keys that shipped definitions use, per kind and race.
struct ShippedKeys {
  std::set<std::string, std::less<>> keys[2];  // "<race>|<key>" per unit / building
};

const ShippedKeys& shippedKeys() {
  // Collected once from the shipped tables, so keys named by overrides never become valid through
  // being installed.
  static const ShippedKeys k = [] {
    ShippedKeys out;
    const RuleTables& t = ruleTables();
    auto add = [&](int kind, const std::string& race, const std::string& key) {
      if (!key.empty()) out.keys[kind].insert(race + "|" + key);
    };
    for (const auto& e : t.units) {
      add(0, e.def.race, e.def.spriteKey);
      if (e.def.portraitKey) add(0, e.def.race, *e.def.portraitKey);
      if (e.def.iconKey) add(0, e.def.race, *e.def.iconKey);
    }
    for (const auto& e : t.buildings) {
      add(1, e.def.race, e.def.spriteKey);
      if (e.def.portraitKey) add(1, e.def.race, *e.def.portraitKey);
      if (e.def.iconKey) add(1, e.def.race, *e.def.iconKey);
    }
    return out;
  }();
  return k;
}

// Decides whether an asset key may be used when the caller supplies no check of its own. Item and
// spell keys are accepted without a lookup.
bool defaultAssetCheck(DefKind kind, std::string_view, std::string_view race, std::string_view key) {
  if (kind == DefKind::Item || kind == DefKind::Spell) return true;
  const auto& keys = shippedKeys().keys[kind == DefKind::Unit ? 0 : 1];
  auto has = [&](std::string_view r) { return keys.count(std::string(r) + "|" + std::string(key)) > 0; };
  // A playable race may use only keys that its own shipped definitions use; any other race may
  // draw on the neutral and creep keys.
  if (isPlayableRace(race)) return has(race);
  return has(NEUTRAL_RACE) || has(CREEP_RACE);
}

// Returns the JSON a definition was read from, because patches merge with JSON and not with the
// parsed struct. Items and spells have no table here and give null.
const json* tableSource(DefKind kind, std::string_view id) {
  const RuleTables& t = ruleTables();
  if (kind == DefKind::Unit) {
    const UnitEntry* e = t.findUnit(id);
    return e ? &e->source : nullptr;
  }
  if (kind == DefKind::Building) {
    const BuildingEntry* e = t.findBuilding(id);
    return e ? &e->source : nullptr;
  }
  return nullptr;
}

// Whether a clone may copy `baseId`: a shipped entry of its kind. Kinds whose tables have not
// registered a lookup accept every base that passed the text check.
bool baseIsKnown(DefKind kind, const std::string& baseId) {
  // Looks at shipped entries only, so a clone cannot be based on another clone.
  if (kind == DefKind::Unit || kind == DefKind::Building) return tableSource(kind, baseId) != nullptr;
  const JsonTableLookup& lookup = baseLookup(kind);
  return !lookup || lookup(baseId) != nullptr;
}

// Checks one entry; on success fills `out`.
void checkEntry(DefKind kind, const json& entry, std::set<std::string, std::less<>>& seen, const AssetKeyCheck& check,
                std::vector<OverrideIssue>& issues, OverrideEntry* out, bool& ok) {
  // Stays false until the last step, so each early return rejects the entry.
  ok = false;
  auto error = [&](std::string path, std::string message) {
    issues.push_back({"error", std::move(path), std::move(message)});
  };
  // Null for anything but an object, which ends the condition below before it reads members of the
  // entry.
  const json* idv = entry.is_object() ? &entry : nullptr;
  if (!idv || !entry.contains("id") || !entry["id"].is_string() || entry["id"].get_ref<const std::string&>().empty()) {
    error(kindPath(kind, "<missing>"), "override needs an id");
    return;
  }
  const std::string id = entry["id"].get<std::string>();
  if (!validIdText(id)) {
    error(kindPath(kind, "<missing>"), "override id must be at most 64 characters of a-z, 0-9 and _");
    return;
  }
  const std::string path = kindPath(kind, id);
  // `seen` belongs to one list, so a unit and a building may share an id.
  if (seen.count(id)) {
    error(path, "duplicate override id '" + id + "'");
    return;
  }
  // Recorded before the remaining checks, so a repeat counts as a duplicate even if the first
  // entry is rejected later.
  seen.insert(id);
  // Issues of earlier entries share this vector; the later error checks look only from this
  // position on.
  std::size_t before = issues.size();
  auto pit = entry.find("patch");
  if (pit == entry.end() || !pit->is_object()) {
    error(path + ".patch", "patch must be an object");
  }
  std::string baseId;
  bool isClone = false;
  if (auto b = entry.find("baseId"); b != entry.end()) {
    if (!b->is_string()) {
      error(path + ".baseId", "baseId must be a string");
    } else {
      baseId = b->get<std::string>();
      // The presence of a string `baseId` makes the entry a clone, even if the text proves
      // invalid; the error then rejects it.
      isClone = true;
      if (baseId.empty() || !validIdText(baseId))
        error(path + ".baseId", "baseId must be 1 to 64 characters of a-z, 0-9 and _");
      else if (baseId == id)
        error(path + ".baseId", "a clone cannot use its own id as its base");
      else if (!baseIsKnown(kind, baseId))
        error(path + ".baseId", "unknown base id '" + baseId + "': a clone copies a shipped " +
                                    std::string(defKindName(kind)) + " definition");
    }
  }
  // Unknown fields produce warnings, which do not stop the entry from being accepted.
  for (auto it = entry.begin(); it != entry.end(); ++it)
    if (it.key() != "id" && it.key() != "patch" && it.key() != "baseId")
      issues.push_back({"warning", path + "." + it.key(), "unknown override field '" + it.key() + "' is ignored"});
  // Must return before `pit` is dereferenced below, since it may be the end iterator or refer to
  // something other than an object.
  if (issues.size() != before && std::any_of(issues.begin() + before, issues.end(),
                                             [](const OverrideIssue& i) { return i.severity == "error"; }))
    return;
  const json& patch = *pit;
  // Repeating the entry's own id in the patch is allowed; another value, or one that is not a
  // string, is an error.
  if (auto pid = patch.find("id"); pid != patch.end() && !(pid->is_string() && pid->get<std::string>() == id)) {
    std::string value = pid->is_string() ? pid->get<std::string>() : pid->dump();
    error(path + ".patch.id", "patch tries to rename the def to '" + value + "'; the id is fixed by the override key");
  }
  // The race decides which asset keys are allowed. It comes from the patch or else from the
  // entry's own id, not from the base of a clone.
  std::string race;
  if (auto r = patch.find("race"); r != patch.end() && r->is_string())
    race = r->get<std::string>();
  else
    race = inferRaceFromId(id);
  for (auto it = patch.begin(); it != patch.end(); ++it) {
    const std::string& field = it.key();
    // Only asset fields are checked here, and modelId is left out of the check.
    if (!isAssetKeyField(defKindName(kind), field) || field == "modelId") continue;
    if (!it->is_string() || it->get_ref<const std::string&>().empty()) {
      error(path + "." + field, field + " must be a non-empty asset key");
    } else if (!check(kind, field, race, it->get_ref<const std::string&>())) {
      error(path + "." + field, "unknown asset key '" + it->get<std::string>() +
                                    "' — custom defs may only reference assets that already ship. There is no user "
                                    "asset upload in this phase.");
    }
  }
  const auto hasError = [&] {
    return std::any_of(issues.begin() + before, issues.end(), [](const OverrideIssue& i) { return i.severity == "error"; });
  };
  if (hasError()) return;  // the schema check would only repeat what is already reported
  if (kind == DefKind::Unit || kind == DefKind::Building) {
    // Validates the merged record, since a patch alone lacks most fields. An id without a shipped
    // entry is merged onto a skeleton of its kind.
    const json* base = tableSource(kind, isClone ? baseId : id);
    json merged = mergePatch(base ? *base : (kind == DefKind::Unit ? unitSkeleton() : buildingSkeleton()), patch);
    // The base of a clone carries the base's id, so the entry's own id is written over it before
    // reading.
    merged["id"] = id;
    std::vector<FieldError> errors;
    // The parsed definition is thrown away; reading it serves only to collect field errors.
    if (kind == DefKind::Unit) {
      UnitDef d;
      readUnitDef(merged, d, errors);
    } else {
      BuildingDef d;
      readBuildingDef(merged, d, errors);
    }
    for (auto& e : errors) error(path + (e.field.empty() ? "" : "." + e.field), e.message);
  }
  if (hasError()) return;
  ok = true;
  // Null when only validating, in which case the issues are the whole result.
  if (out) {
    out->id = id;
    out->patch = patch;
    out->baseId = baseId;
    out->isClone = isClone;
  }
}

// The pass behind both validation and installation; a null `install` means report only. A rejected
// entry does not prevent the others from being installed.
std::vector<OverrideIssue> run(const json& overrides, const AssetKeyCheck* check, LayerState* install) {
  std::vector<OverrideIssue> issues;
  // A null pointer and an empty function both select the default check.
  AssetKeyCheck assets = check && *check ? *check : AssetKeyCheck(defaultAssetCheck);
  // A null document means no overrides and is not an issue.
  if (overrides.is_null()) return issues;
  if (!overrides.is_object()) {
    issues.push_back({"error", "defOverrides", "defOverrides must be an object"});
    return issues;
  }
  for (auto it = overrides.begin(); it != overrides.end(); ++it) {
    bool known = false;
    for (const char* k : LIST_KEYS) known = known || it.key() == k;
    if (!known)
      issues.push_back({"warning", "defOverrides." + it.key(), "unknown override list '" + it.key() + "' is ignored"});
  }
  for (int k = 0; k < DEF_KIND_COUNT; ++k) {
    DefKind kind = static_cast<DefKind>(k);
    auto it = overrides.find(LIST_KEYS[k]);
    if (it == overrides.end() || it->is_null()) continue;
    if (!it->is_array()) {
      issues.push_back({"error", std::string("defOverrides.") + LIST_KEYS[k], std::string(LIST_KEYS[k]) + " must be a list"});
      continue;
    }
    std::set<std::string, std::less<>> seen;
    std::size_t n = 0;
    for (const auto& entry : *it) {
      // Compares the count before raising it, so with a limit of 512 the entry numbered 513 adds
      // the error and ends the list, and the first 512 remain in force.
      if (n++ == MAX_OVERRIDES_PER_LIST) {
        issues.push_back({"error", std::string("defOverrides.") + LIST_KEYS[k],
                          "too many overrides (at most 512 per list); the rest are skipped"});
        break;
      }
      OverrideEntry e;
      bool ok = false;
      const std::size_t before = issues.size();
      checkEntry(kind, entry, seen, assets, issues, install ? &e : nullptr, ok);
      // checkEntry does not know its position. `n` has already been raised, so the first entry
      // gets index 0.
      for (std::size_t i = before; i < issues.size(); ++i) issues[i].index = static_cast<int>(n - 1);
      if (!ok || !install) continue;
      // Copies the id while `e` is still intact; the next statement moves the entry into the map.
      if (e.isClone) install->added[k].push_back(e.id);
      install->entries[k].emplace(e.id, std::move(e));
      install->any = true;
    }
    // Makes the order of added definitions independent of their order in the document.
    if (install) std::stable_sort(install->added[k].begin(), install->added[k].end());
  }
  return issues;
}

}  // namespace

std::string_view defKindName(DefKind kind) {
  switch (kind) {
    case DefKind::Unit: return "unit";
    case DefKind::Building: return "building";
    case DefKind::Item: return "item";
    case DefKind::Spell: return "spell";
  }
  // Reached only for a value outside the enum.
  return "unit";
}

std::string inferRaceFromId(std::string_view id) {
  // These races contain an underscore and must be tried first: high_elf_dragon gives high_elf,
  // where the general rule below would give high. By that rule dwarf_miner gives dwarf, and an id
  // without an underscore counts as neutral.
  for (std::string_view elf : {std::string_view("wood_elf"), std::string_view("high_elf"), std::string_view("dark_elf")})
    if (id.size() > elf.size() && id.substr(0, elf.size()) == elf && id[elf.size()] == '_') return std::string(elf);
  auto pos = id.find('_');
  if (pos == std::string_view::npos) return std::string(NEUTRAL_RACE);
  return std::string(id.substr(0, pos));
}

// Stored outside LayerState, so a registered lookup survives clears and installs.
void setOverrideBaseLookup(DefKind kind, JsonTableLookup lookup) { baseLookup(kind) = std::move(lookup); }

std::vector<OverrideIssue> validateDefOverrides(const json& overrides, const AssetKeyCheck* check) {
  return run(overrides, check, nullptr);
}

void clearDefOverrides() {
  LayerState& s = state();
  // The assignment below would reset the counter to 0, so the next value is taken first;
  // generation 4 becomes 5 and never repeats an earlier state.
  std::uint64_t next = s.generation + 1;
  // Destroys the merged records, which ends the validity of pointers handed out to them.
  s = LayerState();
  s.generation = next;
}

std::vector<OverrideIssue> installDefOverrides(const json& overrides, const AssetKeyCheck* check) {
  // An install replaces the previous layer rather than adding to it, and raises the generation
  // even if no entry is accepted.
  clearDefOverrides();
  return run(overrides, check, &state());
}

bool hasDefOverrides() { return state().any; }
// Changes on every clear and install, so a holder of resolved pointers can compare it to learn
// when to look them up again.
std::uint64_t defOverrideGeneration() { return state().generation; }

const UnitDef* resolveUnitOverride(std::string_view id) {
  const RuleTables& t = ruleTables();
  LayerState& s = state();
  const UnitEntry* own = nullptr;
  if (!s.any) {
    own = t.findUnit(id);
    return own ? &own->def : nullptr;
  }
  // A memoised null is returned as it is, without another attempt.
  if (auto m = s.unitMemo.find(id); m != s.unitMemo.end()) return m->second;
  auto e = s.entries[0].find(id);
  own = t.findUnit(id);
  const UnitDef* result = own ? &own->def : nullptr;
  if (e == s.entries[0].end()) return result;  // not memoised: unknown ids must not grow the memo
  // The base comes from the shipped table, so a clone of dwarf_miner does not pick up a patch
  // installed for dwarf_miner.
  const UnitEntry* base = t.findUnit(e->second.isClone ? std::string_view(e->second.baseId) : id);
  if (base) {
    json merged = mergePatch(base->source, e->second.patch);
    merged["id"] = e->second.id;
    auto def = std::make_unique<UnitDef>();
    std::vector<FieldError> errors;
    if (readUnitDef(merged, *def, errors)) {
      // Takes the address before ownership moves to the vector; moving the unique_ptr leaves the
      // record where it is. If reading fails, the shipped record, if there is one, remains the
      // result.
      result = def.get();
      s.ownedUnits.push_back(std::move(def));
    }
  }
  // Fallback results are memoised too, so a failed merge is not repeated on each lookup.
  s.unitMemo.emplace(e->second.id, result);
  return result;
}

// Follows the same steps as the unit resolver, with slot 1 of the entries and the building memo
// and owners.
const BuildingDef* resolveBuildingOverride(std::string_view id) {
  const RuleTables& t = ruleTables();
  LayerState& s = state();
  const BuildingEntry* own = nullptr;
  if (!s.any) {
    own = t.findBuilding(id);
    return own ? &own->def : nullptr;
  }
  if (auto m = s.buildingMemo.find(id); m != s.buildingMemo.end()) return m->second;
  auto e = s.entries[1].find(id);
  own = t.findBuilding(id);
  const BuildingDef* result = own ? &own->def : nullptr;
  // Ids without an entry are not memoised, so lookups of arbitrary text cannot grow the map.
  if (e == s.entries[1].end()) return result;
  const BuildingEntry* base = t.findBuilding(e->second.isClone ? std::string_view(e->second.baseId) : id);
  if (base) {
    json merged = mergePatch(base->source, e->second.patch);
    merged["id"] = e->second.id;
    auto def = std::make_unique<BuildingDef>();
    std::vector<FieldError> errors;
    if (readBuildingDef(merged, *def, errors)) {
      result = def.get();
      s.ownedBuildings.push_back(std::move(def));
    }
  }
  s.buildingMemo.emplace(e->second.id, result);
  return result;
}

// The variant for definitions kept as JSON: the caller passes its table lookup, and the merged
// record is returned without a schema check.
const json* resolveOverride(DefKind kind, std::string_view id, const JsonTableLookup& table) {
  LayerState& s = state();
  const int k = static_cast<int>(kind);
  if (!s.any) return table(id);
  // A null memo value sends the query back to the table, so the answer follows the `table` given
  // in this call.
  if (auto m = s.jsonMemo[k].find(id); m != s.jsonMemo[k].end()) return m->second ? m->second.get() : table(id);
  auto e = s.entries[k].find(id);
  if (e == s.entries[k].end()) return table(id);
  const json* base = table(e->second.isClone ? std::string_view(e->second.baseId) : id);
  std::unique_ptr<json> merged;
  if (base) {
    merged = std::make_unique<json>(mergePatch(*base, e->second.patch));
    (*merged)["id"] = e->second.id;
  }
  // The raw pointer is taken before `merged` is moved into the memo, which owns the record from
  // then on.
  const json* result = merged ? merged.get() : table(id);
  s.jsonMemo[k].emplace(e->second.id, std::move(merged));
  return result;
}

const std::vector<std::string>& addedDefIds(DefKind kind) { return state().added[static_cast<int>(kind)]; }

std::vector<std::string> allDefIds(DefKind kind, const std::vector<std::string>& tableIds) {
  std::vector<std::string> ids = tableIds;
  // Views point into `tableIds` and not into `ids`, whose strings may move as it grows. Table
  // order is kept, and a clone that reuses a table id is not listed twice.
  std::set<std::string_view> known(tableIds.begin(), tableIds.end());
  for (const auto& id : addedDefIds(kind))
    if (!known.count(id)) ids.push_back(id);
  return ids;
}

OverrideSummary describeDefOverrides() {
  OverrideSummary out;
  // The order must match DefKind, because the loop pairs the lists with the entry maps by index.
  std::vector<std::string>* lists[DEF_KIND_COUNT] = {&out.units, &out.buildings, &out.items, &out.spells};
  for (int k = 0; k < DEF_KIND_COUNT; ++k)
    for (const auto& [id, e] : state().entries[k]) lists[k]->push_back(id);  // std::map: already sorted
  return out;
}

}  // namespace korvath::rules
