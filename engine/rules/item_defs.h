// Item definitions: what heroes carry, buy, drink and wear, and the shops that sell them.
//
// The table is rules/data/items.json (compiled in, read strictly on first use): every row's
// identity, rarity, category, gold price, the shop keys that sell it ("neutral_shop",
// "blacksmith:<race>", "altar:<race>"), and by category its spell, tome effect, equipment slot,
// classes and stats. Until the spell table exists, the file also holds what the item spells
// do (`itemSpells`: a heal or a mana restore of a fixed amount).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvath::rules {

struct ItemStat {
  std::string stat;
  double value = 0;
};

struct ItemDef {
  std::string id;
  std::string name;
  std::string rarity;    // common, uncommon, rare, epic, legendary
  std::string category;  // consumable, scroll, town_portal, tome, active, gear, aura_gear
  int price = 0;
  std::vector<std::string> soldAt;
  std::string slot;  // gear: weapon, helmet, chest, cloak, belt, boots, ring, trinket
  std::vector<ItemStat> stats;
  std::string allowedWeaponClass;
  std::string armorClass;
  std::string setId;
  std::string consumableSpellId, scrollSpellId, activeSpellId;
  int activeCooldown = 0;
  std::string tomeKind;  // xp, hp, damage, bag_slots
  double tomeAmount = 0;
  double eatHpFraction = 0, eatManaFraction = 0;

  bool isConsumable() const { return category == "consumable"; }
  bool isGear() const { return category == "gear" || category == "aura_gear"; }
  bool soldBy(std::string_view shopKey) const;
};

// What an item spell does.
struct ItemSpellDef {
  std::string id;
  std::string kind;  // heal, restore_mana
  double amount = 0;
};

const ItemDef* getItemDef(std::string_view id);
const std::vector<ItemDef>& allItemDefs();
const ItemSpellDef* getItemSpellDef(std::string_view spellId);

// Every item whose `soldAt` holds the key, by price, then name.
std::vector<const ItemDef*> getShopItems(std::string_view shopKey);

// The spell an item casts when used: its consumable, scroll or active spell id (empty for none).
std::string_view itemSpellId(const ItemDef& def);

// A consumable whose spell heals.
bool isHealingPotion(const ItemDef& def);

}  // namespace korvath::rules
