/*
 * Holds the record operations that are too long for the header: merging and removing bonuses and
 * buffs, drawing down reserves, filling and emptying containers, counting down timers, and
 * building records from JSON or a seed. They work mainly on the record's own fields, and no
 * file-level state changes. Where an operation can fall short, its return value tells so: false,
 * an empty optional, −1 or a smaller amount. Timers move one step per tick call. Removing entries
 * keeps the order of the rest, which matters because the simulation walks these lists in order.
 */
#include "sim/core/components.h"

#include <algorithm>
#include <cmath>

#include "sim/core/game_random.h"
#include "sim/core/rounding.h"

namespace korvath::sim {

// ------------------------------------------------------------------ combat

void Combat::addBonusElement(const std::string& element, double amount) {
  // Returning early keeps entries with amount 0 out of the list.
  if (amount == 0) return;
  for (auto it = bonusElements.begin(); it != bonusElements.end(); ++it) {
    if (it->element != element) continue;
    it->amount += amount;
    // Opposite amounts cancel: 5 and then −5 leaves no entry. The erase invalidates the iterator,
    // so the loop must be left right after it.
    if (it->amount == 0) bonusElements.erase(it);
    return;
  }
  bonusElements.push_back({element, amount});
}

// An amount of 0 removes the whole entry, whatever it holds. A positive amount is subtracted, and
// the entry goes once nothing is left: 5 minus 3 keeps 2, 5 minus 7 drops it. An unknown element
// changes nothing.
void Combat::removeBonusElement(const std::string& element, double amount) {
  for (auto it = bonusElements.begin(); it != bonusElements.end(); ++it) {
    if (it->element != element) continue;
    if (amount > 0) it->amount -= amount;
    if (amount == 0 || it->amount <= 0) bonusElements.erase(it);
    return;
  }
}

// ------------------------------------------------------------------ economy and logistics

double Quarry::stoneReserve() const {
  double sum = 0;
  for (const auto& t : stoneTiles) sum += t.reserve;
  return sum;
}

// With reserves 3, 0 and 5 and n = 6, it takes 3 from the first tile, skips the second and takes 3
// from the third, leaving 2. The result is below n when the quarry runs out, and 0 when n is not
// positive. Emptied tiles stay in the list.
double Quarry::deductReserve(double n) {
  double taken = 0;
  for (auto& t : stoneTiles) {
    const double want = n - taken;
    if (want <= 0) break;
    if (t.reserve <= 0) continue;
    const double take = std::min(t.reserve, want);
    t.reserve -= take;
    taken += take;
  }
  return taken;
}

bool Garrison::garrison(const GarrisonEntry& entry) {
  if (isFull()) return false;
  garrisoned.push_back(entry);
  return true;
}

// Returns the first entry with this id, or none when it is not inside. The entry is moved out
// before the erase, which would destroy it.
std::optional<GarrisonEntry> Garrison::removeWorker(EntityId id) {
  for (auto it = garrisoned.begin(); it != garrisoned.end(); ++it) {
    if (it->entityId != id) continue;
    GarrisonEntry e = std::move(*it);
    garrisoned.erase(it);
    return e;
  }
  return std::nullopt;
}

std::vector<GarrisonEntry> Garrison::removeAll() {
  std::vector<GarrisonEntry> out;
  // Swapping with an empty list hands over the entries in their order and leaves the garrison
  // empty in one step.
  out.swap(garrisoned);
  return out;
}

bool Transport::board(EntityId id) {
  if (isFull()) return false;
  cargo.push_back(id);
  return true;
}

bool Transport::unload(EntityId id) {
  auto it = std::find(cargo.begin(), cargo.end(), id);
  if (it == cargo.end()) return false;
  cargo.erase(it);
  return true;
}

std::vector<EntityId> Transport::unloadAll() {
  std::vector<EntityId> out;
  out.swap(cargo);
  return out;
}

bool CorpseCarrier::load(nlohmann::json corpse) {
  if (isFull()) return false;
  cargo.push_back(std::move(corpse));
  return true;
}

nlohmann::json CorpseCarrier::unloadAll() {
  nlohmann::json out = std::move(cargo);
  // A moved-from JSON value is null, so cargo is made an array again to keep the field's form for
  // later readers.
  cargo = nlohmann::json::array();
  return out;
}

namespace {

// The bounds are both inclusive. k enters the seed hash, so ranges rolled from one seed differ;
// without it lumber and stone, which share the range 3 to 7, would get equal amounts.
struct ScrapRange {
  const char* type;
  int min;
  int max;
  std::uint32_t k;
};

// SCRAP_GOLD_MIN/MAX, SCRAP_OIL_MIN/MAX, SCRAP_WOOD_MIN/MAX, SCRAP_STONE_MIN/MAX.
constexpr ScrapRange SCRAP_GOLD{"gold", 5, 12, 0};
constexpr ScrapRange SCRAP_OIL{"oil", 4, 9, 1};
constexpr ScrapRange SCRAP_LUMBER{"lumber", 3, 7, 2};
constexpr ScrapRange SCRAP_STONE{"stone", 3, 7, 3};

// Without a seed the amount is the rounded middle of the range, so lumber gives 5. With one it is
// min plus the hash modulo the range size: seed 0 for lumber hashes to 2 × 40503 = 81006, modulo 5
// is 1, giving 4.
ResourceAmount scrapAmount(const ScrapRange& r, std::optional<std::uint32_t> seed) {
  if (!seed) return {r.type, detRound((r.min + r.max) / 2.0)};
  // Unsigned 32-bit arithmetic wraps modulo 2^32 by definition.
  const std::uint32_t h = *seed * 0x9E3779B1u + r.k * 40503u;
  const std::uint32_t span = static_cast<std::uint32_t>(r.max - r.min + 1);
  return {r.type, static_cast<double>(r.min + static_cast<int>(h % span))};
}

}  // namespace

// Variants other than 1 and 2 fall through to gold, so an unknown number still yields a payload.
std::vector<ResourceAmount> ScrapNode::derivePayload(int variant, std::optional<std::uint32_t> seed) {
  if (variant == 1) return {scrapAmount(SCRAP_OIL, seed)};
  if (variant == 2) return {scrapAmount(SCRAP_LUMBER, seed), scrapAmount(SCRAP_STONE, seed)};
  return {scrapAmount(SCRAP_GOLD, seed)};
}

// A given payload is kept as it is, even when empty, and the seed then plays no part.
ScrapNode::ScrapNode(int variantValue, int owner, int harvests, EntityId spawner,
                     std::optional<std::vector<ResourceAmount>> givenPayload, std::optional<std::uint32_t> seed)
    : variant(variantValue),
      ownerPlayerId(owner),
      harvestsRemaining(harvests),
      spawnerEntityId(spawner),
      payload(givenPayload ? std::move(*givenPayload) : derivePayload(variantValue, seed)) {}

// ------------------------------------------------------------------ spells and status

void Spellcaster::applySpellModifiers(SpellEntry& spell) const {
  // The floor of 1 keeps a discount from making a spell free: 1 × 0.25 still costs 1. Calling this
  // twice on the same entry multiplies twice.
  if (spellCostMultiplier != 1) spell.manaCost = std::max(1.0, detRound(spell.manaCost * spellCostMultiplier));
  if (spellAoeMultiplier != 1 && spell.aoeRadius > 0) spell.aoeRadius *= spellAoeMultiplier;
  if (spellRangeMultiplier != 1 && spell.range > 0) spell.range *= spellRangeMultiplier;
}

bool Spellcaster::toggleAutoCast(const std::string& spellId) {
  // A successful erase means the spell was on, so the switch is complete; otherwise it is added
  // below.
  if (autoCastSpells.erase(spellId)) return false;
  autoCastSpells.insert(spellId);
  return true;
}

void SpellCooldown::tick() {
  if (globalCooldownRemaining > 0) --globalCooldownRemaining;
  // The loop header has no increment because erase already returns the next entry. A cooldown of 3
  // goes to 2, to 1, and is then removed on the third tick.
  for (auto it = cooldowns.begin(); it != cooldowns.end();) {
    if (it->second > 1) {
      --it->second;
      ++it;
    } else {
      it = cooldowns.erase(it);
    }
  }
}

// Negative remaining ticks mark a permanent buff, which counts; an entry at 0 adds nothing.
double Buff::getStatBonus(const std::string& stat) const {
  double sum = 0;
  for (const auto& b : buffs)
    if (b.stat == stat && b.remainingTicks != 0) sum += b.modifier;
  return sum;
}

void Buff::addBuff(const BuffEntry& b) {
  // One entry per auraSourceId. The first application after a tick outlasts the stored one and
  // takes over, even if weaker; later ones of equal length win only when stronger. With 9 ticks
  // stored, 10 ticks of 2 replaces it, 10 ticks of 3 raises it to 3, and 10 ticks of 1 leaves 3.
  if (b.isAura && b.auraSourceId && b.noStack) {
    for (auto& e : buffs) {
      if (!e.isAura || !e.noStack || e.auraSourceId != b.auraSourceId) continue;
      if (e.remainingTicks < b.remainingTicks) {
        e.remainingTicks = b.remainingTicks;
        e.modifier = b.modifier;
        e.stat = b.stat;
        e.sourceEntityId = b.sourceEntityId;
      } else {
        e.remainingTicks = b.remainingTicks;
        if (std::fabs(b.modifier) > std::fabs(e.modifier)) {
          e.modifier = b.modifier;
          e.sourceEntityId = b.sourceEntityId;
        }
      }
      return;
    }
  } else if (b.isAura && !b.noStack) {
    // Stacking auras are matched by giver as well, so several givers add up while a repeat from
    // the same one just renews the duration.
    for (auto& e : buffs) {
      if (e.isAura && e.auraSourceId == b.auraSourceId && e.sourceEntityId == b.sourceEntityId) {
        e.remainingTicks = b.remainingTicks;
        return;
      }
    }
  } else if (!b.isAura) {
    for (auto& e : buffs) {
      if (e.isAura || e.id != b.id) continue;
      e.remainingTicks = b.remainingTicks;
      e.sourceEntityId = b.sourceEntityId;
      e.stat = b.stat;
      // An item buff takes the new modifier even when it is weaker; other buffs keep the larger
      // absolute value, so 4 does not replace −5.
      if (b.id.rfind("item:", 0) == 0 || std::fabs(b.modifier) >= std::fabs(e.modifier)) e.modifier = b.modifier;
      return;
    }
  }
  buffs.push_back(b);
}

void Buff::removeBuffsByIdPrefix(const std::string& prefix) {
  buffs.erase(
      std::remove_if(buffs.begin(), buffs.end(), [&](const BuffEntry& b) { return b.id.rfind(prefix, 0) == 0; }),
      buffs.end());
}

void Buff::tick() {
  // Walking backwards lets an erase shift entries that were already handled, so none is skipped.
  for (std::size_t i = buffs.size(); i-- > 0;) {
    if (buffs[i].remainingTicks <= 0) continue;  // permanent
    if (--buffs[i].remainingTicks == 0) buffs.erase(buffs.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

namespace {
// Weapon counts come from rule tables and map overrides; a bound keeps a bad table harmless.
constexpr int MAX_FORTRESS_WEAPONS = 256;
}  // namespace

FortressWeapon::FortressWeapon(nlohmann::json record) : weapon(std::move(record)) {
  if (weapon.is_object()) {
    auto c = weapon.find("count");
    if (c != weapon.end() && c->is_number())
      count = std::clamp(static_cast<int>(c->get<double>()), 0, MAX_FORTRESS_WEAPONS);
    auto s = weapon.find("attackSpeed");
    if (s != weapon.end() && s->is_number()) attackSpeed = s->get<double>();
  }
  cooldownTimers.assign(static_cast<std::size_t>(count), 0.0);
  if (attackSpeed > 0 && std::isfinite(attackSpeed)) {
    // With 4 weapons at attack speed 0.5 the step is 2 / 4 = 0.5, giving timers 0, 0.5, 1 and 1.5.
    // With a count of 0 the loop does not run.
    const double step = 1.0 / attackSpeed / count;
    for (int i = 0; i < count; ++i) cooldownTimers[static_cast<std::size_t>(i)] = i * step;
  }
}

// ------------------------------------------------------------------ heroes and items

HeroResource::HeroResource(const nlohmann::json& f) {
  if (f.is_object()) {
    auto num = [&](const char* key, double& out) {
      auto it = f.find(key);
      if (it != f.end() && it->is_number()) out = it->get<double>();
    };
    auto str = [&](const char* key, std::string& out) {
      auto it = f.find(key);
      if (it != f.end() && it->is_string()) out = it->get<std::string>();
    };
    str("kind", kind);
    num("maxPool", maxPool);
    num("poolRegenPerSec", poolRegenPerSec);
    num("points", points);
    num("maxPoints", maxPoints);
    num("decayTimer", decayTimer);
    str("poolLabel", poolLabel);
    str("pointLabel", pointLabel);
    num("genBonus", genBonus);
  }
  // Set last because it needs the final kind and maxPool. A "pool" key in the JSON is not read.
  pool = kind == "energy" ? maxPool : 0;
}

bool Inventory::expandSlots(int n) {
  if (maxSlots >= INVENTORY_MAX_SLOTS) return false;
  // From 29 slots, n = 3 gives 30. A negative n counts as 0, and the resize keeps the filled
  // slots.
  maxSlots = std::min(INVENTORY_MAX_SLOTS, maxSlots + std::max(0, n));
  slots.resize(static_cast<std::size_t>(maxSlots));
  return true;
}

int Inventory::firstFreeSlot() const {
  for (std::size_t i = 0; i < slots.size(); ++i)
    if (slots[i].isEmpty()) return static_cast<int>(i);
  return -1;
}

bool Inventory::addItem(const std::string& itemId, int count, bool consumable) {
  if (count <= 0) return true;
  if (itemId.empty()) return false;
  int left = count;
  // With one stack of 18, adding 25 tops it up by 2, then fills one free slot with 20 and another
  // with 3.
  if (consumable) {
    for (auto& s : slots) {
      if (left == 0) break;
      if (s.itemId != itemId || s.count >= INVENTORY_STACK_LIMIT) continue;
      const int add = std::min(left, INVENTORY_STACK_LIMIT - s.count);
      s.count += add;
      left -= add;
    }
  }
  while (left > 0) {
    const int free = firstFreeSlot();
    if (free < 0) break;
    const int put = consumable ? std::min(left, INVENTORY_STACK_LIMIT) : 1;
    slots[static_cast<std::size_t>(free)] = InventorySlot{itemId, put, std::nullopt};
    left -= put;
  }
  return left == 0;
}

bool Inventory::addItemInstance(const std::string& itemId, nlohmann::json instance) {
  const int free = firstFreeSlot();
  if (free < 0 || itemId.empty()) return false;
  slots[static_cast<std::size_t>(free)] = InventorySlot{itemId, 1, std::move(instance)};
  return true;
}

std::optional<std::size_t> Equipment::slotIndex(std::string_view key) {
  for (std::size_t i = 0; i < EQUIPMENT_SLOT_KEYS.size(); ++i)
    if (EQUIPMENT_SLOT_KEYS[i] == key) return i;
  return std::nullopt;
}

std::vector<std::string> Equipment::equippedItemIds() const {
  std::vector<std::string> out;
  for (const auto& s : slots)
    if (s && !s->empty()) out.push_back(*s);
  return out;
}

// ------------------------------------------------------------------ neutral world

Critter::Critter(GameRandom& random, std::string type) : critterType(std::move(type)) {
  // The draw advances the shared generator, so creating a critter shifts the draws that come after
  // it. A draw of 0.5 gives 80.
  wanderInterval = 60 + 40 * random.next();
}

}  // namespace korvath::sim
