// The systems that run the corruption layer: the spread around completed buildings
// (CorruptionSystem, priority 2.7), the goblin scrapyard rules (GoblinScrapSystem, 2.72) and the
// scrap piles that grow on goblin corruption (ScrapSpawnSystem, 2.73).
//
// All three are deterministic: buildings are walked in ascending id, tiles row by row, and the
// only hashes are the stated FNV-1a texts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/entity_id.h"
#include "sim/core/event_bus.h"
#include "sim/core/resources.h"
#include "sim/core/system.h"
#include "sim/map/height_step_rule.h"

namespace korvath::sim {

class CorruptionMap;
class Entity;
class NavGrid;
class Player;
class TileMap;

inline constexpr double CORRUPTION_PRIORITY = 2.7;
inline constexpr double GOBLIN_SCRAP_PRIORITY = 2.72;
inline constexpr double SCRAP_SPAWN_PRIORITY = 2.73;
inline constexpr int CORRUPTION_PASS_INTERVAL = 10;
inline constexpr int CORRUPTION_PREWARM_PASSES = 24;
inline constexpr int CORRUPTION_DEFAULT_SIGHT = 5;

// The spread radius of a building: 12 for a corruption node, 2 for paths and walls, else
// clamp(round(max(w, h) + 0.5 × sight), 3, 8).
int corruptionRadius(std::string_view buildingTypeId, int width, int height, double sightRadius);

// Standard 32-bit FNV-1a over the bytes of `text`.
std::uint32_t fnv1a32(std::string_view text);

class CorruptionSystem : public System {
 public:
  // `nav` (optional) receives the ratmen speed on the tiles that carry it.
  CorruptionSystem(CorruptionMap& layer, const TileMap& map, NavGrid* nav);

  void update(double dt) override;
  std::string_view className() const override { return "CorruptionSystem"; }

  // One spread pass (every tenth tick; 24 at once on the first tick).
  void spreadPass();
  // Marks building and rubble footprints and hides decorations under them.
  void suppressDecorations();
  bool prewarmed() const { return prewarmed_; }

 private:
  bool canSeed(int style, int x, int y) const;
  bool isPatchEdge(int x, int y) const;

  CorruptionMap& layer_;
  const TileMap& map_;
  NavGrid* nav_;
  std::vector<std::uint8_t> coverStyle_;
  std::vector<std::int16_t> coverOwner_;
  std::vector<std::uint8_t> seed_;
  std::vector<int> covered_;
  std::int64_t tick_ = 0;
  std::optional<HeightStepRule> heightRule_;
  bool prewarmed_ = false;
  std::vector<Entity*> scratch_;
};

// Goblin production speed-up on its scrapyard and the gold refund of goblin units dying on it.
class GoblinScrapSystem : public System {
 public:
  GoblinScrapSystem(const CorruptionMap& layer, std::vector<Player>& players);
  void init() override;
  void destroy() override;
  void update(double dt) override;
  std::string_view className() const override { return "GoblinScrapSystem"; }

  // The refund for a unit that died: floor(gold × GOBLIN_SCRAP_REFUND_FRACTION) when it is a
  // goblin unit on its owner's goblin corruption, else 0 (and nothing is paid).
  int refundDeath(const Entity& dead);
  // The same from the fields of a death payload.
  int refundDeath(int playerId, std::string_view unitTypeId, int gridX, int gridY);

 private:
  const CorruptionMap& layer_;
  std::vector<Player>& players_;
  std::int64_t tick_ = 0;
  std::optional<ListenerHandle> died_;
  std::vector<Entity*> scratch_;
};

// Scrap piles: goblin buildings get spawners that place piles on their owner's goblin corruption.
class ScrapSpawnSystem : public System {
 public:
  // `tileFree(x, y)` tells whether a tile is walkable and free of units.
  ScrapSpawnSystem(const CorruptionMap& layer, std::function<bool(int, int)> tileFree);
  void update(double dt) override;
  std::string_view className() const override { return "ScrapSpawnSystem"; }

 private:
  const CorruptionMap& layer_;
  std::function<bool(int, int)> tileFree_;
  std::int64_t tick_ = 0;
  // Scratch kept between passes, so that a warm pass allocates nothing but the piles it makes.
  std::vector<Entity*> scratch_;
  std::vector<Entity*> spawners_;
  std::vector<EntityId> doomed_;
  std::vector<std::uint8_t> pile_;
  std::vector<int> pileTiles_;
  std::vector<GridPoint> candidates_;
  std::string key_;
};

// Gives a goblin building its scrap spawner when it needs one (type ids beginning "goblin_",
// except SCRAP_NON_SEEDING). Returns whether the entity has a spawner afterwards.
bool ensureScrapSpawnerForBuilding(Entity& entity, std::string_view buildingTypeId);

}  // namespace korvath::sim
