/*
 * Turns the embedded items.json into an in-memory table of items and item spells, and answers
 * lookups from it. The first lookup parses and checks the whole text; later ones reuse the same
 * table, which does not change afterwards, so pointers handed out stay valid. A row that breaks a
 * rule throws instead of being skipped, so no lookup sees a partly read table. Items refer to
 * spells by id, and an absent optional text is held as an empty string, which the lookups treat as
 * "none".
 */
#include "rules/item_defs.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "rules/embedded_data.h"

namespace korvath::rules {
namespace {

using Json = nlohmann::json;

// Must not return: callers dereference an iterator or convert a value right after a failed check
// would have ended here.
[[noreturn]] void fail(const std::string& what) { throw std::logic_error("[Rules] items.json: " + what); }

constexpr std::array<std::string_view, 5> RARITIES = {"common", "uncommon", "rare", "epic", "legendary"};
constexpr std::array<std::string_view, 7> CATEGORIES = {"consumable", "scroll", "town_portal", "tome",
                                                        "active",     "gear",   "aura_gear"};
constexpr std::array<std::string_view, 8> SLOTS = {"weapon", "helmet", "chest", "cloak",
                                                   "belt",   "boots",  "ring",  "trinket"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// An absent optional key gives an empty string, but a key that is present with another type fails
// even when optional. `id` serves only to name the item in the message.
std::string text(const Json& row, const char* key, const std::string& id, bool required = false) {
  const auto it = row.find(key);
  if (it == row.end()) {
    if (required) fail(id + ": \"" + key + "\" is required");
    return {};
  }
  if (!it->is_string()) fail(id + ": \"" + key + "\" must be a text");
  return it->get<std::string>();
}

// Absent reads as 0, so callers cannot tell a missing key from a written 0. Negative values fail.
double number(const Json& row, const char* key, const std::string& id) {
  const auto it = row.find(key);
  if (it == row.end()) return 0;
  if (!it->is_number() || it->get<double>() < 0) fail(id + ": \"" + key + "\" must be a number of at least 0");
  return it->get<double>();
}

ItemDef readItem(const Json& row) {
  if (!row.is_object()) fail("every item must be an object");
  // A new field must be added here and the array size raised with it, or the loop below rejects
  // every row that uses it.
  static constexpr std::array<std::string_view, 19> KEYS = {
      "id",    "name",         "rarity",         "category",    "price",        "soldAt",
      "slot",  "stats",        "allowedWeaponClass", "armorClass", "setId",     "consumableSpellId",
      "scrollSpellId", "activeSpellId", "activeCooldown", "tomeEffect", "eatHpFraction", "eatManaFraction", "aura"};
  ItemDef d;
  // Read before anything else so that later messages can name the item; until then "an item"
  // stands in for the id.
  d.id = text(row, "id", "an item", true);
  for (const auto& [k, v] : row.items())
    if (!among(KEYS, k)) fail(d.id + ": unknown field \"" + k + "\"");
  d.name = text(row, "name", d.id, true);
  d.rarity = text(row, "rarity", d.id, true);
  if (!among(RARITIES, d.rarity)) fail(d.id + ": unknown rarity \"" + d.rarity + "\"");
  d.category = text(row, "category", d.id, true);
  if (!among(CATEGORIES, d.category)) fail(d.id + ": unknown category \"" + d.category + "\"");
  const auto price = row.find("price");
  // The test is on the stored JSON type, so 40 passes while 40.0 and "40" fail.
  if (price == row.end() || !price->is_number_integer() || price->get<int>() < 0)
    fail(d.id + ": \"price\" must be a whole number of gold");
  d.price = price->get<int>();
  const auto sold = row.find("soldAt");
  if (sold == row.end() || !sold->is_array()) fail(d.id + ": \"soldAt\" must be a list");
  for (const Json& k : *sold) {
    if (!k.is_string()) fail(d.id + ": \"soldAt\" holds shop keys");
    d.soldAt.push_back(k.get<std::string>());
  }
  d.slot = text(row, "slot", d.id);
  // The first half fails for gear without a slot and for other items that name one; the second
  // fails for a slot name outside SLOTS.
  if (d.isGear() != !d.slot.empty() || (!d.slot.empty() && !among(SLOTS, d.slot)))
    fail(d.id + ": gear, and only gear, has one of the eight slots");
  if (const auto s = row.find("stats"); s != row.end()) {
    if (!s->is_array()) fail(d.id + ": \"stats\" must be a list");
    for (const Json& st : *s) {
      // Presence is tested before each access because operator[] on a const Json must not be given
      // a missing key.
      if (!st.is_object() || !st.contains("stat") || !st["stat"].is_string() || !st.contains("value") ||
          !st["value"].is_number())
        fail(d.id + ": a stat is {stat, value}");
      d.stats.push_back({st["stat"].get<std::string>(), st["value"].get<double>()});
    }
  }
  d.allowedWeaponClass = text(row, "allowedWeaponClass", d.id);
  d.armorClass = text(row, "armorClass", d.id);
  d.setId = text(row, "setId", d.id);
  d.consumableSpellId = text(row, "consumableSpellId", d.id);
  d.scrollSpellId = text(row, "scrollSpellId", d.id);
  d.activeSpellId = text(row, "activeSpellId", d.id);
  d.activeCooldown = static_cast<int>(number(row, "activeCooldown", d.id));
  if (const auto t = row.find("tomeEffect"); t != row.end()) {
    if (!t->is_object() || !t->contains("kind") || !(*t)["kind"].is_string() || !t->contains("amount") ||
        !(*t)["amount"].is_number())
      fail(d.id + ": \"tomeEffect\" is {kind, amount}");
    d.tomeKind = (*t)["kind"].get<std::string>();
    d.tomeAmount = (*t)["amount"].get<double>();
  }
  // An empty tomeKind marks an item without a tome effect, so both a tome lacking one and another
  // category carrying one fail.
  if ((d.category == "tome") != !d.tomeKind.empty()) fail(d.id + ": tomes, and only tomes, have a tome effect");
  d.eatHpFraction = number(row, "eatHpFraction", d.id);
  d.eatManaFraction = number(row, "eatManaFraction", d.id);
  return d;
}

struct ItemTable {
  std::vector<ItemDef> items;
  std::vector<ItemSpellDef> spells;
};

// Built on first call as a function-local static, which C++ initialises once even with concurrent
// callers. If building throws, the exception reaches the caller and the next call tries again.
const ItemTable& table() {
  static const ItemTable t = [] {
    // An absent file yields an empty view, which the parser rejects with its own exception instead
    // of fail().
    const Json root = Json::parse(embeddedRuleFile("items.json"));
    if (!root.is_object()) fail("not an object");
    for (const auto& [k, v] : root.items())
      if (k != "items" && k != "itemSpells") fail("unknown field \"" + k + "\"");
    ItemTable out;
    const auto items = root.find("items");
    if (items == root.end() || !items->is_array()) fail("\"items\" must be a list");
    for (const Json& row : *items) {
      ItemDef d = readItem(row);
      // Lookup by id stops at the first match, so a second row with the same id could never be
      // found.
      for (const ItemDef& o : out.items)
        if (o.id == d.id) fail(d.id + ": listed twice");
      out.items.push_back(std::move(d));
    }
    if (const auto spells = root.find("itemSpells"); spells != root.end()) {
      if (!spells->is_object()) fail("\"itemSpells\" must be an object");
      for (const auto& [id, s] : spells->items()) {
        // The amount must be above 0, unlike the item fractions, where 0 is accepted.
        if (!s.is_object() || !s.contains("kind") || !s["kind"].is_string() || !s.contains("amount") ||
            !s["amount"].is_number() || s["amount"].get<double>() <= 0)
          fail(id + ": an item spell is {kind, amount > 0}");
        const std::string kind = s["kind"].get<std::string>();
        if (kind != "heal" && kind != "restore_mana") fail(id + ": unknown item spell kind \"" + kind + "\"");
        out.spells.push_back({id, kind, s["amount"].get<double>()});
      }
    }
    return out;
  }();
  return t;
}

}  // namespace

bool ItemDef::soldBy(std::string_view shopKey) const {
  return std::find(soldAt.begin(), soldAt.end(), shopKey) != soldAt.end();
}

const std::vector<ItemDef>& allItemDefs() { return table().items; }

const ItemDef* getItemDef(std::string_view id) {
  for (const ItemDef& d : table().items)
    if (d.id == id) return &d;
  return nullptr;
}

const ItemSpellDef* getItemSpellDef(std::string_view spellId) {
  for (const ItemSpellDef& s : table().spells)
    if (s.id == spellId) return &s;
  return nullptr;
}

// Cheapest first, then by name; items equal in both keep table order. Prices 50 "B", 50 "A" and 30
// "C" come out as C, A, B. An unknown shop key gives an empty list.
std::vector<const ItemDef*> getShopItems(std::string_view shopKey) {
  std::vector<const ItemDef*> out;
  for (const ItemDef& d : table().items)
    if (d.soldBy(shopKey)) out.push_back(&d);
  std::stable_sort(out.begin(), out.end(), [](const ItemDef* a, const ItemDef* b) {
    return a->price != b->price ? a->price < b->price : a->name < b->name;
  });
  return out;
}

// The first id set wins, in the order consumable, scroll, active; the result is empty when none is
// set. The view refers to text inside `def`, so it must not outlive it.
std::string_view itemSpellId(const ItemDef& def) {
  if (!def.consumableSpellId.empty()) return def.consumableSpellId;
  if (!def.scrollSpellId.empty()) return def.scrollSpellId;
  return def.activeSpellId;
}

// Only the consumable spell counts, so a scroll that heals is not a potion here. An id absent from
// itemSpells finds no definition and gives false.
bool isHealingPotion(const ItemDef& def) {
  if (!def.isConsumable()) return false;
  const ItemSpellDef* s = getItemSpellDef(def.consumableSpellId);
  return s && s->kind == "heal";
}

}  // namespace korvath::rules
