// Spell casting of a computer player: its casters, healers and heroes, its reveal flares and its
// casting buildings, and the abilities and stat points its heroes choose.
//
// A pass (AIArmyManager::manageCasters, every CASTER_INTERVAL) looks at each own spellcaster that
// is not casting or walking to a cast, and asks for at most one spell through "request-cast-spell"
// {casterEntityId, spellId, targetEntityId | targetX, targetY, playerId}, the request the
// interface's cast command makes; the spell rules check it and carry it out. A spell is asked for
// only when the caster's own copy of it says it can be paid (mana, or the hero's pool), it is off
// cooldown and its research is done, and its target is one the spell takes.
//
// By `spellMicroLevel`: every level lets heroes use their spells, healers heal, casters throw
// their damage spells and the others charge; level 0 aims plainly (the nearest enemy in reach);
// from level 1 damage goes where it is worth most (an area spell never on a lone cheap unit),
// reveal flares light the attack target or the known enemy base while the team does not see it,
// and casting buildings cast; at level 2 the other casters buff allies about to fight first.
//
// Targets are living hostile entities the team sees: in "scouted" intel mode only what its own
// and its allies' sight sources see (TeamSight, never the fog grid), in "omniscient" mode every
// one that is not invisible. Searches go through the spatial grid; candidates are walked in
// ascending id and ties go to the lowest id. No random draws.
//
// The numbers are authored in rules/data/ai_casters.json (read strictly, compiled in).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_config.h"
#include "sim/core/components.h"
#include "sim/core/entity.h"
#include "sim/systems/sim_context.h"

namespace korvath::rules {
struct HeroDef;
}

namespace korvath::ai {

struct AICasterRules {
  double healBelow = 0.85;        // a unit is healed at or below this share of its health
  double noRangeReach = 5;        // reach of a unit-targeted spell whose range is 0
  double areaReach = 8;           // how far from a unit caster a point spell of range 0 is aimed
  double buildingReach = 14;      // the same for a casting building
  double engageRadius = 9;        // an enemy this close makes a unit "about to fight"
  int minAreaTargets = 2;         // smart area damage needs this many enemies in the area...
  double loneTargetValue = 200;   // ...or one worth at least this much (cost; heroes heroValue)
  double heroValue = 400;
  int minAreaAllies = 3;          // area buffs want this many allies in the area
  int minAreaWounded = 2;         // area heals want this many wounded
  double defaultAreaRadius = 1.5; // area of a point spell whose copy gives none
  std::vector<std::string> chargeSpells;
  std::vector<std::string> enemyZones;  // timed zones laid on enemies (the others help allies)
  std::vector<std::string> healZones;   // timed zones that heal allies
  std::vector<std::string> groundOnly;  // spells that strike no flyers
  // Stat cycle by the hero's base role, and the ability each hero prefers per tier.
  std::vector<std::pair<std::string, std::vector<std::string>>> statCycleByRole;
  std::vector<std::pair<std::string, std::vector<std::string>>> heroAbilities;
};
const AICasterRules& aiCasterRules();

// What a spell is used for, from its effect type (and, for zones and charges, the rules above).
enum class SpellUse {
  NONE,
  HEAL,
  AREA_HEAL,
  DAMAGE,
  AREA_DAMAGE,
  AIMED_DAMAGE,  // lines and cones from the caster toward a point
  BUFF,
  AREA_BUFF,
  DEBUFF,
  AREA_DEBUFF,
  SUMMON,
  CHARGE,
  REVEAL,
};
SpellUse spellUseOf(const sim::SpellEntry& spell);

// One spell a caster can cast right now, as the casting pass needs to know it.
struct CastableSpell {
  std::string id;
  SpellUse use = SpellUse::NONE;
  std::string targetType;  // "self", "none", "point", "unit", "friendly" or "enemy"
  std::string effectType;  // the rules' effect type ("cone_damage" aims wider than a line)
  double range = 0;        // tiles; 0 = no range check
  double aoeRadius = 0;    // tiles; 0 = none given
  double damage = 0;
  std::string buffId;      // the buff it leaves (its own id when it names none)
  double dotHeal = 0;      // > 0: heals over time through "<id>_hot"
  bool groundOnly = false; // strikes no flyers
};

// The casting pass's only view of the spell rules: which spells a caster can cast now (paid for,
// off cooldown, researched), in the order of its list.
class AISpellView {
 public:
  virtual ~AISpellView() = default;
  virtual std::vector<CastableSpell> castable(const sim::SimContext& ctx, const sim::Entity& caster) const = 0;
};

// The view from the casters' own spell copies (the spellcaster record and its cooldowns): mana, or
// a rage or energy hero's pool, against the cost; what a copy does not tell (the side a timed zone
// works on, the charges, the ground-only spells) from rules/data/ai_casters.json. A copy without an
// effect type is not castable. Units carry no copies yet, so in a match it answers nothing until
// the spell rules give spellcasters their spells.
const AISpellView& ownSpellCopies();

// The ability a hero learns next: the lowest tier its level has reached where it knows no choice
// yet, and there the choice authored for the hero (else the first active, else the first); none
// without an ability point or anything left to learn.
std::optional<std::string> nextHeroAbility(const sim::Hero& hero, const rules::HeroDef& def);
// The stat its next point goes to: its role's cycle, walked by the points already spent, skipping
// stats at the cap and focus where there is nothing for it to raise; none without a point.
std::optional<std::string> nextHeroStat(const sim::Entity& hero, const rules::HeroDef& def);

}  // namespace korvath::ai
