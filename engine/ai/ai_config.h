// AIConfig: the difficulty presets every part of a computer player reads, and the personalities
// its brain chooses from, both authored as data (rules/data/ai_presets.json, compiled in).
//
// Looking up a difficulty gives the preset of that name; "llm" gives "hard"; any other name gives
// "medium". The tables are read once, strictly: every preset carries every field, and a missing,
// unknown or mistyped field stops the program at first use rather than playing with a guess.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_ticks.h"

namespace korvath::ai {

struct ResourceTriple {
  double gold = 0;
  double lumber = 0;
  double stone = 0;
  bool operator==(const ResourceTriple&) const = default;
};

struct AIConfig {
  std::string difficulty;
  int thinkInterval = 30;
  double gatherBonus = 1;
  double buildSpeedMultiplier = 1;
  int attackThreshold = 0;
  int attackCooldownTicks = 0;
  int maxWorkers = 0;
  bool upgradesTownHall = false;
  int maxTownHallTier = 1;
  bool upgradesTowers = false;
  bool trainsTier2 = false;
  bool trainsTier3 = false;
  bool scoutsMap = false;
  ResourceTriple resourceCheatPerMinute;
  ResourceTriple startingResourceBonus;
  ResourceTriple minResourceFloor;
  bool economyDuringCombat = false;
  bool buildsTowers = false;
  int maxTowers = 0;
  int minMilitaryBuildingsForArmy = 1;
  int economyTimeoutTicks = 0;
  int armyBuildTimeoutTicks = 0;
  bool buildsWalls = false;
  int maxWalls = 0;
  int maxExpansions = 0;
  bool harassesEnemy = false;
  bool researchesUpgrades = false;
  int maxResearchTier = 0;
  bool trainsHeroes = false;
  bool usesThreatMap = false;
  int threatMapUpdateInterval = 0;
  bool usesCounterComp = false;
  double counterCompStrength = 0;
  std::string counterCompMode;
  int combatMicroLevel = 0;
  int spellMicroLevel = 0;
  int heroMicroLevel = 0;
  bool multiVectorAttacks = false;
  bool adaptiveTiming = false;
  bool rushDetection = false;
  bool multiScout = false;
  bool tracksEnemyComp = false;
  bool usesGarrison = false;
  bool smartHarassment = false;
  bool usesAdvancedStates = false;
  bool emergencyDefense = false;
  bool buildsRoads = false;
  int minStoneForRoads = 0;
  int maxRoadTiles = 0;
  bool positionsRangedBehindWalls = false;
  int wallArcAngle = 0;
  int maxGates = 0;
  bool usesArmyGroups = false;
  bool forwardStaging = false;
  bool graduatedDefense = false;
  int maxBridgesToUse = 0;
  bool buildsBridgeTowers = false;
  int allInRushTick = 0;
  bool buysHeroItems = false;
  bool hiresMercenaries = false;
  double navalCapMult = 1;
  double airWeightMult = 1;
  double groundCapMult = 1;
  bool combinedArmsNaval = false;
  bool chasesHarassers = false;
  bool timingAttacks = false;
  int timingAttackWindowTicks = 0;
  int defendReactionDelayTicks = 0;
  bool rebuildsAggressively = false;
  std::string intelMode;
  int tradeRouteMinDist = 0;
  int tradeRouteTargetDist = 0;
  int maxSalvageWorkers = 0;
  bool giftsToAllies = false;
  bool usesMarketplaceTrading = false;

  AITicks thinkTicks() const { return AITicks(thinkInterval); }
};

// The preset of a difficulty name ("llm" -> "hard", unknown -> "medium").
const AIConfig& getAIConfig(std::string_view difficulty);
// The names of the presets, in name order.
const std::vector<std::string>& aiDifficultyNames();
// The field names every preset carries, in table order (for checks and tools).
const std::vector<std::string_view>& aiConfigFieldNames();

struct AITraits {
  double aggression = 0;
  double economy = 0;
  double techPriority = 0;
  double defensiveness = 0;
  double exploration = 0;
  double adaptability = 0;
  double navyFocus = 0;
  bool operator==(const AITraits&) const = default;
};

struct AIPersonality {
  std::string name;
  AITraits traits;
  std::string compositionFocus;
  std::string attackPattern;
  int tier2MinuteMark = -1;
  int tier3MinuteMark = -1;
};

struct PersonalityCandidate {
  std::string name;
  double weight = 1;
};

// The personality table in table order, one row by name (none for an unknown name), and the
// candidates a brain of this difficulty draws from ("easy", "medium", else the full list).
const std::vector<AIPersonality>& aiPersonalities();
const AIPersonality* findAIPersonality(std::string_view name);
const std::vector<PersonalityCandidate>& personalityCandidates(std::string_view difficulty);

// The weights the driver scores candidate enemies with, derived from the live traits.
struct TargetingWeights {
  double proximity = 0;
  double strength = 0;
  double opportunism = 0;
  double retaliation = 0;
  double switchMargin = 0;
};
TargetingWeights getTargetingWeights(const AIPersonality& p);

}  // namespace korvath::ai
