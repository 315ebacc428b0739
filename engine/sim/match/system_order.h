// The tick order of a match: every simulation and presentation system with its fixed priority.
// The world runs systems in ascending priority and keeps registration order among equals, so
// this table is the order in which a tick plays out on every peer. Entries are never reordered;
// a system that is not built yet keeps its row so that its place is known.
#pragma once

#include <array>
#include <string_view>

namespace korvath::sim {

// Whether a row's system exists yet. A row that is not built keeps its place and is skipped when
// the match registers its systems.
inline constexpr bool BUILT = true;
inline constexpr bool NOT_BUILT = false;

struct SystemSlot {
  std::string_view name;
  double priority;
  bool built;
};

// clang-format off
inline constexpr std::array<SystemSlot, 59> SYSTEM_ORDER = {{
    {"FogOfWarSystem", 0, BUILT},
    {"MovementSystem", 1, BUILT},
    {"GatherSystem", 2, BUILT},
    {"QuarrySystem", 2.5, BUILT},
    {"OilDrillSystem", 2.52, BUILT},
    {"LumberGroveSystem", 2.55, BUILT},
    {"IncomeSystem", 2.6, BUILT},
    {"ArcaneSystem", 2.65, NOT_BUILT},
    {"CorruptionSystem", 2.7, BUILT},
    {"GoblinScrapSystem", 2.72, BUILT},
    {"ScrapSpawnSystem", 2.73, BUILT},
    {"TradeSystem", 2.8, BUILT},
    {"BuildSystem", 3, BUILT},
    {"ProductionSystem", 4, BUILT},
    {"ResearchSystem", 4.5, BUILT},
    {"BuildingUpgradeSystem", 4.6, BUILT},
    {"SubDetectionSystem", 4.9, NOT_BUILT},
    {"CombatSystem", 5, BUILT},
    {"BombingRunSystem", 5.05, BUILT},
    {"BreathAttackSystem", 5.06, BUILT},
    {"BroadsideSystem", 5.065, BUILT},
    {"ConeAttackSystem", 5.07, BUILT},
    {"AuraSystem", 5.1, NOT_BUILT},
    {"RegenSystem", 5.15, NOT_BUILT},
    {"MagicPoolSystem", 5.2, NOT_BUILT},
    {"CampaignBuildingEffectSystem", 5.25, NOT_BUILT},
    {"MercenarySystem", 5.25, NOT_BUILT},
    {"CreepSpawnSystem", 5.35, NOT_BUILT},
    {"LavaBurnSystem", 5.4, NOT_BUILT},
    {"BossAbilitySystem", 5.45, NOT_BUILT},
    {"ItemSystem", 5.45, NOT_BUILT},
    {"SpellSystem", 5.5, NOT_BUILT},
    {"StunSystem", 5.55, BUILT},
    {"InvulnerabilitySystem", 5.56, BUILT},
    {"CorpseSystem", 5.6, BUILT},
    {"CorpseHaulSystem", 5.61, NOT_BUILT},
    {"RubbleSystem", 5.65, BUILT},
    {"PolymorphSystem", 5.7, NOT_BUILT},
    {"InvisibilitySystem", 5.8, NOT_BUILT},
    {"SummonLifetimeSystem", 5.85, NOT_BUILT},
    {"StealthSystem", 5.9, NOT_BUILT},
    {"ProjectileSystem", 6, BUILT},
    {"AttackerRevealSystem", 6.05, BUILT},
    {"GarrisonSystem", 6.2, NOT_BUILT},
    {"TransportSystem", 6.5, BUILT},
    {"TunnelSystem", 6.6, NOT_BUILT},
    {"BurnSystem", 6.8, BUILT},
    {"ElementalStatusSystem", 6.9, BUILT},
    {"DoorSystem", 6.9, NOT_BUILT},
    {"DeathSystem", 7, BUILT},
    {"HeroLevelSystem", 7.5, BUILT},
    {"UnitRankSystem", 7.6, NOT_BUILT},
    {"AISystem", 8, BUILT},  // one per computer seat: computerOpponentPriority
    {"CritterSystem", 8.5, NOT_BUILT},
    {"SelectionSystem", 9, NOT_BUILT},
    {"CommandSystem", 10, BUILT},
    {"UnitVoiceSystem", 10.5, NOT_BUILT},
    {"TriggerSystem", 10.6, NOT_BUILT},
    {"RenderSystem", 99, NOT_BUILT},
}};
// clang-format on

// Computer opponents run at 8 + 0.1 x player id (watch mode: 8 + 0.1 x seat index).
constexpr double computerOpponentPriority(int playerIdOrSeat) { return 8 + 0.1 * playerIdOrSeat; }

// The priority of a named system; -1 for a name outside the table.
constexpr double systemPriority(std::string_view name) {
  for (const auto& slot : SYSTEM_ORDER)
    if (slot.name == name) return slot.priority;
  return -1;
}

}  // namespace korvath::sim
