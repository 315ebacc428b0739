// Game: the match. It takes a match configuration, builds the players, the tile map (from a
// play map file), the navigation grid, the three occupancy maps, the spatial grid, the fog of
// war, the corruption layer and the world with its systems at their fixed priorities, places the
// start content and then runs the per-tick match logic around World.update.
//
// Everything before the first tick happens in a fixed order (random draws, players, entity
// creation), so two peers given the same configuration build the same match. Assembly failures
// throw MatchStartError with the message for the player; the state stays "MENU" and the caller
// discards the Game.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/core/match_context.h"
#include "sim/core/player.h"
#include "sim/core/snapshot.h"
#include "sim/core/world.h"
#include "sim/map/corruption_map.h"
#include "sim/map/map_serializer.h"
#include "sim/match/match_state.h"
#include "sim/match/match_statistics.h"
#include "sim/match/match_warnings.h"
#include "sim/match/stalemate_detector.h"
#include "sim/match/start_content.h"
#include "sim/systems/commands/command_system.h"
#include "sim/systems/day_night.h"
#include "sim/systems/fog_of_war.h"
#include "sim/systems/heroes/hero_level_system.h"
#include "sim/systems/sim_context.h"

namespace korvath::ai {
class AIOrderAdapter;
class AIRegistry;
class ComputerOpponent;
}  // namespace korvath::ai

namespace korvath::sim {

inline constexpr std::string_view GAME_STATE_MENU = "MENU";
inline constexpr std::string_view GAME_STATE_PLAYING = "PLAYING";
inline constexpr std::string_view GAME_STATE_PAUSED = "PAUSED";
inline constexpr std::string_view GAME_STATE_VICTORY = "VICTORY";
inline constexpr std::string_view GAME_STATE_DEFEAT = "DEFEAT";
inline constexpr std::string_view GAME_MODE_SKIRMISH = "SKIRMISH";
inline constexpr std::string_view GAME_MODE_AI_VS_AI = "AI_VS_AI";
inline constexpr std::string_view GAME_MODE_MULTIPLAYER = "MULTIPLAYER";
inline constexpr int POPULATION_RECALC_INTERVAL = 60;
inline constexpr double MAX_SEAT_RESOURCE = 1e9;

// Amounts that replace a seat's starting resources; an absent one keeps the start amount.
struct SeatResources {
  std::optional<double> gold;
  std::optional<double> lumber;
  std::optional<double> stone;
  std::optional<double> oil;
};

struct SeatConfig {
  int playerId = 0;
  std::string kind = "human";  // "human", "ai" or "none"
  std::string race = "random";
  std::optional<int> teamId;
  SeatResources res{};
  std::string difficulty = "medium";  // "easy", "medium" or "hard"; for the computer opponents
};

// A match between peers. Only the assembly of its players is built today: a match that asks for
// one is refused before anything is built.
struct MultiplayerConfig {
  int localPlayerId = 0;
  std::optional<double> mapSeed;  // required
  std::vector<SeatConfig> slots;
  std::string localRace;
  std::string remoteRace;
  std::string biome;  // wins over the configuration's
};

// Watching computer opponents play each other.
struct WatchConfig {
  // Added to every player's starting resources.
  ResourceCost bonusResources{5000, 3000, 1500, 2000};
  std::int64_t stalemateTimeoutTicks = 72000;
  bool enableInstantBuild = true;
  bool enableDoubleSpeed = true;
};

// How a match ended: "game-over" as it was emitted, and the tick it came at.
struct MatchResult {
  int winner = -1;
  std::string state;  // "VICTORY", "DEFEAT", "stalemate" or "ai_vs_ai_complete"
  std::optional<std::string> reason;
  std::int64_t tick = 0;  // the tick it ended in (the ticks played with it)
  // The seat whose surrender ended it, when one did.
  std::optional<int> surrendered;
};

struct MatchConfig {
  std::string customMapData;  // the play map's text
  std::vector<SeatConfig> slots;
  std::string playerRace;
  std::string opponentRace;
  // The match's seed. A single-player match seeds the shared random generator from it (races
  // drawn for "random" seats among them); the set-up chooses it and it stays here, so a saved
  // game or a replay repeats the match. A match built without one records the 0 it used.
  std::optional<double> mapSeed;
  // A generated map ("standard", "river", ...) when there is no play map: refused today.
  std::string mapType;
  // The match's biome; empty takes the play map's own ("meta.biome").
  std::string biome;
  // mapSettings.startingResources: "low", "medium" (the default) or "high".
  std::string startingResources = "medium";
  std::string aiDifficulty;
  // Modes that come later; a configuration naming one is refused.
  std::optional<std::string> missionId;
  bool dungeon = false;
  std::optional<MultiplayerConfig> multiplayer;
  std::optional<WatchConfig> aiVsAi;
  std::string mapSize;  // population cap; from the map's side when empty
  // How fast rubble and corpses decay (1: one tick of decay per tick). A setting of the match
  // that every peer shares, never a local one.
  double decaySpeedMultiplier = 1;
  // False: the match starts empty of entities — no map entities, start bases or neutral
  // content, and a map with fewer start positions than players is no fault.
  bool startContent = true;
};

inline constexpr double MAX_DECAY_SPEED_MULTIPLIER = 100;

// Reads the configuration record (outside input): unknown keys are ignored, known keys of the
// wrong kind, a decay speed that is not a number from 0 to MAX_DECAY_SPEED_MULTIPLIER, more than 8
// seats, duplicate or out-of-range seat ids, and seat resources ("res") that are not numbers from 0
// to MAX_SEAT_RESOURCE throw MatchStartError. Game holds a configuration built in code to the same
// seat rules before it builds anything.
MatchConfig parseMatchConfig(const nlohmann::json& config);

class Game {
 public:
  explicit Game(MatchConfig config);
  ~Game();
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  // Assembles the match; throws MatchStartError. Afterwards the state is "PLAYING".
  void init();
  // One tick (dt = 0.05): the day/night clock, the systems, the periodic population count and
  // the render snapshot of the new tick. Nothing unless "PLAYING".
  void update(double dt);
  void pause();
  void resume();

  std::string_view state() const { return state_; }
  // "SKIRMISH" or "AI_VS_AI".
  std::string_view mode() const { return mode_; }
  // The biome the match plays in: the multiplayer one, else the configuration's, else the play
  // map's; empty when none names one.
  const std::string& biome() const { return biome_; }
  const MatchConfig& config() const { return config_; }
  // Set once "game-over" is emitted.
  const std::optional<MatchResult>& result() const { return result_; }
  const MatchStatistics& statistics() const { return statistics_; }
  MatchContext& context() { return ctx_; }
  World& world() { return *world_; }
  const World& world() const { return *world_; }
  TileMap& tileMap() { return loaded_->tileMap; }
  const LoadedMap& loadedMap() const { return *loaded_; }
  NavGrid& navGrid() { return *nav_; }
  OccupancyMap& groundOccupancy() { return *ground_; }
  OccupancyMap& navalOccupancy() { return *naval_; }
  OccupancyMap& flyingOccupancy() { return *flying_; }
  SpatialGrid& spatialGrid() { return *spatial_; }
  CorruptionMap& corruption() { return *corruption_; }
  FogOfWar& fog() { return *fog_; }
  DayNightCycle& dayNight() { return dayNight_; }
  MatchSnapshots& snapshots() { return *snapshots_; }
  MatchState& matchState() { return *matchState_; }
  // What the rule systems reach: grids, caches, occupancy, players.
  SimContext& simContext() { return sim_; }
  NavWorld& navWorld() { return *navWorld_; }
  ApproachPlanner& approachPlanner() { return *approach_; }
  // Where every order enters the match.
  CommandSystem& commandSystem() { return *commandSystem_; }
  // The computer players, one per computer seat in ascending player id, and the handlers of
  // their orders.
  const std::vector<ai::ComputerOpponent*>& computerOpponents() const { return computerOpponents_; }
  ai::AIOrderAdapter& aiOrders() { return *aiOrders_; }

  std::vector<Player>& players() { return players_; }
  Player* getPlayer(int id) { return getPlayerById(players_, id); }
  // Seats 0-7, in player order.
  std::vector<Player*> competingPlayers();
  // The start tile of a competing player; none for others.
  std::optional<TilePoint> startPositionForPlayer(int id) const;
  int localPlayerId() const { return localPlayerId_; }
  double decaySpeedMultiplier() const { return config_.decaySpeedMultiplier; }
  // What the match was built without (refused map definition overrides), in the order found.
  const std::vector<MatchWarning>& warnings() const { return warnings_; }
  std::int64_t tick() const { return world_ ? world_->tickCount() : 0; }
  // Entities in the match; 0 before the world exists (a refused match never builds one).
  std::size_t entityCount() const { return world_ ? world_->entityCount() : 0; }

  // Per player: population of living units that are not summoned, and the housing of complete
  // living buildings capped by the map's population cap.
  void recalculatePopulation();
  // The end conditions: eliminates, in player order, every living competing player left with no
  // holdings, and ends the match when at most one team of living players remains. Runs after
  // every "entity-died" and after a surrender; nothing unless "PLAYING".
  void checkWinCondition();
  // The seat's surrender, issued as its command.
  void surrender(int playerId);

  // The factories, bound to this match.
  std::optional<EntityId> spawnUnit(std::string_view typeId, int x, int y, int playerId,
                                    std::optional<int> summonTicks = std::nullopt, bool isSummon = false);
  std::optional<EntityId> spawnBuilding(std::string_view typeId, int x, int y, int playerId, bool complete = false);
  std::optional<EntityId> spawnHero(std::string_view heroId, int x, int y, int playerId,
                                    const HeroProgress* progress = nullptr);

 private:
  void buildPlayers();
  void assignStarts();
  // Chooses the biome; a cave-like one forces night for the whole match, and "deep_cave"
  // turns the map's water and oil into lava before any grid is built from it.
  void applyBiome();
  void buildGrids();
  void registerSystems();
  System* addSystemOfRow(std::string_view name, double priority);
  // The computer-opponent row: one system per computer seat, at 8 + 0.1 x player id.
  void addComputerOpponents();
  void spawnEntities();
  // "request-eliminate-player": the seat leaves the match (a surrender, or the host's order).
  void eliminatePlayer(int playerId, bool surrendered = false);
  // A surrender the command system accepted: in a match of two seats the other side wins at
  // once.
  void concede(int playerId, int winner);
  void endMatch(int winner, std::string state, std::optional<std::string> reason = std::nullopt);
  void checkSetUp() const;

  MatchConfig config_;
  MatchContext ctx_;
  std::string_view state_ = GAME_STATE_MENU;
  std::string_view mode_ = GAME_MODE_SKIRMISH;
  std::optional<MatchResult> result_;
  bool updating_ = false;  // inside World.update
  std::optional<int> surrendered_;  // the seat whose surrender is being decided
  MatchStatistics statistics_;
  std::optional<StalemateDetector> stalemate_;
  std::vector<Player> players_;
  std::vector<SeatConfig> seats_;
  int localPlayerId_ = -1;
  std::string biome_;
  std::vector<MatchWarning> warnings_;
  std::vector<std::pair<int, TilePoint>> starts_;  // competing player id -> start
  std::unique_ptr<LoadedMap> loaded_;
  std::unique_ptr<World> world_;
  std::unique_ptr<NavGrid> nav_;
  std::unique_ptr<OccupancyMap> ground_, naval_, flying_;
  std::unique_ptr<SpatialGrid> spatial_;
  std::unique_ptr<BuildingGrid> buildingGrid_;
  std::unique_ptr<CorruptionMap> corruption_;
  std::unique_ptr<FogOfWar> fog_;
  DayNightCycle dayNight_;
  std::unique_ptr<MatchSnapshots> snapshots_;
  std::unique_ptr<MatchState> matchState_;
  std::unique_ptr<NavWorld> navWorld_;
  std::unique_ptr<ApproachPlanner> approach_;
  SimContext sim_;
  CommandSystem* commandSystem_ = nullptr;
  std::unique_ptr<ai::AIRegistry> aiRegistry_;
  std::unique_ptr<ai::AIOrderAdapter> aiOrders_;
  std::vector<ai::ComputerOpponent*> computerOpponents_;
};

// The players of a match from its configuration, drawing "random" races from `random`: the
// configured seats, else the map's own seats, else the user and one computer opponent; a
// multiplayer match seeds `random` from its map seed first and takes the multiplayer seats. The
// creep player is not among them. Throws MatchStartError for a seat list that breaks the seat
// rules.
struct AssembledPlayers {
  std::vector<Player> players;
  std::vector<SeatConfig> seats;  // in player order, races drawn
  int localPlayerId = -1;
};
AssembledPlayers assemblePlayers(const MatchConfig& config, const LoadedMap& map, std::string_view mapText,
                                 GameRandom& random);

// Whether a biome is played under a permanent night (the cave biomes of the rule data).
bool isCaveLikeBiome(std::string_view biome);

// "small" up to 96 tiles a side, "medium" up to 128, "large" up to 164, else "huge".
std::string mapSizeForSide(int side);

}  // namespace korvath::sim
