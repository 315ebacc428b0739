// AIHeroManager: keeps a computer player's heroes alive and near the fight, and sends them on
// errands between fights: shopping, hiring mercenaries and clearing creep camps.
//
// Safety (hero micro level 1 and up), per update, for each own living hero (ascending id), with
// orders to one hero at least 40 AI ticks apart: below 35 % health (45 % at level 2) it retreats
// home and rests until 80 %; at level 2 it also retreats when the hostile strength within 10
// tiles exceeds 1.5 x the friendly strength there (damage x (0.5 + health fraction)); while
// attacking it stays home when the army is smaller than max(3, ceil(attackThreshold / 2)) and
// otherwise keeps within 8 tiles of the army's centre. Enemies are found through the spatial
// grid.
//
// Shops and items are seen through a narrow view (`AIShopView`): which shops a player may buy at,
// what each sells at what price, the buy radius, and which items are healing potions. The
// match's view answers no shops and no potions until the item rules exist; tests give a fixture.
//
// Potions (whenever the manager runs): below 20 % health a hero drinks the healing potion in its
// lowest bag slot ("request-use-item"), at most every 100 ticks.
//
// Shopping (`buysHeroItems`, a pass at most every 200 ticks): the first hero in need picks the
// first item of its role's preference list (rules/data/ai_heroes.json) that it lacks (a
// consumable while it carries fewer than `potionsCarried`, anything else while it holds none)
// and that a shop within `maxShopDistance` of home sells; it waits for that item until 400 gold
// (hard) or 300 (other difficulties) remain after the price. Within the buy radius of the
// nearest such shop it buys ("request-buy-item"); otherwise, when not fighting and above 60 %
// health, it walks there and buys on arrival.
//
// Mercenaries (`hiresMercenaries`): a camp within `maxCampDistance` of home with stock of a unit
// the player can pay for while keeping the army's gold reserve; the nearest fit hero walks there
// and, once within the camp's hiring radius, asks the camp to train ("request-train"). What is
// hired comes out as a trained unit and joins the army like any other.
//
// Creep camps (hero micro level 1 and up): a fit hero with up to `escortSize` idle soldiers near
// it attacks the nearest camp within `maxCampDistance` of home whose creeps' strength (damage x
// health) the party's exceeds `strengthRatio` times; the party turns home when the camp is
// cleared or when it falls below the creeps' strength.
//
// Errands go only to shops, camps and creeps that can be reached on foot from home; they start
// only outside attacks and defence and end when either begins, when the hero is in danger, or
// after their give-up time. Lists are walked in ascending id; no draws.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/ai_config.h"
#include "ai/ai_reachable.h"
#include "ai/ai_ticks.h"
#include "sim/core/entity.h"
#include "sim/systems/sim_context.h"

namespace korvath::ai {

inline constexpr AITicks HERO_ORDER_SPACING{40};
inline constexpr AITicks HERO_POTION_SPACING{100};
inline constexpr AITicks HERO_SHOPPING_INTERVAL{200};
inline constexpr double HERO_POTION_BELOW = 0.2;
inline constexpr double HERO_SHOP_TRAVEL_ABOVE = 0.6;
inline constexpr int HERO_ITEM_GOLD_FLOOR_HARD = 400;
inline constexpr int HERO_ITEM_GOLD_FLOOR = 300;

// The authored values of the hero errands, read strictly from rules/data/ai_heroes.json.
struct AIHeroRules {
  int potionsCarried = 2;
  int maxShopDistance = 48;
  int shoppingGiveUpTicks = 600;
  // Per archetype ("melee", "ranged", "caster", "healer"), the items in the order wanted.
  std::map<std::string, std::vector<std::string>> itemPreferences;
  struct Mercenaries {
    int intervalTicks = 200, maxCampDistance = 40, hiresPerVisit = 2, giveUpTicks = 600;
    double minHeroHealth = 0.6;
  } mercenaries;
  struct CreepFarming {
    int intervalTicks = 100, maxCampDistance = 36, escortSize = 4, escortRadius = 12, giveUpTicks = 900;
    double strengthRatio = 2, minHeroHealth = 0.7;
  } creepFarming;
};
const AIHeroRules& aiHeroRules();

// "healer" (attack damage type holy), "caster" (a mana pool), "ranged", else "melee".
std::string heroArchetype(const sim::Entity& hero);

// What a computer player knows of shops and items.
struct AIShopItem {
  std::string itemId;
  int price = 0;
  bool consumable = false;
};
struct AIShop {
  sim::EntityId id = 0;
  int x = 0, y = 0, width = 1, height = 1;  // footprint
  std::vector<AIShopItem> items;
};
class AIShopView {
 public:
  virtual ~AIShopView() = default;
  // The shops `playerId` may buy at, ascending id.
  virtual std::vector<AIShop> shopsFor(int playerId) const = 0;
  // How far (Chebyshev, to the footprint) a buyer may stand from a shop.
  virtual int buyRadius() const = 0;
  virtual bool isHealingPotion(std::string_view itemId) const = 0;
};
// The match's view today: no shops, no potions (the item rules are not built).
const AIShopView& noShops();

class AIHeroManager {
 public:
  AIHeroManager(sim::SimContext& ctx, int playerId, const AIConfig& config);

  void update(AITicks tick, bool attacking, bool defending, bool buildingArmy);
  bool isResting(sim::EntityId hero) const;
  // The gold the army keeps back; hiring mercenaries leaves it untouched.
  void setGoldReserve(std::function<double()> reserve) { goldReserve_ = std::move(reserve); }
  // The shop view (kept by the caller; the match's is noShops()).
  void setShopView(const AIShopView* view) { shops_ = view ? view : &noShops(); }

  enum class ErrandKind { SHOP, MERCENARY, CREEP_CAMP };
  struct Errand {
    ErrandKind kind;
    sim::EntityId hero;
    sim::EntityId target;  // shop, camp or creep camp
    std::string itemId;    // shopping
    AITicks since;
    std::vector<sim::EntityId> party;  // creep camp: the escort
  };
  const std::vector<Errand>& errands() const { return errands_; }

 private:
  bool mayOrder(sim::EntityId hero) const;
  void ordered(sim::EntityId hero);
  void order(const sim::Entity& unit, sim::GridPoint p, const char* event);
  // Safety; returns the heroes it ordered or that are in danger (no errands for them).
  std::vector<sim::EntityId> keepSafe(sim::GridPoint home, bool attacking);
  void drinkPotions();
  void shop(sim::GridPoint home);
  void hireMercenaries(sim::GridPoint home);
  void farmCreeps(sim::GridPoint home);
  bool onErrand(sim::EntityId hero) const;
  void endErrand(sim::EntityId hero);
  // A hero fit for an errand: alive, on the map, not resting, not on an errand, at `minHealth`.
  bool fitForErrand(const sim::Entity& hero, double minHealth) const;
  bool hostileNear(const sim::Entity& unit, int radius) const;
  // Whether a tile can be reached on foot from home (no map: yes).
  bool reachableFromHome(sim::GridPoint home, sim::GridPoint p);
  std::vector<const sim::Entity*> ownHeroes() const;

  sim::SimContext& ctx_;
  int playerId_;
  const AIConfig& config_;
  AITicks tick_;
  std::function<double()> goldReserve_;
  const AIShopView* shops_ = &noShops();
  std::vector<std::pair<sim::EntityId, AITicks>> lastOrder_;
  std::vector<std::pair<sim::EntityId, AITicks>> lastPotion_;
  std::vector<sim::EntityId> resting_;
  std::vector<Errand> errands_;
  ReachableTilesCache reachable_;
  std::optional<AITicks> lastShopping_, lastMercenaries_, lastFarming_;
};

}  // namespace korvath::ai
