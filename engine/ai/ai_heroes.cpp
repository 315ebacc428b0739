/*
 * Keeps a computer player's heroes alive and useful, and loads the rules their errands follow. On
 * each update potions come first, then errands of dead heroes are dropped, then endangered heroes
 * are pulled back; only when the player neither attacks nor defends do shopping, hiring and creep
 * farming get their turn. These steps share the errand list, the resting list and the tick of each
 * hero's last order. Callers test mayOrder before most orders to a hero, and order() records the
 * tick that the next test reads. Commands leave as events on the world's event bus.
 */
#include "ai/ai_heroes.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "ai/ai_army.h"
#include "ai/ai_queries.h"
#include "rules/embedded_data.h"
#include "sim/core/components.h"
#include "sim/systems/commands/ownership.h"

namespace korvath::ai {

using sim::Entity;
using sim::EntityId;
using sim::GridPoint;
using Json = nlohmann::json;

namespace {

double healthFraction(const Entity& e) {
  const auto* h = e.get<sim::Health>();
  return h && h->max > 0 ? h->current / h->max : 1;
}

// Marked noreturn because the readers below use their iterator right after a failed check would
// have called this; the throw is what keeps them from reading a missing field.
[[noreturn]] void rulesFail(const std::string& what) { throw std::logic_error("[AI] ai_heroes.json: " + what); }

// Rejects unknown fields so that a misspelt name fails loudly. It does not notice missing ones;
// the readers of the single fields do that.
void onlyKeys(const Json& o, std::initializer_list<const char*> keys, const std::string& where) {
  if (!o.is_object()) rulesFail(where + " must be an object");
  for (const auto& item : o.items()) {
    const std::string& k = item.key();
    if (std::none_of(keys.begin(), keys.end(), [&](const char* x) { return k == x; }))
      rulesFail(where + ": unknown field \"" + k + "\"");
  }
}

// A number written as 2.0 is a float to the JSON library and is refused, even though its value is
// whole. The missing-field test must come first, before the iterator is read.
int wholeAtLeast(const Json& o, const char* key, int least, const std::string& where) {
  const auto it = o.find(key);
  if (it == o.end() || !it->is_number_integer() || it->get<int>() < least)
    rulesFail(where + ": \"" + key + "\" must be a whole number of at least " + std::to_string(least));
  return it->get<int>();
}

double positive(const Json& o, const char* key, const std::string& where) {
  const auto it = o.find(key);
  if (it == o.end() || !it->is_number() || !(it->get<double>() > 0))
    rulesFail(where + ": \"" + key + "\" must be a number above 0");
  return it->get<double>();
}

}  // namespace

// Parsed once, on the first call, and shared from then on. If the parse throws, the static stays
// uninitialised and the next call tries again.
const AIHeroRules& aiHeroRules() {
  static const AIHeroRules rules = [] {
    const Json root = Json::parse(rules::embeddedRuleFile("ai_heroes.json"));
    onlyKeys(root, {"potionsCarried", "maxShopDistance", "shoppingGiveUpTicks", "itemPreferences", "mercenaries", "creepFarming"},
             "the file");
    AIHeroRules r;
    r.potionsCarried = wholeAtLeast(root, "potionsCarried", 0, "the file");
    r.maxShopDistance = wholeAtLeast(root, "maxShopDistance", 1, "the file");
    r.shoppingGiveUpTicks = wholeAtLeast(root, "shoppingGiveUpTicks", 1, "the file");
    const auto prefs = root.find("itemPreferences");
    if (prefs == root.end()) rulesFail("\"itemPreferences\" is required");
    // These names must match the strings heroArchetype returns, since shopping looks a hero's list
    // up by that string.
    onlyKeys(*prefs, {"melee", "ranged", "caster", "healer"}, "itemPreferences");
    // An entry is made only when an id is added, so a role with an empty list has none and its
    // heroes are skipped when shopping.
    for (const auto& [role, list] : prefs->items()) {
      if (!list.is_array()) rulesFail("itemPreferences." + role + " must be a list");
      for (const Json& id : list) {
        if (!id.is_string() || id.get<std::string>().empty()) rulesFail("itemPreferences." + role + " holds item ids");
        r.itemPreferences[role].push_back(id.get<std::string>());
      }
    }
    const auto merc = root.find("mercenaries");
    if (merc == root.end()) rulesFail("\"mercenaries\" is required");
    onlyKeys(*merc, {"intervalTicks", "maxCampDistance", "hiresPerVisit", "minHeroHealth", "giveUpTicks"}, "mercenaries");
    r.mercenaries.intervalTicks = wholeAtLeast(*merc, "intervalTicks", 1, "mercenaries");
    r.mercenaries.maxCampDistance = wholeAtLeast(*merc, "maxCampDistance", 1, "mercenaries");
    r.mercenaries.hiresPerVisit = wholeAtLeast(*merc, "hiresPerVisit", 1, "mercenaries");
    r.mercenaries.giveUpTicks = wholeAtLeast(*merc, "giveUpTicks", 1, "mercenaries");
    r.mercenaries.minHeroHealth = positive(*merc, "minHeroHealth", "mercenaries");
    const auto farm = root.find("creepFarming");
    if (farm == root.end()) rulesFail("\"creepFarming\" is required");
    onlyKeys(*farm, {"intervalTicks", "maxCampDistance", "escortSize", "escortRadius", "strengthRatio", "minHeroHealth",
                     "giveUpTicks"},
             "creepFarming");
    r.creepFarming.intervalTicks = wholeAtLeast(*farm, "intervalTicks", 1, "creepFarming");
    r.creepFarming.maxCampDistance = wholeAtLeast(*farm, "maxCampDistance", 1, "creepFarming");
    // Zero is allowed here: the hero then goes to the camp alone and must be strong enough by
    // himself.
    r.creepFarming.escortSize = wholeAtLeast(*farm, "escortSize", 0, "creepFarming");
    r.creepFarming.escortRadius = wholeAtLeast(*farm, "escortRadius", 0, "creepFarming");
    r.creepFarming.giveUpTicks = wholeAtLeast(*farm, "giveUpTicks", 1, "creepFarming");
    r.creepFarming.strengthRatio = positive(*farm, "strengthRatio", "creepFarming");
    r.creepFarming.minHeroHealth = positive(*farm, "minHeroHealth", "creepFarming");
    return r;
  }();
  return rules;
}

namespace {
// Stands in where there are no shops, so that callers can use the view without a null check:
// nothing is on sale and no item counts as a potion.
class NoShops : public AIShopView {
 public:
  std::vector<AIShop> shopsFor(int) const override { return {}; }
  int buyRadius() const override { return 10; }
  bool isHealingPotion(std::string_view) const override { return false; }
};
}  // namespace

const AIShopView& noShops() {
  static const NoShops view;
  return view;
}

// The order of the tests decides mixed cases: a holy hero with mana is a healer, and a ranged hero
// with mana is a caster. Without a Combat component or mana the answer is melee.
std::string heroArchetype(const Entity& hero) {
  const auto* c = hero.get<sim::Combat>();
  if (c && c->damageType == "holy") return "healer";
  if (const auto* s = hero.get<sim::Spellcaster>(); s && s->maxMana > 0) return "caster";
  if (c && c->isRanged) return "ranged";
  return "melee";
}

AIHeroManager::AIHeroManager(sim::SimContext& ctx, int playerId, const AIConfig& config)
    : ctx_(ctx), playerId_(playerId), config_(config) {}

bool AIHeroManager::isResting(EntityId hero) const {
  return std::find(resting_.begin(), resting_.end(), hero) != resting_.end();
}

// A hero with no recorded order may be ordered at once; otherwise exactly HERO_ORDER_SPACING ticks
// are enough.
bool AIHeroManager::mayOrder(EntityId hero) const {
  for (const auto& [id, at] : lastOrder_)
    if (id == hero) return tick_ - at >= HERO_ORDER_SPACING;
  return true;
}

void AIHeroManager::ordered(EntityId hero) {
  for (auto& [id, at] : lastOrder_)
    if (id == hero) {
      at = tick_;
      return;
    }
  lastOrder_.emplace_back(hero, tick_);
}

// Does not test the spacing itself, so callers that must respect it ask mayOrder first. Only
// heroes are recorded; escort soldiers can be ordered at any time.
void AIHeroManager::order(const Entity& unit, GridPoint p, const char* event) {
  ctx_.world->context().eventBus().emit(
      event, {{"entityId", unit.id()}, {"targetX", p.x}, {"targetY", p.y}, {"playerId", playerId_}});
  if (unit.has<sim::Hero>()) ordered(unit.id());
}

std::vector<const Entity*> AIHeroManager::ownHeroes() const {
  std::vector<const Entity*> out;
  for (const Entity* e : ctx_.world->cached<sim::Hero>())
    if (ownerOf(*e) == playerId_ && isAliveEntity(*e) && tileOf(*e).x >= 0) out.push_back(e);
  return out;
}

bool AIHeroManager::onErrand(EntityId hero) const {
  return std::any_of(errands_.begin(), errands_.end(), [&](const Errand& e) { return e.hero == hero; });
}

// Removes each errand this hero leads and so invalidates references into errands_; a loop over
// that list must stop after calling it.
void AIHeroManager::endErrand(EntityId hero) {
  errands_.erase(std::remove_if(errands_.begin(), errands_.end(), [&](const Errand& e) { return e.hero == hero; }),
                 errands_.end());
}

bool AIHeroManager::fitForErrand(const Entity& hero, double minHealth) const {
  return isAliveEntity(hero) && tileOf(hero).x >= 0 && !isResting(hero.id()) && !onErrand(hero.id()) &&
         healthFraction(hero) >= minHealth;
}

// Counts only units that can fight, and leaves out creeps, so a camp nearby does not stop a
// shopping trip. Without the spatial grid or the player list it reports no one.
bool AIHeroManager::hostileNear(const Entity& unit, int radius) const {
  if (!ctx_.spatial || !ctx_.players) return false;
  std::vector<std::uint32_t> ids;
  const GridPoint at = tileOf(unit);
  ctx_.spatial->queryRadiusInto(ids, at.x, at.y, radius);
  for (std::uint32_t id : ids) {
    const Entity* e = ctx_.world->getEntity(id);
    if (!e || !e->has<sim::UnitType>() || !e->has<sim::Combat>() || !isAliveEntity(*e)) continue;
    const int o = ownerOf(*e);
    if (o >= 0 && o != playerId_ && o != CREEP_PLAYER && sim::isHostile(*ctx_.players, playerId_, o)) return true;
  }
  return false;
}

// Without a tile map each place counts as reachable.
bool AIHeroManager::reachableFromHome(GridPoint home, GridPoint p) {
  if (!ctx_.tileMap) return true;
  return reachable_.forOrigin(*ctx_.tileMap, home.x, home.y).has(p.x, p.y);
}

void AIHeroManager::update(AITicks tick, bool attacking, bool defending, bool) {
  tick_ = tick;
  if (!ctx_.world) return;
  const Entity* th = findTownHall(ctx_, playerId_);
  if (!th) return;
  GridPoint home = tileOf(*th);
  // Home is a tile below the hall and not the hall's own: a 4x4 hall at (10,10) fills rows 10 to
  // 13 and gives (12,15), leaving one free row between.
  if (const auto* b = th->get<sim::Building>()) home.x += b->width / 2, home.y += b->height + 1;
  drinkPotions();
  // Errands of heroes that died, or that are in danger, end; attacks and defence end them all.
  errands_.erase(std::remove_if(errands_.begin(), errands_.end(),
                                [&](const Errand& e) {
                                  const Entity* h = ctx_.world->getEntity(e.hero);
                                  return attacking || defending || !h || !isAliveEntity(*h);
                                }),
                 errands_.end());
  // Runs after the clean-up and before new errands, so a hero in danger loses his errand before
  // the steps below could re-send him. It also runs during attacks, when it keeps heroes with the
  // army.
  if (config_.heroMicroLevel >= 1)
    for (EntityId id : keepSafe(home, attacking)) endErrand(id);
  if (attacking || defending) return;
  // The order sets the priority: a hero sent shopping is on an errand and is therefore passed over
  // for hiring, and then for creep farming.
  if (config_.buysHeroItems) shop(home);
  if (config_.hiresMercenaries) hireMercenaries(home);
  if (config_.heroMicroLevel >= 1) farmCreeps(home);
}

void AIHeroManager::drinkPotions() {
  for (const Entity* h : ownHeroes()) {
    if (healthFraction(*h) >= HERO_POTION_BELOW) continue;
    const auto last = std::find_if(lastPotion_.begin(), lastPotion_.end(), [&](const auto& p) { return p.first == h->id(); });
    if (last != lastPotion_.end() && tick_ - last->second < HERO_POTION_SPACING) continue;
    const auto* inv = h->get<sim::Inventory>();
    if (!inv) continue;
    // Uses the first slot holding a healing potion and then stops, so each hero drinks at most one
    // per HERO_POTION_SPACING. The tick is stored only when a request goes out.
    for (std::size_t i = 0; i < inv->slots.size(); ++i) {
      if (inv->slots[i].isEmpty() || !shops_->isHealingPotion(inv->slots[i].itemId)) continue;
      ctx_.world->context().eventBus().emit(
          "request-use-item", {{"heroEntityId", h->id()}, {"slotIndex", static_cast<int>(i)}, {"playerId", playerId_}});
      if (last != lastPotion_.end())
        last->second = tick_;
      else
        lastPotion_.emplace_back(h->id(), tick_);
      break;
    }
  }
}

std::vector<EntityId> AIHeroManager::keepSafe(GridPoint home, bool attacking) {
  std::vector<EntityId> endangered;
  const std::vector<Entity*> mil = militaryUnits(ctx_, playerId_);
  int armyCount = 0;
  double cx = 0, cy = 0;
  // Heroes are left out of the sum, so that the army's centre does not follow the heroes who are
  // sent to it.
  for (const Entity* e : mil)
    if (!e->has<sim::Hero>()) cx += tileOf(*e).x, cy += tileOf(*e).y, ++armyCount;
  const double retreatAt = config_.heroMicroLevel >= 2 ? 0.45 : 0.35;
  for (const Entity* h : mil) {
    if (!h->has<sim::Hero>()) continue;
    const double hp = healthFraction(*h);
    // Rest begins below 0.45 or 0.35 and ends only at 0.8; the gap stops a hero from switching
    // back and forth around one limit. Until then he gets no orders from this method.
    if (isResting(h->id())) {
      if (hp >= 0.8) resting_.erase(std::find(resting_.begin(), resting_.end(), h->id()));
      continue;
    }
    bool danger = hp < retreatAt;
    if (!danger && config_.heroMicroLevel >= 2 && ctx_.spatial && ctx_.players) {
      std::vector<std::uint32_t> ids;
      const GridPoint at = tileOf(*h);
      ctx_.spatial->queryRadiusInto(ids, at.x, at.y, 10);
      double hostile = 0, friendly = 0;
      for (std::uint32_t id : ids) {
        const Entity* e = ctx_.world->getEntity(id);
        if (!e || !e->has<sim::UnitType>() || !e->has<sim::Combat>() || !isAliveEntity(*e)) continue;
        // Wounded units count for less but never for nothing: damage 10 gives 15 at full health,
        // 10 at half and just above 5 when nearly dead.
        const double s = e->get<sim::Combat>()->damage * (0.5 + healthFraction(*e));
        const int o = ownerOf(*e);
        if (o == playerId_) friendly += s;
        else if (o >= 0 && sim::isHostile(*ctx_.players, playerId_, o)) hostile += s;
      }
      // With 10 on the friendly side, which includes the hero himself, 16 hostile means danger and
      // 15 does not.
      danger = hostile > 1.5 * friendly;
    }
    if (danger) {
      // Reported even when the spacing blocks the order, so his errand ends regardless. Only low
      // health sends him to rest; a hero who was merely outnumbered is judged afresh on the next
      // update.
      endangered.push_back(h->id());
      if (mayOrder(h->id())) {
        order(*h, home, "ai-command-move");
        if (hp < retreatAt) resting_.push_back(h->id());
      }
      continue;
    }
    if (!attacking || !mayOrder(h->id())) continue;
    // Half the attack threshold, rounded up, but at least 3: a threshold of 9 gives 5, and 4 gives
    // 3. The minimum also keeps armyCount above 0 for the division below.
    const int needed = std::max(3, static_cast<int>(std::ceil(config_.attackThreshold / 2.0)));
    if (armyCount < needed) {
      const GridPoint at = tileOf(*h);
      if ((at.x - home.x) * (at.x - home.x) + (at.y - home.y) * (at.y - home.y) > 36) order(*h, home, "ai-command-move");
      continue;
    }
    const GridPoint centre{static_cast<int>(std::floor(cx / armyCount)), static_cast<int>(std::floor(cy / armyCount))};
    const GridPoint at = tileOf(*h);
    // 64 is 8 tiles squared, so a hero within 8 tiles of the army's centre is left to fight where
    // he is.
    if ((at.x - centre.x) * (at.x - centre.x) + (at.y - centre.y) * (at.y - centre.y) > 64)
      order(*h, centre, "ai-command-attack-move");
  }
  return endangered;
}

}  // namespace korvath::ai
