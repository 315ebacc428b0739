// World: the entities of one match, their component index and the systems that run each tick.
//
// Promises, on which lockstep and saves rest:
// - every query that feeds the simulation returns entities in ascending id;
// - the per-name index changes its version only when an id enters or leaves the name's set,
//   and cached queries are refilled only after such a change;
// - a destroyed entity leaves the index at once but stays readable (components included) until
//   the end of the current tick, so systems later in the tick can still read it;
// - systems run in ascending priority; equal priorities keep the order they were added in.
//
// Storage: each component type keeps its carriers in a vector sorted by id, so a query walks the
// smallest named set in order, tests the other names on the entity's bit mask and never sorts or
// allocates once the caller's list has grown.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sim/core/entity.h"
#include "sim/core/match_context.h"
#include "sim/core/ordered_containers.h"
#include "sim/core/system.h"

namespace korvath::sim {

struct SystemTimingRow {
  std::string name;
  double ms = 0;
  double maxTickMs = 0;
};

struct SystemTimingWindow {
  bool enabled = false;
  std::int64_t ticks = 0;
  double totalMs = 0;
  double sumMs = 0;
  double residualMs = 0;
  bool namesLikelyMangled = false;
};

struct SystemTimingClassRow {
  std::string className;
  int instances = 0;
  double totalMs = 0;
  double maxInstanceMs = 0;
  double maxTickMs = 0;
};

class World {
 public:
  // A world whose ids come from `ctx`'s counter (the current context by default).
  World();
  explicit World(MatchContext& ctx);
  ~World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  MatchContext& context() const { return *ctx_; }

  // ------------------------------------------------------------ entities
  // Takes the counter's id; ids already taken by explicit creation are skipped.
  Entity& createEntity();
  // Throws std::invalid_argument "World.createEntityWithId: duplicate entity id N" when the id
  // is in use, and "World.createEntityWithId: invalid entity id N" for ids below 1. Leaves the
  // counter unchanged.
  Entity& createEntityWithId(EntityId id);
  // Unknown ids do nothing.
  void destroyEntity(EntityId id);
  Entity* getEntity(EntityId id) const;
  // Ascending id (a copy: safe to keep while entities come and go).
  std::vector<Entity*> getAllEntities() const { return all_; }
  // The world's own list; for presentation reads that must not allocate.
  const std::vector<Entity*>& getAllEntitiesUnsorted() const { return all_; }
  std::size_t entityCount() const { return all_.size(); }

  // ------------------------------------------------------------ queries
  // Entities carrying every named component, ascending id. No names, or a name that no entity
  // carries (or that is not a component name at all), gives an empty list.
  std::vector<Entity*> getEntitiesWith(std::initializer_list<std::string_view> names) const;
  void getEntitiesWithIntoSorted(std::vector<Entity*>& out, std::initializer_list<std::string_view> names) const;
  // Presentation only: same members, no promise about their order.
  void getEntitiesWithIntoUnsortedRenderOnly(std::vector<Entity*>& out,
                                             std::initializer_list<std::string_view> names) const;
  // Typed forms of the same queries.
  std::vector<Entity*> getEntitiesWith(std::initializer_list<ComponentType> types) const;
  void getEntitiesWithIntoSorted(std::vector<Entity*>& out, std::initializer_list<ComponentType> types) const;
  template <class... T>
  void query(std::vector<Entity*>& out) const {
    getEntitiesWithIntoSorted(out, {T::TYPE...});
  }

  // The carriers of one name, ascending id. The list belongs to the world and is refilled (in
  // place) only by a later call after the name's set changed: do not keep it across changes.
  const std::vector<Entity*>& getEntitiesWithCached(std::string_view name) const;
  const std::vector<Entity*>& getEntitiesWithCached(ComponentType type) const;
  template <class T>
  const std::vector<Entity*>& cached() const {
    return getEntitiesWithCached(T::TYPE);
  }
  // 0 for names never indexed (and for names outside the catalogue).
  std::uint64_t getComponentIndexVersion(std::string_view name) const;
  std::uint64_t getComponentIndexVersion(ComponentType type) const;

  // ------------------------------------------------------------ systems and ticks
  System& addSystem(std::unique_ptr<System> system, double priority = 0);
  template <class S, class... Args>
  S& emplaceSystem(double priority, Args&&... args) {
    return static_cast<S&>(addSystem(std::make_unique<S>(std::forward<Args>(args)...), priority));
  }
  const std::vector<std::unique_ptr<System>>& systems() const { return systems_; }
  void update(double dt);
  // Ticks run by update() since the world was built.
  std::int64_t tickCount() const { return tickCount_; }
  // Empties entities, index, versions and caches; systems stay, destroy() is not called.
  void clear();

  // ------------------------------------------------------------ timing diagnostics
  // The host supplies the millisecond clock; without one every figure stays 0.
  void setTimingClock(std::function<double()> clock) { clock_ = std::move(clock); }
  void enableSystemTiming(bool on) { timingEnabled_ = on; }
  bool isSystemTimingEnabled() const { return timingEnabled_; }
  SystemTimingWindow getSystemTimingWindow() const;
  std::vector<SystemTimingRow> peekSystemTimings() const;
  std::vector<SystemTimingClassRow> peekSystemTimingsByClass() const;
  std::vector<SystemTimingRow> getAndResetSystemTimings();
  static std::vector<SystemTimingClassRow> aggregateByClass(const std::vector<SystemTimingRow>& rows);

  // Entity hooks (called by Entity while attached).
  void onComponentAdded(Entity& e, ComponentType type);
  void onComponentRemoved(Entity& e, ComponentType type);

 private:
  struct TypeIndex {
    std::vector<Entity*> members;  // ascending id
    std::uint64_t version = 0;
    mutable std::vector<Entity*> cache;
    mutable std::uint64_t cacheVersion = 0;
    mutable bool cacheFilled = false;
  };
  Entity& attach(EntityId id);
  const TypeIndex* smallestOf(const ComponentType* types, std::size_t n) const;
  void collect(std::vector<Entity*>& out, const ComponentType* types, std::size_t n) const;
  bool resolveNames(std::initializer_list<std::string_view> names, std::vector<ComponentType>& types) const;
  std::vector<SystemTimingRow> currentRows() const;
  SystemTimingWindow windowFor(const std::vector<SystemTimingRow>& rows) const;

  MatchContext* ctx_;
  std::unordered_map<EntityId, std::unique_ptr<Entity>> byId_;  // lookup only, never walked
  std::vector<Entity*> all_;                                    // ascending id
  std::array<TypeIndex, COMPONENT_TYPE_COUNT> index_;
  std::vector<std::unique_ptr<Entity>> graveyard_;  // destroyed this tick
  mutable std::vector<ComponentType> scratchTypes_;

  std::vector<std::unique_ptr<System>> systems_;
  std::vector<System*> tickOrder_;
  OrderedSet<std::string> usedTimingNames_;
  std::int64_t tickCount_ = 0;

  std::function<double()> clock_;
  bool timingEnabled_ = false;
  OrderedMap<std::string, double> timings_;
  OrderedMap<std::string, double> timingMaxTick_;
  std::int64_t timingTicks_ = 0;
  double timingTotalMs_ = 0;
  std::vector<SystemTimingRow> drainedRows_;
  SystemTimingWindow drainedWindow_;
  bool hasDrained_ = false;
};

}  // namespace korvath::sim
