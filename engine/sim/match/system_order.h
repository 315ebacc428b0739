// The tick order of a match: every simulation and presentation system with its fixed priority.
// The world runs systems in ascending priority and keeps registration order among equals, so
// this table is the order in which a tick plays out on every peer. Entries are never reordered;
// a system that is not built yet keeps its row so that its place is known.
#pragma once

#include <array>
#include <string_view>

namespace korvath::sim {

struct SystemSlot {
  std::string_view name;
  double priority;
};

inline constexpr std::array<SystemSlot, 58> SYSTEM_ORDER = {{
    {"FogOfWarSystem", 0},           {"MovementSystem", 1},
    {"GatherSystem", 2},             {"QuarrySystem", 2.5},
    {"OilDrillSystem", 2.52},        {"LumberGroveSystem", 2.55},
    {"IncomeSystem", 2.6},           {"ArcaneSystem", 2.65},
    {"CorruptionSystem", 2.7},       {"GoblinScrapSystem", 2.72},
    {"ScrapSpawnSystem", 2.73},      {"TradeSystem", 2.8},
    {"BuildSystem", 3},              {"ProductionSystem", 4},
    {"ResearchSystem", 4.5},         {"BuildingUpgradeSystem", 4.6},
    {"SubDetectionSystem", 4.9},     {"CombatSystem", 5},
    {"BombingRunSystem", 5.05},      {"BreathAttackSystem", 5.06},
    {"BroadsideSystem", 5.065},      {"ConeAttackSystem", 5.07},
    {"AuraSystem", 5.1},             {"RegenSystem", 5.15},
    {"MagicPoolSystem", 5.2},        {"CampaignBuildingEffectSystem", 5.25},
    {"MercenarySystem", 5.25},       {"CreepSpawnSystem", 5.35},
    {"LavaBurnSystem", 5.4},         {"BossAbilitySystem", 5.45},
    {"ItemSystem", 5.45},            {"SpellSystem", 5.5},
    {"StunSystem", 5.55},            {"InvulnerabilitySystem", 5.56},
    {"CorpseSystem", 5.6},           {"CorpseHaulSystem", 5.61},
    {"RubbleSystem", 5.65},          {"PolymorphSystem", 5.7},
    {"InvisibilitySystem", 5.8},     {"SummonLifetimeSystem", 5.85},
    {"StealthSystem", 5.9},          {"ProjectileSystem", 6},
    {"AttackerRevealSystem", 6.05},  {"GarrisonSystem", 6.2},
    {"TransportSystem", 6.5},        {"TunnelSystem", 6.6},
    {"BurnSystem", 6.8},             {"ElementalStatusSystem", 6.9},
    {"DoorSystem", 6.9},             {"DeathSystem", 7},
    {"HeroLevelSystem", 7.5},        {"UnitRankSystem", 7.6},
    {"CritterSystem", 8.5},          {"SelectionSystem", 9},
    {"CommandSystem", 10},           {"UnitVoiceSystem", 10.5},
    {"TriggerSystem", 10.6},         {"RenderSystem", 99},
}};

// Computer opponents run at 8 + 0.1 x player id (watch mode: 8 + 0.1 x seat index).
constexpr double computerOpponentPriority(int playerIdOrSeat) { return 8 + 0.1 * playerIdOrSeat; }

// The priority of a named system; -1 for a name outside the table.
constexpr double systemPriority(std::string_view name) {
  for (const auto& slot : SYSTEM_ORDER)
    if (slot.name == name) return slot.priority;
  return -1;
}

}  // namespace korvath::sim
