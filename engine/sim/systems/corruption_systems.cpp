/*
 * Grows and shrinks the corruption layer around completed buildings of the corrupting races, and
 * gives goblins gold, faster production and scrap piles on theirs. CorruptionSystem writes the
 * layer: it works out the covered tiles, strengthens them and lets the others fade.
 * GoblinScrapSystem and ScrapSpawnSystem hold the layer as const and read style and owner from it,
 * so their results depend on whether they run before or after it in a tick. Each system keeps its
 * own tick counter and does its main work once per CORRUPTION_PASS_INTERVAL.
 */
#include "sim/systems/corruption_systems.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "rules/building_defs.h"
#include "rules/defs.h"
#include "rules/unit_defs.h"
#include "sim/core/components.h"
#include "sim/core/constants.h"
#include "sim/core/event_bus.h"
#include "sim/core/player.h"
#include "sim/core/rounding.h"
#include "sim/core/world.h"
#include "sim/map/corruption_map.h"
#include "sim/map/tile_map.h"
#include "sim/nav/nav_grid.h"

namespace korvath::sim {

namespace {

bool isPathOrWall(std::string_view typeId) {
  if (const auto* def = rules::getBuildingDef(typeId)) return def->role == "path" || def->role == "wall";
  return false;
}

bool isCorruptionNode(std::string_view typeId) {
  if (const auto* def = rules::getBuildingDef(typeId)) return def->isCorruptionNode || def->role == "corruption_node";
  return false;
}

// The BuildingType component wins over the name stored in Building. The result may be a view into
// the component, so use it before the entity changes.
std::string_view buildingTypeOf(const Entity& e) {
  if (const auto* bt = e.get<BuildingType>()) return bt->buildingTypeId;
  if (const auto* b = e.get<Building>()) return b->buildingType;
  return {};
}

// substr shortens the count to what is there, so a text shorter than the prefix compares unequal
// and does not throw.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

// 32-bit FNV-1a: each byte is mixed in by XOR before the multiplication, which wraps modulo 2^32.
// Scrap spawning draws its choices from it, so any change here changes where and when piles
// appear.
std::uint32_t fnv1a32(std::string_view text) {
  std::uint32_t h = 2166136261u;
  for (const char c : text) {
    // The cast keeps bytes above 127 from being sign-extended where char is signed, which would
    // give other hashes on other platforms.
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

// Corruption nodes, paths and walls have a fixed reach and ignore size and sight. For the rest it
// is the longer side plus half the sight, held between 3 and 8: a 3 x 3 building with sight 8 gets
// 3 + 4 = 7, a 4 x 4 one with sight 12 gets 10, cut to 8.
int corruptionRadius(std::string_view buildingTypeId, int width, int height, double sightRadius) {
  if (isCorruptionNode(buildingTypeId)) return CORRUPTION_NODE_RADIUS;
  if (isPathOrWall(buildingTypeId)) return 2;
  const double m = detRound(std::max(width, height) + 0.5 * sightRadius);
  return static_cast<int>(std::clamp(m, 3.0, 8.0));
}

// ------------------------------------------------------------------ CorruptionSystem

CorruptionSystem::CorruptionSystem(CorruptionMap& layer, const TileMap& map, NavGrid* nav)
    : layer_(layer),
      map_(map),
      nav_(nav),
      coverStyle_(static_cast<std::size_t>(layer.width()) * layer.height(), 0),
      coverOwner_(static_cast<std::size_t>(layer.width()) * layer.height(), -1),
      seed_(static_cast<std::size_t>(layer.width()) * layer.height(), 0) {}

void CorruptionSystem::update(double) {
  if (!world) return;
  const std::int64_t tick = tick_++;
  // Runs on each update, not just on passes, so a new building hides the decorations under it at
  // once. It must come before spreadPass, which reads the footprint mask rebuilt here.
  suppressDecorations();
  if (!prewarmed_) {
    prewarmed_ = true;
    // The first update runs many passes in a row so that starting buildings already stand on grown
    // corruption. It uses up tick 0, so the next pass comes at tick CORRUPTION_PASS_INTERVAL.
    for (int i = 0; i < CORRUPTION_PREWARM_PASSES; ++i) spreadPass();
    return;
  }
  if (tick % CORRUPTION_PASS_INTERVAL == 0) spreadPass();
}

void CorruptionSystem::suppressDecorations() {
  if (!world) return;
  // The mask is rebuilt from nothing, so tiles of buildings and rubble that are gone become free
  // again. Unfinished buildings are marked too.
  std::fill(layer_.buildingFootprint.begin(), layer_.buildingFootprint.end(), std::uint8_t{0});
  // Clips the rectangle to the layer, so a footprint reaching over the map edge cannot write
  // outside the array.
  auto mark = [this](int x0, int y0, int w, int h) {
    for (int y = std::max(0, y0); y < std::min(layer_.height(), y0 + h); ++y)
      for (int x = std::max(0, x0); x < std::min(layer_.width(), x0 + w); ++x)
        layer_.buildingFootprint[static_cast<std::size_t>(layer_.index(x, y))] = 1;
  };
  world->query<Building, Owner, Position>(scratch_);
  for (const Entity* e : scratch_) {
    const auto* p = e->get<Position>();
    const auto* b = e->get<Building>();
    mark(p->gridX, p->gridY, b->width, b->height);
  }
  world->query<Rubble, Position>(scratch_);
  for (const Entity* e : scratch_) {
    const auto* p = e->get<Position>();
    const auto* r = e->get<Rubble>();
    mark(p->gridX, p->gridY, r->gridWidth > 0 ? r->gridWidth : 1, r->gridHeight > 0 ? r->gridHeight : 1);
  }
  bool changed = false;
  for (const int i : layer_.active()) {
    const auto k = static_cast<std::size_t>(i);
    // Tiles already faded out are skipped, so the versions rise only when something visible
    // changed. Hiding is immediate, while spreadPass brings decorations back in steps.
    if (!layer_.isActive(i) || !layer_.buildingFootprint[k] || layer_.doodadFade[k] == 0) continue;
    layer_.doodadFade[k] = 0;
    changed = true;
  }
  if (changed) {
    ++layer_.version;
    ++layer_.doodadSuppressVersion;
  }
}

// Decides whether a bare tile may take on a style: it lies under a building of that style, or one
// of its eight neighbours does or already holds the style at 128 or more. A patch therefore
// spreads ring by ring, as a young tile must gain strength before it passes corruption on.
bool CorruptionSystem::canSeed(int style, int x, int y) const {
  const auto t = static_cast<std::size_t>(layer_.index(x, y));
  if (seed_[t] == style) return true;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (dx == 0 && dy == 0) continue;
      const int nx = x + dx, ny = y + dy;
      if (!layer_.inBounds(nx, ny)) continue;
      const auto n = static_cast<std::size_t>(layer_.index(nx, ny));
      const bool source = seed_[n] == style || (layer_.style[n] == style && layer_.level[n] >= 128);
      // The step is asked from the neighbour to this tile, the way corruption travels, so a cliff
      // can stop the spread. Without a height rule nothing is blocked.
      if (source && (!heightRule_ || heightRule_->canStep(nx, ny, x, y))) return true;
    }
  }
  return false;
}

// A tile is on the edge when one of its eight neighbours is off the map, of another style or
// without strength. Owners are not compared, so touching patches of one style count as one.
bool CorruptionSystem::isPatchEdge(int x, int y) const {
  const int s = layer_.styleAt(x, y);
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (dx == 0 && dy == 0) continue;
      const int nx = x + dx, ny = y + dy;
      if (!layer_.inBounds(nx, ny)) return true;
      if (layer_.styleAt(nx, ny) != s || layer_.levelAt(nx, ny) == 0) return true;
    }
  }
  return false;
}

// One step of growth and decay. Cover must be complete before anything grows or recedes, since
// both compare the layer with it, and decorations come last so that they follow the final set of
// active tiles.
void CorruptionSystem::spreadPass() {
  if (!world) return;
  heightRule_ = HeightStepRule::forMap(map_);
  // Resets just the tiles covered in the last pass instead of the whole map. That works because
  // covered_ lists each tile that was given a cover.
  for (const int t : covered_) {
    coverStyle_[static_cast<std::size_t>(t)] = 0;
    coverOwner_[static_cast<std::size_t>(t)] = -1;
  }
  covered_.clear();
  std::fill(seed_.begin(), seed_.end(), std::uint8_t{0});
  const int W = layer_.width(), H = layer_.height();

  // 1-2. Cover: every completed building of a corrupting race claims the tiles around it.
  world->query<Building, Owner, Position>(scratch_);
  for (const Entity* e : scratch_) {
    const auto* b = e->get<Building>();
    // Foundations spread nothing, and a building that is gone no longer claims tiles, so its patch
    // starts to recede in the next pass.
    if (!b->isComplete) continue;
    const auto* o = e->get<Owner>();
    const int style = corruptionStyleForRace(o->race);
    if (style == CORRUPTION_STYLE_NONE) continue;
    const auto* p = e->get<Position>();
    const auto* fr = e->get<FogRevealer>();
    // Sight comes from the FogRevealer if there is one, else from a positive value in the
    // building's definition, else from the default.
    double sight = fr ? fr->sightRadius : CORRUPTION_DEFAULT_SIGHT;
    if (!fr) {
      if (const auto* def = rules::getBuildingDef(buildingTypeOf(*e)); def && def->sightRadius > 0) sight = def->sightRadius;
    }
    const int m = corruptionRadius(buildingTypeOf(*e), b->width, b->height, sight);
    // Both corners are inclusive: a building at x 10 with width 3 has fx1 = 12.
    const int fx0 = p->gridX, fy0 = p->gridY, fx1 = p->gridX + b->width - 1, fy1 = p->gridY + b->height - 1;
    const int x0 = std::max(0, fx0 - m), x1 = std::min(W - 1, fx1 + m);
    const int y0 = std::max(0, fy0 - m), y1 = std::min(H - 1, fy1 + m);
    for (int y = y0; y <= y1; ++y) {
      const int dy = y < fy0 ? fy0 - y : (y > fy1 ? y - fy1 : 0);
      for (int x = x0; x <= x1; ++x) {
        const int dx = x < fx0 ? fx0 - x : (x > fx1 ? x - fx1 : 0);
        // Distance is measured from the nearest footprint tile, which rounds the corners. With m =
        // 3, a tile 2 across and 2 down from a corner is in (8 <= 9), one 3 across and 1 down is
        // out (10 > 9).
        if (dx * dx + dy * dy > m * m) continue;
        const auto t = static_cast<std::size_t>(layer_.index(x, y));
        if (dx == 0 && dy == 0) seed_[t] = static_cast<std::uint8_t>(style);
        if (coverStyle_[t] == 0) {
          coverStyle_[t] = static_cast<std::uint8_t>(style);
          coverOwner_[t] = static_cast<std::int16_t>(o->playerId);
          covered_.push_back(static_cast<int>(t));
        } else if (coverStyle_[t] != style && layer_.style[t] == style && layer_.level[t] > 0) {
          // The first building in query order claims a tile, but one of another style takes it
          // over if that style already grows there. This keeps an established patch from fading
          // just because a rival comes earlier in the query. The tile is already in covered_, so
          // it is not added again.
          coverStyle_[t] = static_cast<std::uint8_t>(style);
          coverOwner_[t] = static_cast<std::int16_t>(o->playerId);
        }
      }
    }
  }

  bool changed = false;
  // 3. Grow.
  for (const int ti : covered_) {
    const auto t = static_cast<std::size_t>(ti);
    const int x = ti % W, y = ti / W;
    const int cover = coverStyle_[t];
    if (layer_.level[t] > 0) {
      // A tile held by another style is left alone here; it must recede to 0 before the covering
      // style can seed it. Growth keeps the owner set at seeding. Levels change in place, so a
      // tile reaching 128 can seed tiles later in covered_ within the same pass.
      if (layer_.style[t] == cover && layer_.level[t] < CORRUPTION_MAX_LEVEL) {
        layer_.level[t] = static_cast<std::uint8_t>(std::min(CORRUPTION_MAX_LEVEL, layer_.level[t] + CORRUPTION_LEVEL_STEP));
        changed = true;
      }
      continue;
    }
    if (!layer_.isEligible(x, y) || !canSeed(cover, x, y)) continue;
    layer_.style[t] = static_cast<std::uint8_t>(cover);
    layer_.owner[t] = coverOwner_[t];
    layer_.level[t] = CORRUPTION_LEVEL_STEP;
    // Steps 4 and 5 and suppressDecorations walk the active list, so a tile missing from it would
    // never recede or show decorations.
    layer_.activate(ti);
    if (cover == CORRUPTION_STYLE_RATMEN && nav_) nav_->setCorruptionSpeed(x, y, CORRUPTION_SPEED_BONUS, coverOwner_[t]);
    changed = true;
  }

  // 4. Recede: tiles no longer covered by their own style lose strength from the rim inward.
  const std::size_t activeNow = layer_.active().size();
  // The loop counts on deactivate leaving positions in the list unchanged; compactActive tidies up
  // once the walk is over.
  for (std::size_t k = 0; k < activeNow; ++k) {
    const int ti = layer_.active()[k];
    if (!layer_.isActive(ti)) continue;
    const auto t = static_cast<std::size_t>(ti);
    if (coverStyle_[t] == layer_.style[t] || layer_.level[t] == 0) continue;
    const int x = ti % W, y = ti / W;
    // A full-strength tile inside the patch waits until it becomes an edge, while a weakened one
    // keeps losing strength. A tile that is no longer eligible recedes even in the middle.
    if (layer_.level[t] < CORRUPTION_MAX_LEVEL || isPatchEdge(x, y) || !layer_.isEligible(x, y)) {
      const int next = std::max(0, layer_.level[t] - CORRUPTION_LEVEL_STEP);
      layer_.level[t] = static_cast<std::uint8_t>(next);
      changed = true;
      if (next == 0) {
        // The style has to be read before it is cleared below, or the ratmen speed bonus would
        // stay in the nav grid.
        if (layer_.style[t] == CORRUPTION_STYLE_RATMEN && nav_) nav_->clearCorruptionSpeed(x, y);
        layer_.style[t] = 0;
        layer_.owner[t] = -1;
        layer_.deactivate(ti);
      }
    }
  }
  layer_.compactActive();

  // 5. Decorations fade back in away from footprints.
  for (const int ti : layer_.active()) {
    const auto t = static_cast<std::size_t>(ti);
    if (layer_.buildingFootprint[t] || layer_.doodadFade[t] >= 255) continue;
    // The sum is an int, so the cap at 255 applies before the value is narrowed to a byte.
    layer_.doodadFade[t] = static_cast<std::uint8_t>(std::min(255, layer_.doodadFade[t] + CORRUPTION_DOODAD_FADE_STEP));
    changed = true;
  }
  if (changed) ++layer_.version;
}

// ------------------------------------------------------------------ GoblinScrapSystem

GoblinScrapSystem::GoblinScrapSystem(const CorruptionMap& layer, std::vector<Player>& players)
    : layer_(layer), players_(players) {}

// Needs world to be set. The handler captures this, so destroy has to run while both the system
// and the world still exist; died_ holds what is needed to unsubscribe.
void GoblinScrapSystem::init() {
  if (!world) return;
  died_ = world->context().eventBus().on("entity-died", [this](const EventPayload& p) {
    if (!world || !p.is_object()) return;
    // The death payload carries what the refund needs; an entity still in the world fills gaps.
    auto number = [&p](const char* key) -> std::optional<std::int64_t> {
      const auto it = p.find(key);
      if (it == p.end() || !it->is_number()) return std::nullopt;
      const double v = it->get<double>();
      // Written as a negated range so that NaN, for which both comparisons are false, is rejected
      // too. What passes fits an int, and a fraction is cut off.
      if (!(v >= -2147483648.0 && v <= 2147483647.0)) return std::nullopt;
      return static_cast<std::int64_t>(v);
    };
    const Entity* e = nullptr;
    if (const auto id = number("entityId")) e = world->getEntity(static_cast<EntityId>(*id));
    const auto building = p.find("isBuilding");
    // Either source is enough to rule out a building: the flag in the payload or the component on
    // the entity.
    if ((building != p.end() && building->is_boolean() && building->get<bool>()) || (e && e->has<Building>())) return;
    const auto type = p.find("unitTypeId");
    const auto player = number("playerId");
    const auto gx = number("gridX");
    const auto gy = number("gridY");
    // The payload is used when all four values are present. If one is missing, everything is taken
    // from the entity; the two sources are not mixed.
    if (type != p.end() && type->is_string() && player && gx && gy) {
      refundDeath(static_cast<int>(*player), type->get<std::string>(), static_cast<int>(*gx), static_cast<int>(*gy));
    } else if (e) {
      refundDeath(*e);
    }
  });
}

void GoblinScrapSystem::destroy() {
  if (died_ && world) world->context().eventBus().off("entity-died", *died_);
  died_.reset();
}

int GoblinScrapSystem::refundDeath(const Entity& dead) {
  if (dead.has<Building>()) return 0;
  const auto* ut = dead.get<UnitType>();
  const auto* o = dead.get<Owner>();
  const auto* p = dead.get<Position>();
  if (!ut || !o || !p) return 0;
  return refundDeath(o->playerId, ut->unitTypeId, p->gridX, p->gridY);
}

// Pays back a share of the gold cost when a goblin unit dies on goblin corruption owned by its own
// player, and returns the amount, or 0 if nothing is due. The share is rounded down: 12.5 would
// pay 12.
int GoblinScrapSystem::refundDeath(int playerId, std::string_view unitTypeId, int gridX, int gridY) {
  const auto* def = rules::getUnitDef(unitTypeId);
  if (!def || def->race != "goblin" || def->cost.gold <= 0) return 0;
  if (layer_.styleAt(gridX, gridY) != CORRUPTION_STYLE_GOBLIN || layer_.ownerAt(gridX, gridY) != playerId) return 0;
  Player* player = getPlayerById(players_, playerId);
  if (!player) return 0;
  const int refund = static_cast<int>(std::floor(def->cost.gold * GOBLIN_SCRAP_REFUND_FRACTION));
  if (refund > 0) player->resources.gold += refund;
  return refund;
}

void GoblinScrapSystem::update(double) {
  if (!world) return;
  if (tick_++ % CORRUPTION_PASS_INTERVAL != 0) return;
  world->query<Building, Owner, Position, ProductionQueue>(scratch_);
  for (Entity* e : scratch_) {
    const auto* b = e->get<Building>();
    const auto* o = e->get<Owner>();
    if (!b->isComplete || corruptionStyleForRace(o->race) != CORRUPTION_STYLE_GOBLIN) continue;
    const auto* p = e->get<Position>();
    // The tile tested is the middle one: from x 10, a width of 3 gives 11 and a width of 4 gives
    // 12.
    const int cx = p->gridX + (b->width >> 1), cy = p->gridY + (b->height >> 1);
    if (layer_.styleAt(cx, cy) != CORRUPTION_STYLE_GOBLIN || layer_.ownerAt(cx, cy) != o->playerId) continue;
    auto* buff = e->get<Buff>();
    if (!buff) buff = &e->add<Buff>();
    BuffEntry entry;
    entry.id = "goblin_scrapyard";
    entry.stat = "productionSpeed";
    entry.modifier = GOBLIN_SCRAP_PRODUCTION_BONUS;
    entry.remainingTicks = 15;
    entry.isAura = false;
    bool refreshed = false;
    // An entry with the same id is overwritten, so the bonus is renewed and does not stack. Its 15
    // ticks have to outlast the pass interval, or it would lapse between renewals.
    for (auto& existing : buff->buffs) {
      if (existing.id == entry.id) {
        existing = entry;
        refreshed = true;
      }
    }
    if (!refreshed) buff->buffs.push_back(entry);
  }
}

// ------------------------------------------------------------------ ScrapSpawnSystem

bool ensureScrapSpawnerForBuilding(Entity& entity, std::string_view buildingTypeId) {
  // Called for each building on each pass, so an existing spawner must be kept; a new one would
  // lose its count, timer and live piles.
  if (entity.has<ScrapSpawner>()) return true;
  if (!startsWith(buildingTypeId, "goblin_")) return false;
  for (const auto n : SCRAP_NON_SEEDING)
    if (n == buildingTypeId) return false;
  const int* nodes = findKeyed(SCRAP_MAX_NODES_BY_BUILDING, buildingTypeId);
  auto& s = entity.add<ScrapSpawner>(nodes ? *nodes : SCRAP_MAX_NODES_DEFAULT, static_cast<double>(SCRAP_SPAWN_RADIUS),
                                     SCRAP_INITIAL_SPAWN_DELAY_TICKS);
  (void)s;
  return true;
}

// tileFree is an optional extra test for spawn tiles; when it is empty, no such test is made.
ScrapSpawnSystem::ScrapSpawnSystem(const CorruptionMap& layer, std::function<bool(int, int)> tileFree)
    : layer_(layer), tileFree_(std::move(tileFree)) {}

void ScrapSpawnSystem::update(double) {
  if (!world) return;
  if (tick_++ % CORRUPTION_PASS_INTERVAL != 0) return;

  // 1. Spawners for the buildings that need one.
  world->query<Building, Position>(scratch_);
  for (Entity* e : scratch_) ensureScrapSpawnerForBuilding(*e, buildingTypeOf(*e));

  // 2. Piles off their owner's goblin corruption go.
  world->query<ScrapNode, Position>(scratch_);
  // Piles are collected first and destroyed after the loop, so that no entity disappears while the
  // query result is still being read.
  doomed_.clear();
  for (const Entity* e : scratch_) {
    const auto* n = e->get<ScrapNode>();
    const auto* p = e->get<Position>();
    if (layer_.styleAt(p->gridX, p->gridY) != CORRUPTION_STYLE_GOBLIN || layer_.ownerAt(p->gridX, p->gridY) != n->ownerPlayerId) {
      doomed_.push_back(e->id());
    }
  }
  for (const EntityId id : doomed_) world->destroyEntity(id);

  // Tiles that already hold a pile.
  const auto cells = static_cast<std::size_t>(layer_.width()) * static_cast<std::size_t>(layer_.height());
  if (pile_.size() != cells) pile_.assign(cells, 0);
  // Clears just the tiles marked in the last pass. The query that follows is made anew, so piles
  // destroyed above no longer block their tiles.
  for (const int t : pileTiles_) pile_[static_cast<std::size_t>(t)] = 0;
  pileTiles_.clear();
  auto markPile = [this](int x, int y) {
    const int t = layer_.index(x, y);
    pile_[static_cast<std::size_t>(t)] = 1;
    pileTiles_.push_back(t);
  };
  world->query<ScrapNode, Position>(scratch_);
  for (const Entity* e : scratch_) {
    const auto* p = e->get<Position>();
    if (layer_.inBounds(p->gridX, p->gridY)) markPile(p->gridX, p->gridY);
  }

  // 3. Spawning.
  world->query<ScrapSpawner, Building, Position>(spawners_);
  for (Entity* e : spawners_) {
    const auto* b = e->get<Building>();
    if (!b->isComplete) continue;
    if (const auto* h = e->get<Health>(); h && h->current <= 0) continue;
    auto* s = e->get<ScrapSpawner>();
    // Piles that are gone must be dropped before the count is compared with maxNodes, or their
    // places would never be filled again.
    std::erase_if(s->aliveNodeIds, [this](EntityId id) { return world->getEntity(id) == nullptr; });
    // At the limit the timer stands still, so the remaining delay starts to run once a pile is
    // gone.
    if (static_cast<int>(s->aliveNodeIds.size()) >= s->maxNodes) continue;
    s->respawnTicks -= CORRUPTION_PASS_INTERVAL;
    if (s->respawnTicks > 0) continue;
    const auto* o = e->get<Owner>();
    const int ownerId = o ? o->playerId : -1;
    const auto* p = e->get<Position>();
    const int r = static_cast<int>(s->radius);
    candidates_.clear();
    // The search area is a rectangle with full corners, unlike the rounded reach of corruption. A
    // building at x 10 with width 3 and radius 2 looks at x 8 to 14, minus its own footprint.
    for (int y = p->gridY - r; y < p->gridY + b->height + r; ++y) {
      for (int x = p->gridX - r; x < p->gridX + b->width + r; ++x) {
        if (!layer_.inBounds(x, y)) continue;
        const bool inside = x >= p->gridX && x < p->gridX + b->width && y >= p->gridY && y < p->gridY + b->height;
        if (inside) continue;
        if (layer_.styleAt(x, y) != CORRUPTION_STYLE_GOBLIN || layer_.ownerAt(x, y) != ownerId) continue;
        if (pile_[static_cast<std::size_t>(layer_.index(x, y))]) continue;
        if (tileFree_ && !tileFree_(x, y)) continue;
        candidates_.push_back({x, y});
      }
    }
    if (candidates_.empty()) {
      // With no free tile the spawner tries again after the initial delay. spawnCount stays the
      // same, as no pile was made.
      s->respawnTicks = SCRAP_INITIAL_SPAWN_DELAY_TICKS;
      continue;
    }
    // The keyed hashes: "<name>:<spawner id>:<spawn count>".
    auto keyed = [this](std::string_view name, EntityId id, int count) {
      // The same spawner and count give the same hash, so spawning needs no random generator
      // state. The colons keep keys apart: spawner 1 with count 23 ends in 1:23, spawner 12 with
      // count 3 in 12:3.
      key_.assign(name);
      key_ += ':';
      key_ += std::to_string(id);
      key_ += ':';
      key_ += std::to_string(count);
      return fnv1a32(key_);
    };
    // The list is known to be non-empty here, so the modulo is valid. A hash of 17 with 5
    // candidates takes index 2, counted row by row.
    const GridPoint at = candidates_[keyed("scrappick", e->id(), s->spawnCount) % candidates_.size()];
    const int variant = static_cast<int>(keyed("scrapvar", e->id(), s->spawnCount) % 3);
    const std::uint32_t seed = keyed("scrapamt", e->id(), s->spawnCount);
    Entity& node = world->createEntity();
    node.add<Position>(at.x, at.y);
    node.add<ScrapNode>(variant, ownerId, SCRAP_NODE_MAX_HARVESTS, e->id(), std::nullopt, seed);
    // Marked at once so that a later spawner in this pass cannot choose the same tile.
    markPile(at.x, at.y);
    s->aliveNodeIds.push_back(node.id());
    ++s->spawnCount;
    // Both ends are included through the + 1: a range of 100 to 103 would take the hash modulo 4
    // and add 0 to 3. The count has already gone up, so the first pile is placed with count 0 and
    // the delay after it drawn with 1.
    s->respawnTicks = SCRAP_RESPAWN_MIN_TICKS +
                      static_cast<int>(keyed("scrapspawn", e->id(), s->spawnCount) %
                                       static_cast<std::uint32_t>(SCRAP_RESPAWN_MAX_TICKS - SCRAP_RESPAWN_MIN_TICKS + 1));
  }
}

}  // namespace korvath::sim
