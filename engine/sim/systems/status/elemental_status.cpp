/*
 * Adds elemental stacks to entities when they are hit and, tick by tick, turns those stacks into
 * debuffs, mana loss, stuns, silences, purges and building freezes. applyHitElements feeds
 * addElementStacks, which writes stacks, decay timers and lockouts, keyed by element, into the
 * target's ElementalStatus. update first counts down running silences and freezes, then tickEntity
 * takes each entity with that component through decay, sustained effect, burst and cleanup. The
 * component is made by the first stack that gets past resistance and removed when nothing is left
 * in it.
 */
#include "sim/systems/status/elemental_status.h"

#include <algorithm>
#include <array>
#include <string>

#include "shared/constants.h"
#include "sim/core/event_bus.h"
#include "sim/core/rounding.h"
#include "sim/core/world.h"
#include "sim/systems/status/elemental_defs.h"

namespace korvath::sim {
namespace {

// Bounds for resistance: at -0.75 a hit worth 2 stacks adds 2 × 1.75 = 3.5, rounded to 4, and at
// 0.9 it adds 0.2, rounded to none.
constexpr double RESIST_MIN = -0.75;
constexpr double RESIST_MAX = 0.9;
constexpr std::string_view STATUS_BUFF_PREFIX = "estatus:";

std::size_t defIndex(const ElementalStatusDef& d) {
  // Only valid for a row of the table itself; for a copy the pointer difference means nothing.
  return static_cast<std::size_t>(&d - elementalStatusDefs().data());
}

// "estatus:<element>:<stat>" for every effect row, built once.
const std::string& effectBuffId(const ElementalStatusDef& d, std::size_t effect) {
  static const auto ids = [] {
    std::array<std::array<std::string, 2>, 7> out;
    for (const auto& def : elementalStatusDefs())
      for (std::size_t i = 0; i < def.effects.size(); ++i)
        if (!def.effects[i].stat.empty())
          out[defIndex(def)][i] =
              std::string(STATUS_BUFF_PREFIX) + std::string(def.element) + ":" + std::string(def.effects[i].stat);
    return out;
  }();
  return ids[defIndex(d)][effect];
}

const std::string& holyArmorBuffId() {
  static const std::string id = std::string(STATUS_BUFF_PREFIX) + "holy:armor";
  return id;
}

// Null for an entity outside a world; its state still changes but no event goes out.
EventBus* busOf(const Entity& e) { return e.world() ? &e.world()->context().eventBus() : nullptr; }

// Sets a buff of the entity itself (not an aura) to exactly this modifier and duration: an entry of
// the same id is updated in place, so a tick that only refreshes allocates nothing.
void setStatusBuff(Entity& e, const std::string& id, std::string_view stat, double modifier, int ticks) {
  Buff* buff = e.get<Buff>();
  if (!buff) buff = &e.add<Buff>();
  for (auto& b : buff->buffs) {
    if (b.isAura || b.id != id) continue;
    b.modifier = modifier;
    b.remainingTicks = ticks;
    b.sourceEntityId = e.id();
    return;
  }
  BuffEntry entry;
  entry.id = id;
  entry.stat = std::string(stat);
  entry.modifier = modifier;
  entry.remainingTicks = ticks;
  entry.sourceEntityId = e.id();
  buff->addBuff(entry);
}

// Removes up to one positive buff that no status put there, searching from the end of the list.
void purgeOnePositive(Entity& e) {
  Buff* buff = e.get<Buff>();
  if (!buff) return;
  for (std::size_t i = buff->buffs.size(); i-- > 0;) {
    const BuffEntry& b = buff->buffs[i];
    if (b.modifier > 0 && std::string_view(b.id).substr(0, STATUS_BUFF_PREFIX.size()) != STATUS_BUFF_PREFIX) {
      buff->buffs.erase(buff->buffs.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

// Takes the longer time, never the sum: with 10 ticks left, a new 24 makes it 24, and a new 5
// changes nothing.
template <class Timed>
void extendTimed(Entity& e, int ticks) {
  if (auto* t = e.get<Timed>())
    t->remainingTicks = std::max(t->remainingTicks, ticks);
  else
    e.add<Timed>(ticks);
}

void freezeBuilding(Entity& e, const ElementalStatusDef& d) {
  const std::string source(d.element);
  if (auto* f = e.get<BuildingFreeze>()) {
    // The source names the element whose freeze set the remaining time, while the scale and the
    // halt below keep the harsher value of the two freezes.
    if (d.freezeTicks > f->remainingTicks) {
      f->remainingTicks = d.freezeTicks;
      f->source = source;
    }
    f->productionScale = std::min(f->productionScale, d.freezeProductionScale);
    f->haltAttack = f->haltAttack || d.freezeHaltsAttack;
  } else {
    e.add<BuildingFreeze>(d.freezeTicks, d.freezeProductionScale, d.freezeHaltsAttack, source);
  }
  const BuildingFreeze& f = *e.get<BuildingFreeze>();
  if (EventBus* bus = busOf(e))
    bus->emit("building-frozen", {{"entityId", e.id()},
                                  {"source", f.source},
                                  {"remainingTicks", f.remainingTicks},
                                  {"productionScale", f.productionScale},
                                  {"haltAttack", f.haltAttack}});
}

void emitStatus(Entity& e, std::string_view name, const ElementalStatusDef& d) {
  if (EventBus* bus = busOf(e))
    bus->emit(name, {{"entityId", e.id()}, {"element", d.element}, {"statusName", d.statusName}});
}

}  // namespace

// Returns the stacks held afterwards, or 0 when the element has no row, the target has no Health,
// or it is a building immune to the element.
double addElementStacks(Entity& target, std::string_view element, double n) {
  const ElementalStatusDef* d = elementalStatusDef(element);
  const Health* health = target.get<Health>();
  if (!d || !health) return 0;
  const bool building = target.has<Building>();
  if (building && d->buildingsImmune) return 0;
  const double resist = std::clamp(health->resists.get(element, 0.0), RESIST_MIN, RESIST_MAX);
  const double added = detRound(n * (1 - resist));
  ElementalStatus* es = target.get<ElementalStatus>();
  // A hit that rounds to no stacks neither creates the component nor restarts the decay timer.
  if (!(added > 0)) return es ? es->stacks.get(element, 0.0) : 0;
  if (!es) es = &target.add<ElementalStatus>();
  const std::string key(d->element);
  const double before = es->stacks.get(key, 0.0);
  const double maxStacks = d->maxStacksFor(building);
  const double after = std::min(maxStacks, before + added);
  es->stacks.set(key, after);
  // Restarted even at the cap, so steady hits keep a full stack from decaying.
  es->decayTimer.set(key, d->decayTicks);
  // Only a missing entry is set to 0; overwriting would end a running lockout.
  if (!es->burstCooldown.contains(key)) es->burstCooldown.set(key, 0);
  if (after != before)
    if (EventBus* bus = busOf(target))
      bus->emit("elemental-status-changed", {{"entityId", target.id()},
                                             {"element", d->element},
                                             {"statusName", d->statusName},
                                             {"stacks", after},
                                             {"maxStacks", maxStacks}});
  return after;
}

void applyHitElements(Entity& target, std::string_view damageType, const std::vector<BonusElement>& bonusElements,
                      double dealtDamage, bool sourceIsHero) {
  if (!(dealtDamage > 0) || !target.has<Health>()) return;
  for (const auto& b : bonusElements) addElementStacks(target, b.element, ELEM_STACK_DEFAULT_PER_HIT);
  // Bonus elements count for any attacker, the damage type only for a hero; a type with no row
  // adds nothing.
  if (sourceIsHero) addElementStacks(target, damageType, ELEM_STACK_DEFAULT_PER_HIT);
}

// Counting down before tickEntity runs means a silence or freeze set this tick loses its first
// tick only in the next update.
void ElementalStatusSystem::update(double) {
  if (!world) return;
  // Silences and freezes count down first; a freeze that ends thaws the building.
  world->query<Silenced>(scratch_);
  for (Entity* e : scratch_) {
    auto* s = e->get<Silenced>();
    if (--s->remainingTicks <= 0) e->remove<Silenced>();
  }
  world->query<BuildingFreeze>(scratch_);
  for (Entity* e : scratch_) {
    auto* f = e->get<BuildingFreeze>();
    if (--f->remainingTicks > 0) continue;
    // Copied because remove destroys the component that holds it, and the event still needs it.
    const std::string source = f->source;
    e->remove<BuildingFreeze>();
    world->context().eventBus().emit("building-thawed", {{"entityId", e->id()}, {"source", source}});
  }
  world->query<ElementalStatus>(scratch_);
  for (Entity* e : scratch_) tickEntity(*e);
}

void ElementalStatusSystem::tickEntity(Entity& e) {
  ElementalStatus& es = *e.get<ElementalStatus>();
  const bool building = e.has<Building>();
  for (const ElementalStatusDef& d : elementalStatusDefs()) {
    double* stacks = es.stacks.find(d.element);
    if (!stacks || *stacks <= 0) continue;
    double& cooldown = es.burstCooldown[std::string(d.element)];
    if (cooldown > 0) cooldown -= 1;
    double& decay = es.decayTimer[std::string(d.element)];
    decay -= 1;
    // Decay takes one stack at a time: 3 stacks on a 40-tick timer are gone after 120 ticks if no
    // hit or burst comes first.
    if (decay <= 0) {
      *stacks -= 1;
      decay = d.decayTicks;
      if (*stacks <= 0) {
        // The stacks pointer leads into this map, so it must not be read after the erase.
        es.stacks.erase(d.element);
        es.decayTimer.erase(d.element);
        emitStatus(e, "elemental-status-expired", d);
        continue;
      }
    }
    // Copied here since a burst erases the entry before the triggered event reports the count.
    const double n = *stacks;
    if (d.sustained && n >= d.threshold) {
      for (std::size_t i = 0; i < d.effects.size(); ++i) {
        const ElementEffect& fx = d.effects[i];
        if (fx.stat.empty() || (building && fx.skippedOnBuildings)) continue;
        // Rewritten each tick from the current stacks: fire at 3 stacks gives -(0.4 + 0.2 × 3) =
        // -1. Once the stacks are gone, the buff is no longer refreshed and runs out its remaining
        // ticks.
        setStatusBuff(e, effectBuffId(d, i), fx.stat, -(fx.base + fx.perStack * n), d.effectDurationTicks);
      }
      if (d.manaDrainBase > 0 || d.manaDrainPerStack > 0)
        if (auto* caster = e.get<Spellcaster>())
          caster->mana = std::max(0.0, caster->mana - (d.manaDrainBase + d.manaDrainPerStack * n));
    }
    // The sustained effect above has already run, so it applies on the burst tick and during a
    // lockout too.
    if (!d.hasBurst() || n < d.burstLevelFor(building) || cooldown > 0) continue;
    // Tested before the burst kinds, so a building is frozen rather than stunned by frost or
    // lightning; where the row has no freeze, as with arcane, it gets the burst itself.
    if (building && d.freezeTicks > 0) {
      freezeBuilding(e, d);
    } else if (d.burst == ElementBurst::STUN) {
      extendTimed<Stunned>(e, e.has<Spellcaster>() && d.burstTicksVsCasters > 0 ? d.burstTicksVsCasters : d.burstTicks);
    } else if (d.burst == ElementBurst::SILENCE) {
      extendTimed<Silenced>(e, d.burstTicks);
    } else if (d.burst == ElementBurst::PURGE) {
      purgeOnePositive(e);
      setStatusBuff(e, holyArmorBuffId(), "armor", HOLY_PURGE_ARMOR, HOLY_PURGE_ARMOR_TICKS);
    }
    es.stacks.erase(d.element);
    es.decayTimer.erase(d.element);
    // The reference still holds here, because the two erases above touch other maps than
    // burstCooldown.
    cooldown = ELEM_BURST_LOCKOUT_TICKS;
    if (EventBus* bus = busOf(e))
      bus->emit("elemental-status-triggered",
                {{"entityId", e.id()}, {"element", d.element}, {"statusName", d.statusName}, {"stacks", n}});
    emitStatus(e, "elemental-status-expired", d);
  }
  // Spent lockouts are forgotten; the record goes once nothing is stacked or locked out.
  bool keep = false;
  for (auto it = es.burstCooldown.begin(); it != es.burstCooldown.end();) {
    const bool stacked = es.stacks.get(it->first, 0.0) > 0;
    if (!stacked && it->second <= 0) {
      it = es.burstCooldown.erase(it);
      continue;
    }
    keep = true;
    ++it;
  }
  // es refers into the component, so its removal has to be the last step.
  if (!keep && es.stacks.empty()) e.remove<ElementalStatus>();
}

}  // namespace korvath::sim
