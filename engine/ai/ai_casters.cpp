/*
 * Spends the computer player's hero points and casts its spells. manageCasters runs a fresh
 * CasterPass at a fixed tick interval; the pass collects the player's casters, asks an AISpellView
 * what each can cast now and tries the spells by use, in an order that depends on the kind of
 * caster. Each use has a targeting method, and a chosen target ends in request, which emits an
 * event for other code to act on. Some uses share lists of targets already picked in the pass, so
 * that casters spread out. Thresholds and spell lists come from a table checked on first use.
 */
#include "ai/ai_casters.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "ai/ai_army.h"
#include "ai/ai_queries.h"
#include "ai/ai_threat.h"
#include "rules/embedded_data.h"
#include "rules/hero_defs.h"
#include "rules/unit_defs.h"
#include "sim/systems/commands/ownership.h"
#include "sim/systems/fog_of_war.h"

namespace korvath::ai {

using sim::Entity;
using sim::EntityId;
using sim::GridPoint;
using sim::SpellEntry;
using Json = nlohmann::json;

namespace {

// ------------------------------------------------------------------ the authored numbers

[[noreturn]] void fail(const std::string& what) { throw std::logic_error("[AI] ai_casters.json: " + what); }

// Both bounds are allowed values. There is no default: a missing key fails just like one out of
// range, so each number must be authored.
double numberField(const Json& root, const char* key, double lo, double hi) {
  const auto it = root.find(key);
  if (it == root.end() || !it->is_number() || it->get<double>() < lo || it->get<double>() > hi)
    fail(std::string("\"") + key + "\" must be a number from " + std::to_string(lo) + " to " + std::to_string(hi));
  return it->get<double>();
}

// Stricter than numberField: a value written as 3.0 is a floating-point number in JSON and is
// refused.
int wholeField(const Json& root, const char* key, int lo, int hi) {
  const auto it = root.find(key);
  if (it == root.end() || !it->is_number_integer() || it->get<int>() < lo || it->get<int>() > hi)
    fail(std::string("\"") + key + "\" must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
  return it->get<int>();
}

// An empty list is accepted, an empty text inside it is not. The where text goes into the message
// so the author can find the entry.
std::vector<std::string> textList(const Json& v, const std::string& where) {
  if (!v.is_array()) fail(where + " must be a list of texts");
  std::vector<std::string> out;
  for (const Json& s : v) {
    if (!s.is_string() || s.get<std::string>().empty()) fail(where + " must be a list of texts");
    out.push_back(s.get<std::string>());
  }
  return out;
}

// The order inside each list is kept, which matters to the users: stat cycles are walked by
// position and hero abilities are matched to tiers by position.
std::vector<std::pair<std::string, std::vector<std::string>>> textLists(const Json& root, const char* key) {
  const auto it = root.find(key);
  if (it == root.end() || !it->is_object()) fail(std::string("\"") + key + "\" must be an object");
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const auto& item : it->items())
    out.emplace_back(item.key(), textList(item.value(), std::string(key) + "." + item.key()));
  return out;
}

bool contains(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// The result points into the table, so it is valid only as long as the table is. Null means the
// key has no entry, and the callers then use their own default.
const std::vector<std::string>* listFor(const std::vector<std::pair<std::string, std::vector<std::string>>>& table,
                                        std::string_view key) {
  for (const auto& [k, v] : table)
    if (k == key) return &v;
  return nullptr;
}

// Serves both as the valid names for statCycleByRole and as the fallback order in nextHeroStat, so
// reordering it changes which stat is filled first.
constexpr std::string_view STATS[] = {"might", "swiftness", "focus"};

}  // namespace

// Parsed and checked on the first call, then shared as one constant copy; references to it stay
// valid for the life of the program. If a check throws, the next call starts over.
const AICasterRules& aiCasterRules() {
  static const AICasterRules rules = [] {
    const Json root = Json::parse(rules::embeddedRuleFile("ai_casters.json"));
    if (!root.is_object()) fail("not an object");
    static constexpr std::string_view KEYS[] = {
        "healBelow",      "noRangeReach",     "areaReach",     "buildingReach",   "engageRadius",
        "minAreaTargets", "minAreaAllies",    "minAreaWounded", "loneTargetValue", "heroValue",
        "defaultAreaRadius", "chargeSpells",  "enemyZones",    "healZones",       "groundOnly",
        "statCycleByRole",   "heroAbilities"};
    // Refuses unknown keys, so a misspelt field is reported by its own name. A new field needs an
    // entry in KEYS as well as a line that reads it.
    for (const auto& item : root.items())
      if (std::find(std::begin(KEYS), std::end(KEYS), item.key()) == std::end(KEYS))
        fail("unknown field \"" + item.key() + "\"");
    AICasterRules r;
    r.healBelow = numberField(root, "healBelow", 0.05, 1);
    r.noRangeReach = numberField(root, "noRangeReach", 1, 40);
    r.areaReach = numberField(root, "areaReach", 1, 40);
    r.buildingReach = numberField(root, "buildingReach", 1, 60);
    r.engageRadius = numberField(root, "engageRadius", 1, 40);
    r.minAreaTargets = wholeField(root, "minAreaTargets", 1, 50);
    r.minAreaAllies = wholeField(root, "minAreaAllies", 1, 50);
    r.minAreaWounded = wholeField(root, "minAreaWounded", 1, 50);
    r.loneTargetValue = numberField(root, "loneTargetValue", 0, 100000);
    r.heroValue = numberField(root, "heroValue", 0, 100000);
    r.defaultAreaRadius = numberField(root, "defaultAreaRadius", 0.5, 20);
    // root is const, and operator[] on a const Json is undefined for a missing key, so presence
    // has to be settled before the four reads below.
    for (const char* key : {"chargeSpells", "enemyZones", "healZones", "groundOnly"})
      if (!root.contains(key)) fail(std::string("\"") + key + "\" is missing");
    r.chargeSpells = textList(root["chargeSpells"], "chargeSpells");
    r.enemyZones = textList(root["enemyZones"], "enemyZones");
    r.healZones = textList(root["healZones"], "healZones");
    r.groundOnly = textList(root["groundOnly"], "groundOnly");
    r.statCycleByRole = textLists(root, "statCycleByRole");
    for (const auto& [role, cycle] : r.statCycleByRole) {
      if (cycle.empty()) fail("statCycleByRole." + role + " is empty");
      // Repeats are allowed and act as weights: a cycle of might, might, focus puts two of three
      // points into might.
      for (const std::string& s : cycle)
        if (std::find(std::begin(STATS), std::end(STATS), s) == std::end(STATS))
          fail("statCycleByRole." + role + ": unknown stat \"" + s + "\"");
    }
    r.heroAbilities = textLists(root, "heroAbilities");
    for (const auto& [heroId, picks] : r.heroAbilities) {
      const rules::HeroDef* def = rules::getHeroFullDef(heroId);
      if (!def) fail("heroAbilities: unknown hero \"" + heroId + "\"");
      // Picks and tiers are paired by index, so a list of another length would leave a tier
      // without its choice or name one that does not exist.
      if (picks.size() != def->abilityTiers.size())
        fail("heroAbilities." + heroId + " must name one choice per tier");
      for (std::size_t i = 0; i < picks.size(); ++i) {
        bool ok = false;
        for (const rules::HeroAbilityChoice& c : def->abilityTiers[i].choices) ok = ok || c.abilityId == picks[i];
        if (!ok) fail("heroAbilities." + heroId + ": \"" + picks[i] + "\" is not a choice of tier " + std::to_string(i + 1));
      }
    }
    return r;
  }();
  return rules;
}

// Sorts a spell into the use that decides its targeting. The chargeSpells list comes first and
// overrides the effect type, so a listed spell whose effect is damage is still a CHARGE. castable
// drops whatever ends as NONE, so a spell with a new effect type is not cast until it gets a line
// here.
SpellUse spellUseOf(const SpellEntry& s) {
  const AICasterRules& r = aiCasterRules();
  if (contains(r.chargeSpells, s.id)) return SpellUse::CHARGE;
  const std::string& t = s.effectType;
  const std::string& target = s.targetType;
  if (t == "heal") return SpellUse::HEAL;
  if (t == "aoe_heal") return SpellUse::AREA_HEAL;
  if (t == "damage") return SpellUse::DAMAGE;
  if (t == "aoe_damage" || t == "bombard" || t == "crystal_beam") return SpellUse::AREA_DAMAGE;
  if (t == "line_damage" || t == "cone_damage") return SpellUse::AIMED_DAMAGE;
  // A buff aimed at an enemy is a debuff in all but name (its modifier is negative).
  if (t == "buff") return target == "enemy" ? SpellUse::DEBUFF : SpellUse::BUFF;
  if (t == "aoe_buff" || t == "global_army_buff") return SpellUse::AREA_BUFF;
  if (t == "debuff" || t == "polymorph") return SpellUse::DEBUFF;
  if (t == "aoe_debuff") return SpellUse::AREA_DEBUFF;
  if (t == "summon") return SpellUse::SUMMON;
  if (t == "reveal") return SpellUse::REVEAL;
  if (t == "timed_zone") {
    // The effect type does not say whom a zone is for, so the authored lists decide. A zone in
    // neither list is treated as a buff for friends, which means a new hostile zone has to be
    // added to enemyZones.
    if (contains(r.enemyZones, s.id)) return SpellUse::AREA_DEBUFF;
    return contains(r.healZones, s.id) ? SpellUse::AREA_HEAL : SpellUse::AREA_BUFF;
  }
  if (t == "special") {
    // Strikes, burns and prisons on one enemy; wards laid on a spot; the caster's own stances.
    if (target == "enemy" || target == "unit") return SpellUse::DAMAGE;
    if (target == "point") return SpellUse::AREA_DAMAGE;
    if (target == "self" || target == "none") return SpellUse::BUFF;
  }
  // Reached by unknown effect types, and by special spells whose target type is none of those
  // above.
  return SpellUse::NONE;
}

namespace {

// Reads everything from the caster's own components and keeps no state, so one shared instance
// serves all players.
class OwnSpellCopies : public AISpellView {
 public:
  // Reduces the caster's spell list to what can be cast now: a known use, off cooldown, researched
  // and affordable. The list order is kept because tryUses takes the first spell that fits.
  std::vector<CastableSpell> castable(const sim::SimContext& ctx, const Entity& caster) const override {
    std::vector<CastableSpell> out;
    const auto* sc = caster.get<sim::Spellcaster>();
    if (!sc) return out;
    const auto* cd = caster.get<sim::SpellCooldown>();
    const auto* pool = caster.get<sim::HeroResource>();
    // Rage and energy heroes pay from their resource pool, other casters from mana. With a pool of
    // 30, a spell costing 40 is left out even if the caster's mana is 100.
    const bool usesPool = pool && (pool->kind == "rage" || pool->kind == "energy");
    const sim::Player* owner = ctx.player(ownerOf(caster));
    const AICasterRules& r = aiCasterRules();
    for (const SpellEntry& s : sc->spells) {
      const SpellUse use = s.id.empty() ? SpellUse::NONE : spellUseOf(s);
      if (use == SpellUse::NONE || (cd && cd->isOnCooldown(s.id))) continue;
      // A spell that needs research is skipped when the owner cannot be found, since nothing shows
      // that it was researched.
      if (!s.requiresResearch.empty() && (!owner || !owner->hasUpgrade(s.requiresResearch))) continue;
      if ((usesPool ? pool->pool : sc->mana) < s.manaCost) continue;
      CastableSpell c;
      c.id = s.id;
      c.use = use;
      c.targetType = s.targetType;
      c.effectType = s.effectType;
      c.range = s.range;
      c.aoeRadius = s.aoeRadius;
      c.damage = s.damage;
      // Falls back to the spell's own id, so the later hasBuff checks have a name to look for.
      c.buffId = s.buffId.empty() ? s.id : s.buffId;
      c.dotHeal = s.dotHeal;
      c.groundOnly = contains(r.groundOnly, s.id);
      out.push_back(std::move(c));
    }
    return out;
  }
};

}  // namespace

const AISpellView& ownSpellCopies() {
  static const OwnSpellCopies view;
  return view;
}

// ------------------------------------------------------------------ heroes

std::optional<std::string> nextHeroAbility(const sim::Hero& h, const rules::HeroDef& def) {
  // Walks the tiers in order and answers for the first one that the hero's level has opened and in
  // which nothing is learned. A hero therefore takes one ability per tier, and points left over
  // once the open tiers are filled give no answer.
  if (h.abilityPoints <= 0) return std::nullopt;
  const auto* picks = listFor(aiCasterRules().heroAbilities, def.heroId);
  const auto learned = [&](std::string_view id) {
    return std::find(h.learnedAbilities.begin(), h.learnedAbilities.end(), id) != h.learnedAbilities.end();
  };
  for (std::size_t i = 0; i < def.abilityTiers.size(); ++i) {
    const rules::HeroAbilityTier& tier = def.abilityTiers[i];
    if (tier.level > h.level || tier.choices.empty()) continue;
    // A learned choice closes its tier even when it differs from the authored pick.
    bool knowsOne = false;
    for (const rules::HeroAbilityChoice& c : tier.choices) knowsOne = knowsOne || learned(c.abilityId);
    if (knowsOne) continue;
    const rules::HeroAbilityChoice* pick = nullptr;
    // Three preferences in turn: the authored pick for this tier, then the first active ability,
    // then the first choice listed. The size check covers a hero without enough picks.
    for (const rules::HeroAbilityChoice& c : tier.choices)
      if (picks && i < picks->size() && c.abilityId == (*picks)[i]) pick = &c;
    for (const rules::HeroAbilityChoice& c : tier.choices)
      if (!pick && c.type == "active") pick = &c;
    if (!pick) pick = &tier.choices.front();
    return pick->abilityId;
  }
  return std::nullopt;
}

// Derives the place in the role's cycle from the points already spent, so no counter has to be
// stored. With the cycle might, focus and 3 points spent, 3 % 2 is 1 and focus is next; if focus
// is at its cap, the next try wraps round to might.
std::optional<std::string> nextHeroStat(const Entity& hero, const rules::HeroDef& def) {
  const auto* h = hero.get<sim::Hero>();
  if (!h || h->statPoints <= 0) return std::nullopt;
  const auto spent = [&](std::string_view stat) {
    return stat == "might" ? h->spentStats.might : stat == "swiftness" ? h->spentStats.swiftness : h->spentStats.focus;
  };
  // Focus raises the hero's pool: rage and energy heroes need their resource record, mana heroes a
  // spellcaster; without one the point would be refused.
  const std::string& kind = def.resource.kind;
  const bool focusUseful = (kind == "rage" || kind == "energy") ? hero.has<sim::HeroResource>() : hero.has<sim::Spellcaster>();
  const auto allowed = [&](std::string_view stat) {
    return spent(stat) < rules::HERO_STAT_CAP && (stat != "focus" || focusUseful);
  };
  // The role comes from the hero's base unit and stays melee when that unit has no definition. A
  // role without a cycle then spends on might.
  std::string role = "melee";
  if (const rules::UnitDef* base = rules::getUnitDef(def.baseUnitTypeId)) role = base->role;
  static const std::vector<std::string> mightOnly{"might"};
  const std::vector<std::string>* cycle = listFor(aiCasterRules().statCycleByRole, role);
  if (!cycle) cycle = &mightOnly;
  const int total = h->spentStats.might + h->spentStats.swiftness + h->spentStats.focus;
  const int n = static_cast<int>(cycle->size());
  for (int k = 0; k < n; ++k) {
    const std::string& stat = (*cycle)[static_cast<std::size_t>((total + k) % n)];
    if (allowed(stat)) return stat;
  }
  // The whole cycle was refused, so the point goes to the first stat still allowed, even one the
  // role's cycle does not name.
  for (std::string_view stat : STATS)
    if (allowed(stat)) return std::string(stat);
  return std::nullopt;
}

void AIArmyManager::pickHeroAbilities(EntityId heroId) {
  // One request per point; the hero rules answer at once, so the record shows what was learned.
  // A refused request ends the round (the next level-up or think tries again).
  for (int guard = 0; guard < 16; ++guard) {
    // Looked up again each round, because handling the last request can change the hero or take it
    // out of the world.
    const Entity* hero = ctx_.world->getEntity(heroId);
    if (!hero || ownerOf(*hero) != playerId_ || !isAliveEntity(*hero)) return;
    const auto* h = hero->get<sim::Hero>();
    const rules::HeroDef* def = h ? rules::getHeroFullDef(h->heroId) : nullptr;
    if (!def) return;
    const auto pick = nextHeroAbility(*h, *def);
    if (!pick) return;
    // Copied before the event goes out: h points at the live record, which the handler changes, so
    // reading it afterwards would not give the old count.
    const int before = h->abilityPoints;
    const std::string heroKey = h->heroId;
    bus().emit("hero-learn-ability",
               {{"entityId", heroId}, {"heroId", heroKey}, {"abilityId", *pick}, {"playerId", playerId_}});
    const Entity* after = ctx_.world->getEntity(heroId);
    const auto* ha = after ? after->get<sim::Hero>() : nullptr;
    // Points that did not drop mean the request was not granted. Asking again would choose the
    // same ability, so the loop stops here instead of running to its guard.
    if (!ha || ha->abilityPoints >= before) return;
  }
}

// The same loop as pickHeroAbilities, for stat points: ask for one, read the hero again, go on
// only if the count fell. The guard limits a single call to 32 points.
void AIArmyManager::pickHeroStatPoints(EntityId heroId) {
  for (int guard = 0; guard < 32; ++guard) {
    const Entity* hero = ctx_.world->getEntity(heroId);
    if (!hero || ownerOf(*hero) != playerId_ || !isAliveEntity(*hero)) return;
    const auto* h = hero->get<sim::Hero>();
    const rules::HeroDef* def = h ? rules::getHeroFullDef(h->heroId) : nullptr;
    if (!def) return;
    const auto stat = nextHeroStat(*hero, *def);
    if (!stat) return;
    const int before = h->statPoints;
    const std::string heroKey = h->heroId;
    bus().emit("hero-spend-stat-point", {{"entityId", heroId}, {"heroId", heroKey}, {"stat", *stat}, {"playerId", playerId_}});
    const Entity* after = ctx_.world->getEntity(heroId);
    const auto* ha = after ? after->get<sim::Hero>() : nullptr;
    if (!ha || ha->statPoints >= before) return;
  }
}

// ------------------------------------------------------------------ the casting pass

namespace {

// Compares squares to avoid a root, and the edge counts as inside: an offset of 3 and 4 tiles
// gives 25, which is within a radius of 5.
bool within(GridPoint a, GridPoint b, double r) { return static_cast<double>(gridDistSq(a, b)) <= r * r; }

// Where a caster stands: a unit's tile, a building's footprint centre.
GridPoint standOf(const Entity& e) {
  // For a building the tile is moved by half the footprint in whole numbers, so a 3 by 3 building
  // at 10,10 stands at 11,11 and a 4 by 4 one at 12,12.
  GridPoint t = tileOf(e);
  if (const auto* b = e.get<sim::Building>()) {
    t.x += b->width / 2;
    t.y += b->height / 2;
  }
  return t;
}

double healthShare(const Entity& e) {
  const auto* h = e.get<sim::Health>();
  // An entity without health, or with a maximum of zero, counts as full, which avoids a division
  // by zero.
  return h && h->max > 0 ? h->current / h->max : 1;
}

bool hasBuff(const Entity& e, std::string_view id) {
  const auto* b = e.get<sim::Buff>();
  if (!b) return false;
  // An entry with zero ticks left no longer counts, even if it is still in the list. A negative
  // count does, since only zero is excluded.
  for (const sim::BuffEntry& x : b->buffs)
    if (x.id == id && x.remainingTicks != 0) return true;
  return false;
}

bool takesEntity(const CastableSpell& s) {
  return s.targetType == "unit" || s.targetType == "friendly" || s.targetType == "enemy";
}

// Serves a single pass and is then dropped. It keeps references to the caller's context, bus and
// view, and its sight and lists of picked targets describe this pass alone.
class CasterPass {
 public:
  CasterPass(const sim::SimContext& ctx, int playerId, const AIConfig& config, sim::EventBus& bus,
             const AISpellView& view, std::optional<GridPoint> attackTarget, std::optional<GridPoint> enemyBase)
      : ctx_(ctx),
        playerId_(playerId),
        level_(config.spellMicroLevel),
        scouted_(config.intelMode == "scouted"),
        bus_(bus),
        view_(view),
        attackTarget_(attackTarget),
        enemyBase_(enemyBase),
        rules_(aiCasterRules()) {}

  void run() {
    if (!ctx_.world || !ctx_.players) return;
    // Ids are gathered before any spell is cast, and each entity is fetched again in the loop,
    // because a cast request can change the world while the cached list would still be in use.
    std::vector<EntityId> casters;
    for (const Entity* e : ctx_.world->cached<sim::Spellcaster>())
      if (ownerOf(*e) == playerId_) casters.push_back(e->id());
    for (EntityId id : casters) {
      const Entity* e = ctx_.world->getEntity(id);
      if (!e || !canAct(*e)) continue;
      if (e->has<sim::Building>()) {
        // Buildings cast from level 1 on, and only once construction is complete; units cast at
        // all levels.
        if (level_ >= 1 && isCompleteBuilding(*e)) castFromBuilding(*e);
      } else {
        castFromUnit(*e);
      }
    }
  }

 private:
  // Alive, placed, not casting or walking to a cast, and able to cast at all.
  bool canAct(const Entity& e) const {
    if (!isAliveEntity(e) || !e.has<sim::Position>() || tileOf(e).x < 0) return false;
    // A caster with a cast running or pending is passed over, so this pass does not put a second
    // request on top of the first.
    return !e.has<sim::Casting>() && !e.has<sim::PendingSpellCast>() && !e.has<sim::Stunned>() &&
           !e.has<sim::Silenced>() && !e.has<sim::Polymorphed>() && !e.has<sim::DirectControl>();
  }

  // Built on first need and refreshed once, so a pass that never asks about sight does not pay for
  // it. All checks in the pass then use the same snapshot.
  const TeamSight& sight() {
    if (!sight_) {
      sight_.emplace(ctx_, playerId_);
      sight_->refresh();
    }
    return *sight_;
  }

  // Invisible units are refused in both intelligence modes. Beyond that, only the scouted mode
  // asks for team sight; otherwise the player knows all positions.
  bool seen(const Entity& e) {
    if (e.has<sim::Invisible>()) return false;
    return !scouted_ || sight().sees(e);
  }

  // Living hostile units the team sees within r of p (flyers left out for a ground-only spell),
  // ascending id.
  std::vector<const Entity*> enemiesNear(GridPoint p, double r, bool groundOnly = false) {
    std::vector<const Entity*> out;
    if (!ctx_.spatial) return out;
    // ids_ is scratch space shared with friendsNear and overwritten by each call. The units go
    // into a vector of their own, which lets callers run further searches while looping over the
    // result. The query is one tile wider than r, and within then applies the exact limit.
    ctx_.spatial->queryRadiusInto(ids_, p.x, p.y, r + 1);
    for (std::uint32_t id : ids_) {
      const Entity* e = ctx_.world->getEntity(id);
      if (!e || e->has<sim::Building>() || !e->has<sim::Health>() || !isAliveEntity(*e)) continue;
      if (groundOnly && e->has<sim::Flying>()) continue;
      const int owner = ownerOf(*e);
      if (!sim::isHostile(*ctx_.players, playerId_, owner) || !within(tileOf(*e), p, r) || !seen(*e)) continue;
      out.push_back(e);
    }
    return out;
  }

  // Living own and allied units within r of p, ascending id.
  std::vector<const Entity*> friendsNear(GridPoint p, double r) {
    std::vector<const Entity*> out;
    if (!ctx_.spatial) return out;
    ctx_.spatial->queryRadiusInto(ids_, p.x, p.y, r + 1);
    for (std::uint32_t id : ids_) {
      const Entity* e = ctx_.world->getEntity(id);
      if (!e || e->has<sim::Building>() || !e->has<sim::Health>() || !isAliveEntity(*e)) continue;
      const int owner = ownerOf(*e);
      // Entities with a negative owner are dropped before the alliance question is put. Sight is
      // not asked for, as these are the player's own side.
      if (owner < 0 || !sim::isAllied(*ctx_.players, playerId_, owner) || !within(tileOf(*e), p, r)) continue;
      out.push_back(e);
    }
    return out;
  }

  // Casting buildings aim only at tiles their owner sees itself: the ward pyramid's spells ask for
  // the owner's own vision of the spot, which allied sight does not give.
  bool aimable(const Entity& caster, GridPoint t) const {
    return !caster.has<sim::Building>() || sim::playerHasVisionAt(*ctx_.world, playerId_, t.x, t.y);
  }

  bool engaged(GridPoint p) { return !enemiesNear(p, rules_.engageRadius).empty(); }
  // Engaged, or closing on the running attack's target: buffs go on before the first blow.
  bool aboutToFight(GridPoint p) {
    return (attackTarget_ && within(p, *attackTarget_, rules_.engageRadius)) || engaged(p);
  }

  // Heroes get a fixed authored value and other units the sum of their cost. A unit without a
  // definition is worth 0, so it still counts as a target but adds nothing to an area's value.
  double valueOf(const Entity& e) const {
    if (e.has<sim::Hero>()) return rules_.heroValue;
    if (const auto* t = e.get<sim::UnitType>())
      if (const rules::UnitDef* d = rules::getUnitDef(t->unitTypeId)) return d->cost.total();
    return 0;
  }

  double unitReach(const Entity& caster, const CastableSpell& s) const {
    if (s.range > 0) return s.range;
    return caster.has<sim::Building>() ? rules_.buildingReach : rules_.noRangeReach;
  }
  // Differs from unitReach only for a unit whose spell has no range of its own: spells aimed at a
  // place fall back to areaReach, those aimed at one unit to noRangeReach.
  double pointReach(const Entity& caster, const CastableSpell& s) const {
    if (s.range > 0) return s.range;
    return caster.has<sim::Building>() ? rules_.buildingReach : rules_.areaReach;
  }
  double areaOf(const CastableSpell& s) const { return s.aoeRadius > 0 ? s.aoeRadius : rules_.defaultAreaRadius; }

  // The request, shaped by what the spell takes: nothing for self and untargeted spells, the tile
  // for point spells, the entity otherwise.
  bool request(const Entity& caster, const CastableSpell& s, const Entity* target, std::optional<GridPoint> point) {
    // True means that the event was sent, not that the cast was accepted. On false nothing was
    // sent, and tryUses moves on to the next spell.
    Json p{{"casterEntityId", caster.id()}, {"spellId", s.id}, {"playerId", playerId_}};
    if (s.targetType == "point") {
      // An explicit point wins over the target's tile. The area methods pass both, so one call
      // serves point spells and spells that need an entity.
      if (!point && target) point = tileOf(*target);
      if (!point) return false;
      p["targetX"] = point->x;
      p["targetY"] = point->y;
    } else if (takesEntity(s)) {
      if (!target) return false;
      p["targetEntityId"] = target->id();
    } else if (s.targetType != "self" && s.targetType != "none") {
      return false;  // corpses and other targets are not the computer player's to pick
    }
    bus_.emit("request-cast-spell", p);
    return true;
  }

  // An empty key matches entries of all spells. Heals and charges are stored that way, so one pick
  // holds for every caster; buffs and debuffs use the spell id, so two different debuffs can still
  // go on one enemy.
  bool picked(const std::vector<std::pair<std::string, EntityId>>& list, std::string_view key, EntityId id) const {
    for (const auto& [k, v] : list)
      if (v == id && (key.empty() || k == key)) return true;
    return false;
  }

  // ---------------------------------------------------------------- by use

  bool heal(const Entity& caster, const CastableSpell& s) {
    const GridPoint at = standOf(caster);
    if (s.targetType == "self" || s.targetType == "none") {
      if (healthShare(caster) > rules_.healBelow) return false;
      return request(caster, s, nullptr, std::nullopt);
    }
    const Entity* best = nullptr;
    // A friend that already carries this id is skipped, but only for spells with a dotHeal amount.
    const std::string hot = s.id + "_hot";
    for (const Entity* f : friendsNear(at, unitReach(caster, s))) {
      const auto* h = f->get<sim::Health>();
      // The caster is not a candidate for its own targeted heal. The test for full health matters
      // when healBelow is 1, where an unhurt friend would otherwise pass the share test.
      if (f == &caster || h->current >= h->max || healthShare(*f) > rules_.healBelow) continue;
      if (picked(healed_, "", f->id()) || (s.dotHeal > 0 && hasBuff(*f, hot)) || !aimable(caster, tileOf(*f))) continue;
      // Lowest share of health, not lowest health: 40 of 200 (0.2) goes before 30 of 100 (0.3).
      // Equal shares keep the first one found.
      if (!best || healthShare(*f) < healthShare(*best)) best = f;
    }
    if (!best || !request(caster, s, best, std::nullopt)) return false;
    // Noted only after the request went out, so a heal that was not sent leaves the friend open to
    // the next healer.
    healed_.emplace_back("", best->id());
    return true;
  }

  // Centres are the candidates' own tiles; the score counts what lies within the radius.
  bool areaHeal(const Entity& caster, const CastableSpell& s) {
    const double r = areaOf(s);
    // Level 0 heals for a single wounded friend. With a minimum of 3 at higher levels, a best spot
    // that covers only 2 is not worth the spell.
    const int need = level_ >= 1 ? rules_.minAreaWounded : 1;
    const auto wounded = [&](GridPoint c) {
      int n = 0;
      for (const Entity* f : friendsNear(c, r)) n += healthShare(*f) <= rules_.healBelow ? 1 : 0;
      return n;
    };
    // Spells without a target are centred on the caster, so there is no spot to choose, only the
    // question whether enough wounded stand around it.
    if (!takesEntity(s) && s.targetType != "point")
      return wounded(standOf(caster)) >= need && request(caster, s, nullptr, std::nullopt);
    const Entity* best = nullptr;
    int bestN = 0;
    for (const Entity* f : friendsNear(standOf(caster), pointReach(caster, s))) {
      if (healthShare(*f) > rules_.healBelow || !aimable(caster, tileOf(*f))) continue;
      const int n = wounded(tileOf(*f));
      // Strictly greater, so equal spots keep the first one, and best stays null when no candidate
      // qualifies.
      if (n > bestN) best = f, bestN = n;
    }
    return best && bestN >= need && request(caster, s, best, tileOf(*best));
  }

  // What one spot would catch. friends includes the caster itself when it stands inside the area.
  struct AreaScore {
    double value = 0;
    int enemies = 0;
    int friends = 0;
    double top = 0;  // the most valuable enemy in the area
  };
  AreaScore scoreArea(GridPoint c, double r, bool groundOnly) {
    AreaScore a;
    for (const Entity* e : enemiesNear(c, r, groundOnly)) {
      const double v = valueOf(*e);
      a.value += v;
      a.top = std::max(a.top, v);
      ++a.enemies;
    }
    a.friends = static_cast<int>(friendsNear(c, r).size());
    return a;
  }
  // From level 1 a spot needs enough enemies or one valuable enough alone. With a minimum of 3 and
  // a lone value of 500, two enemies worth 300 each are refused, while a single one worth 600 is
  // accepted.
  bool worthIt(const AreaScore& a) const {
    if (level_ < 1) return a.enemies >= 1;
    return a.enemies >= rules_.minAreaTargets || (a.enemies >= 1 && a.top >= rules_.loneTargetValue);
  }

  // Level 0 aims at the nearest enemy in reach; from level 1 at the enemy whose surroundings are
  // worth most, fewer friendlies in the area breaking ties.
  bool areaDamage(const Entity& caster, const CastableSpell& s) {
    // Also chooses the spot for area debuffs, which use sends here.
    const GridPoint at = standOf(caster);
    const double r = areaOf(s);
    if (!takesEntity(s) && s.targetType != "point") {
      const AreaScore a = scoreArea(at, r, s.groundOnly);
      return worthIt(a) && request(caster, s, nullptr, std::nullopt);
    }
    const auto candidates = enemiesNear(at, pointReach(caster, s), s.groundOnly);
    const Entity* best = nullptr;
    AreaScore bestScore;
    for (const Entity* e : candidates) {
      if (!aimable(caster, tileOf(*e))) continue;
      if (level_ < 1) {
        if (!best || gridDistSq(tileOf(*e), at) < gridDistSq(tileOf(*best), at)) best = e;
        continue;
      }
      const AreaScore a = scoreArea(tileOf(*e), r, s.groundOnly);
      // Value decides first. Of two spots worth 400 each, one with a single friend inside beats
      // one with three.
      if (!best || a.value > bestScore.value || (a.value == bestScore.value && a.friends < bestScore.friends))
        best = e, bestScore = a;
    }
    if (!best) return false;
    // Level 0 chose by distance and has no score yet, but worthIt needs the enemy count.
    if (level_ < 1) bestScore = scoreArea(tileOf(*best), r, s.groundOnly);
    return worthIt(bestScore) && request(caster, s, best, tileOf(*best));
  }

  // Lines and cones from the caster: an enemy counts when it lies ahead within the reach and
  // close to the aim (a unit and a half for lines, a widening band for cones).
  bool aimedDamage(const Entity& caster, const CastableSpell& s) {
    const GridPoint at = standOf(caster);
    const double reach = pointReach(caster, s);
    const auto candidates = enemiesNear(at, reach, s.groundOnly);
    const bool cone = s.effectType == "cone_damage";
    // Projects each enemy on the aim line: along is the distance ahead, across the distance to the
    // side. With the caster at 0,0 and the aim at 4,0, an enemy at 3,2 has along 3 and across 2.
    // That is outside a line's band of 1.5 but inside a cone's, which is 0.7 * 3 + 0.5 = 2.6
    // there.
    const auto score = [&](GridPoint aim) {
      AreaScore a;
      const double ax = aim.x - at.x, ay = aim.y - at.y;
      const double len = std::sqrt(ax * ax + ay * ay);
      for (const Entity* e : candidates) {
        const GridPoint t = tileOf(*e);
        const double ex = t.x - at.x, ey = t.y - at.y;
        const double along = len > 0 ? (ex * ax + ey * ay) / len : 0;
        const double across = len > 0 ? std::abs(ex * ay - ey * ax) / len : 0;
        const double band = cone ? 0.7 * along + 0.5 : 1.5;
        if (along < 0 || along > reach || across > band) continue;
        const double v = valueOf(*e);
        a.value += v;
        a.top = std::max(a.top, v);
        ++a.enemies;
      }
      return a;
    };
    const Entity* best = nullptr;
    AreaScore bestScore;
    for (const Entity* e : candidates) {
      // An enemy on the caster's own tile gives no direction to aim in. It is still counted in the
      // other aims, with along and across both 0.
      if (tileOf(*e) == at) continue;
      if (level_ < 1) {
        if (!best || gridDistSq(tileOf(*e), at) < gridDistSq(tileOf(*best), at)) best = e;
        continue;
      }
      const AreaScore a = score(tileOf(*e));
      if (!best || a.value > bestScore.value) best = e, bestScore = a;
    }
    if (!best) return false;
    if (level_ < 1) bestScore = score(tileOf(*best));
    return worthIt(bestScore) && request(caster, s, best, tileOf(*best));
  }

  // One enemy: level 0 the nearest; from level 1 the most valuable, twice as much when the spell
  // kills it, the weaker breaking ties.
  bool damage(const Entity& caster, const CastableSpell& s) {
    const GridPoint at = standOf(caster);
    const Entity* best = nullptr;
    double bestScore = 0;
    for (const Entity* e : enemiesNear(at, unitReach(caster, s), s.groundOnly)) {
      if (!aimable(caster, tileOf(*e))) continue;
      if (level_ < 1) {
        if (!best || gridDistSq(tileOf(*e), at) < gridDistSq(tileOf(*best), at)) best = e;
        continue;
      }
      const double hp = e->get<sim::Health>()->current;
      // Doubling favours kills: with a damage of 75, an enemy worth 200 that has 60 health scores
      // 401 and goes before one worth 350 that would survive, at 351.
      const double score = valueOf(*e) * (s.damage > 0 && hp <= s.damage ? 2 : 1) + 1;
      if (!best || score > bestScore || (score == bestScore && hp < best->get<sim::Health>()->current))
        best = e, bestScore = score;
    }
    return best && request(caster, s, best, std::nullopt);
  }

  bool debuff(const Entity& caster, const CastableSpell& s) {
    const GridPoint at = standOf(caster);
    const std::string buff = s.buffId;
    const Entity* best = nullptr;
    for (const Entity* e : enemiesNear(at, unitReach(caster, s), s.groundOnly)) {
      // The buff on the enemy covers earlier passes. The marked_ list covers this one, where a
      // cast already requested may not have taken effect yet.
      if (hasBuff(*e, buff) || picked(marked_, s.id, e->id())) continue;
      if (!best) {
        // Level 0 moves to a nearer enemy, higher levels to a more valuable one; on a tie the
        // first one found stays.
        best = e;
      } else if (level_ < 1 ? gridDistSq(tileOf(*e), at) < gridDistSq(tileOf(*best), at) : valueOf(*e) > valueOf(*best)) {
        best = e;
      }
    }
    if (!best || !request(caster, s, best, std::nullopt)) return false;
    marked_.emplace_back(s.id, best->id());
    return true;
  }

  bool buff(const Entity& caster, const CastableSpell& s) {
    const std::string buff = s.buffId;
    if (!takesEntity(s)) {
      // An untargeted buff depends on the caster alone: it must lack the buff and be about to
      // fight, so the spell is neither renewed early nor spent on the march.
      if (hasBuff(caster, buff) || !aboutToFight(standOf(caster))) return false;
      return request(caster, s, nullptr, std::nullopt);
    }
    // The hardest hitter about to fight that lacks it.
    const Entity* best = nullptr;
    for (const Entity* f : friendsNear(standOf(caster), unitReach(caster, s))) {
      // The fight is looked for around the friend, not the caster, so a supporter standing behind
      // can strengthen the front. That test comes last because it may need a search of its own.
      if (!isMilitaryUnit(*f) || hasBuff(*f, buff) || picked(marked_, s.id, f->id()) || !aboutToFight(tileOf(*f)))
        continue;
      const auto* c = f->get<sim::Combat>();
      if (!best || c->damage > best->get<sim::Combat>()->damage) best = f;
    }
    if (!best || !request(caster, s, best, std::nullopt)) return false;
    marked_.emplace_back(s.id, best->id());
    return true;
  }

  bool areaBuff(const Entity& caster, const CastableSpell& s) {
    const double r = areaOf(s);
    const int need = level_ >= 1 ? rules_.minAreaAllies : 1;
    const std::string buff = s.buffId;
    const auto fighters = [&](GridPoint c) {
      int n = 0;
      // Fighters that already have the buff do not count, so a group that was just strengthened no
      // longer reaches the minimum.
      for (const Entity* f : friendsNear(c, r)) n += isMilitaryUnit(*f) && !hasBuff(*f, buff) ? 1 : 0;
      return n;
    };
    if (!takesEntity(s) && s.targetType != "point") {
      const GridPoint at = standOf(caster);
      return aboutToFight(at) && fighters(at) >= need && request(caster, s, nullptr, std::nullopt);
    }
    const Entity* best = nullptr;
    int bestN = 0;
    for (const Entity* f : friendsNear(standOf(caster), pointReach(caster, s))) {
      // Only the unit at the centre must be about to fight; the others counted around it need not
      // be.
      if (!isMilitaryUnit(*f) || !aimable(caster, tileOf(*f)) || !aboutToFight(tileOf(*f))) continue;
      const int n = fighters(tileOf(*f));
      if (n > bestN) best = f, bestN = n;
    }
    return best && bestN >= need && request(caster, s, best, tileOf(*best));
  }

  bool summon(const Entity& caster, const CastableSpell& s) {
    const GridPoint at = standOf(caster);
    // Hands over both the caster and its tile, so request can use whichever the spell's target
    // type asks for.
    return engaged(at) && request(caster, s, &caster, at);
  }

  // As the interface's automatic charge: the nearest enemy in reach not yet charged this pass,
  // else the nearest.
  bool charge(const Entity& caster, const CastableSpell& s) {
    const GridPoint at = standOf(caster);
    const Entity* nearest = nullptr;
    const Entity* fresh = nullptr;
    const auto closer = [&](const Entity* a, const Entity* b) { return !b || gridDistSq(tileOf(*a), at) < gridDistSq(tileOf(*b), at); };
    for (const Entity* e : enemiesNear(at, unitReach(caster, s), s.groundOnly)) {
      if (closer(e, nearest)) nearest = e;
      // Keeps two candidates: with three chargers and two enemies in reach of all, the first two
      // take one enemy each, and the third finds nothing fresh and falls back to the nearest.
      if (!picked(charged_, "", e->id()) && closer(e, fresh)) fresh = e;
    }
    const Entity* target = fresh ? fresh : nearest;
    if (!target || !request(caster, s, target, std::nullopt)) return false;
    charged_.emplace_back("", target->id());
    return true;
  }

  // A flare on the attack target, else on the known enemy base, while the team does not see it.
  bool reveal(const Entity& caster, const CastableSpell& s) {
    // The flag is shared by all casters in the pass, so a single flare is sent per pass, and none
    // at level 0.
    if (revealed_ || level_ < 1) return false;
    std::optional<GridPoint> spot;
    // The base is considered only when there is no attack target or the team already sees it. The
    // range is checked afterwards for the one spot chosen, so an attack target out of range does
    // not fall back to the base.
    for (const auto& p : {attackTarget_, enemyBase_})
      if (!spot && p && !sight().sees(p->x, p->y)) spot = p;
    if (!spot) return false;
    // A spell without a range has no distance limit here, unlike the other uses, which apply a
    // default reach.
    if (s.range > 0 && !within(standOf(caster), *spot, s.range)) return false;
    revealed_ = request(caster, s, nullptr, spot);
    return revealed_;
  }

  bool use(const Entity& caster, const CastableSpell& s, SpellUse u) {
    switch (u) {
      case SpellUse::HEAL: return heal(caster, s);
      case SpellUse::AREA_HEAL: return areaHeal(caster, s);
      case SpellUse::DAMAGE: return damage(caster, s);
      case SpellUse::AREA_DAMAGE:
      case SpellUse::AREA_DEBUFF: return areaDamage(caster, s);
      case SpellUse::AIMED_DAMAGE: return aimedDamage(caster, s);
      case SpellUse::BUFF: return buff(caster, s);
      case SpellUse::AREA_BUFF: return areaBuff(caster, s);
      case SpellUse::DEBUFF: return debuff(caster, s);
      case SpellUse::SUMMON: return summon(caster, s);
      case SpellUse::CHARGE: return charge(caster, s);
      case SpellUse::REVEAL: return reveal(caster, s);
      case SpellUse::NONE: return false;
    }
    return false;
  }

  // The first of the uses, in order, that one of the caster's ready spells (in list order) finds
  // a target for.
  bool tryUses(const Entity& caster, std::initializer_list<SpellUse> uses) {
    // Read once, which is enough because the loop ends with the first request sent; a call
    // therefore sends at most one. The order of uses outranks the order of spells: with HEAL named
    // first, a heal listed third is tried before a damage spell listed first.
    const std::vector<CastableSpell> spells = view_.castable(ctx_, caster);
    for (SpellUse u : uses)
      for (const CastableSpell& s : spells)
        if (s.use == u && use(caster, s, u)) return true;
    return false;
  }

  void castFromUnit(const Entity& caster) {
    using U = SpellUse;
    // Revealing comes before the role's own spells, and a flare that was sent uses up this
    // caster's turn in the pass.
    if (level_ >= 1 && tryUses(caster, {U::REVEAL})) return;
    if (caster.has<sim::Hero>()) {
      tryUses(caster, {U::HEAL, U::AREA_HEAL, U::AREA_DAMAGE, U::AIMED_DAMAGE, U::DAMAGE, U::AREA_DEBUFF, U::DEBUFF,
                       U::AREA_BUFF, U::BUFF, U::SUMMON, U::CHARGE});
      return;
    }
    const rules::UnitDef* def = nullptr;
    if (const auto* t = caster.get<sim::UnitType>()) def = rules::getUnitDef(t->unitTypeId);
    // A unit without a definition gets an empty role and is handled like an ordinary fighter by
    // the last two branches.
    const std::string role = def ? def->role : "";
    // The branches exclude each other: a healer with nobody to heal does not go on to attack, it
    // waits for the next pass.
    if (role == "healer") {
      tryUses(caster, {U::HEAL, U::AREA_HEAL});
    } else if (role == "caster") {
      tryUses(caster, {U::AREA_DAMAGE, U::AIMED_DAMAGE, U::DAMAGE});
    } else if (level_ >= 2) {
      // Ordinary units use buffs from level 2 on; below that they only charge.
      tryUses(caster, {U::BUFF, U::AREA_BUFF, U::CHARGE});
    } else {
      tryUses(caster, {U::CHARGE});
    }
  }

  // Casting buildings (the ward pyramids): zones and beams where they do most, flares as units.
  void castFromBuilding(const Entity& b) {
    using U = SpellUse;
    // BUFF, DEBUFF, AIMED_DAMAGE, SUMMON and CHARGE are left out, and their methods do not ask
    // aimable. Adding one of them here means adding that check to its method, because aimable is
    // what ties a building to its owner's own sight.
    tryUses(b, {U::REVEAL, U::AREA_HEAL, U::AREA_DAMAGE, U::AREA_DEBUFF, U::AREA_BUFF, U::DAMAGE, U::HEAL});
  }

  const sim::SimContext& ctx_;
  int playerId_;
  int level_;
  bool scouted_;
  sim::EventBus& bus_;
  const AISpellView& view_;
  // Either may be empty. The attack target also feeds aboutToFight, while the enemy base serves
  // reveal alone.
  std::optional<GridPoint> attackTarget_, enemyBase_;
  const AICasterRules& rules_;
  std::optional<TeamSight> sight_;
  std::vector<std::uint32_t> ids_;
  bool revealed_ = false;
  // Picked in this pass: heal targets, debuff and buff targets by spell, charge targets.
  std::vector<std::pair<std::string, EntityId>> healed_, marked_, charged_;
};

}  // namespace

void AIArmyManager::manageCasters() {
  // Counts from the last pass, so a call that comes too early returns at once and does not push
  // the next pass back.
  if (tick_ - lastCasterTick_ < CASTER_INTERVAL) return;
  lastCasterTick_ = tick_;
  if (!ctx_.world) return;
  // Uses the spell view set on the manager when there is one, else the default that reads the
  // caster's components. The pass is a temporary that ends with this statement, which is how the
  // lists of picked targets start empty each time.
  CasterPass(ctx_, playerId_, config_, bus(), spellView_ ? *spellView_ : ownSpellCopies(), getAttackFocus(),
             knownEnemyBase_)
      .run();
}

}  // namespace korvath::ai
