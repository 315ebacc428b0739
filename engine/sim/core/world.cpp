/*
 * Owns the entities and systems of a match and runs the ticks. byId_ owns each live entity, while
 * all_ and one index per component type hold pointers in ascending id, so queries give a
 * repeatable order without sorting. Entities report component changes to the index, whose version
 * number tells cached lists when to rebuild. Destroyed entities move to a graveyard that update()
 * empties once all systems have run. The last part sums up how long each system took.
 */
#include "sim/core/world.h"

#include <algorithm>
#include <stdexcept>

#include "sim/core/match_context.h"
#include "sim/core/rounding.h"

namespace korvath::sim {
namespace {

bool idLess(const Entity* a, EntityId id) { return a->id() < id; }

// Rounds to two decimals: 1.234 becomes 123.4, then 123, then 1.23.
double round2(double x) { return detRound(100.0 * x) / 100.0; }

// Turns "MovementSystem#2" into "MovementSystem". A name with nothing, or anything but digits,
// after the last '#' is returned whole.
std::string_view stripInstanceSuffix(std::string_view name) {
  auto hash = name.rfind('#');
  if (hash == std::string_view::npos || hash + 1 == name.size()) return name;
  for (std::size_t i = hash + 1; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return name;
  return name.substr(0, hash);
}

}  // namespace

World::World() : World(currentContext()) {}
World::World(MatchContext& ctx) : ctx_(&ctx) {}

World::~World() {
  for (Entity* e : all_) e->world_ = nullptr;
}

// ------------------------------------------------------------------ entities

Entity& World::attach(EntityId id) {
  // The id must be free, which both callers check: emplace would keep the old entity, and all_
  // would get a pointer to one that nobody owns. The sorted insertion matters because an explicit
  // id may be lower than existing ones.
  auto owned = std::make_unique<Entity>(id);
  Entity* e = owned.get();
  e->world_ = this;
  byId_.emplace(id, std::move(owned));
  auto pos = std::lower_bound(all_.begin(), all_.end(), id, idLess);
  all_.insert(pos, e);
  return *e;
}

Entity& World::createEntity() {
  EntityId id = ctx_->takeEntityId();
  // A counter set below an id restored with an explicit id would collide: skip ahead.
  while (byId_.count(id) != 0) id = ctx_->takeEntityId();
  return attach(id);
}

Entity& World::createEntityWithId(EntityId id) {
  if (id < 1) throw std::invalid_argument("World.createEntityWithId: invalid entity id " + std::to_string(id));
  if (byId_.count(id) != 0)
    throw std::invalid_argument("World.createEntityWithId: duplicate entity id " + std::to_string(id));
  return attach(id);
}

void World::destroyEntity(EntityId id) {
  auto it = byId_.find(id);
  if (it == byId_.end()) return;
  Entity* e = it->second.get();
  // The entity has to leave every type index while it can still be found by id, or later queries
  // would return a destroyed entity.
  for (const auto& slot : e->components_) onComponentRemoved(*e, slot.type);
  auto pos = std::lower_bound(all_.begin(), all_.end(), id, idLess);
  if (pos != all_.end() && *pos == e) all_.erase(pos);
  e->world_ = nullptr;
  // Ownership moves to the graveyard before the map entry is erased, so pointers that systems took
  // earlier in the tick stay readable until the tick ends.
  graveyard_.push_back(std::move(it->second));
  byId_.erase(it);
}

Entity* World::getEntity(EntityId id) const {
  auto it = byId_.find(id);
  return it == byId_.end() ? nullptr : it->second.get();
}

void World::onComponentAdded(Entity& e, ComponentType type) {
  TypeIndex& ix = index_[static_cast<std::size_t>(type)];
  auto pos = std::lower_bound(ix.members.begin(), ix.members.end(), e.id(), idLess);
  // An entity already in the set changes nothing, not even the version, so cached lists are not
  // rebuilt for no reason.
  if (pos != ix.members.end() && *pos == &e) return;
  ix.members.insert(pos, &e);
  ++ix.version;
}

void World::onComponentRemoved(Entity& e, ComponentType type) {
  TypeIndex& ix = index_[static_cast<std::size_t>(type)];
  auto pos = std::lower_bound(ix.members.begin(), ix.members.end(), e.id(), idLess);
  if (pos == ix.members.end() || *pos != &e) return;
  ix.members.erase(pos);
  ++ix.version;
}

void World::clear() {
  // Systems, the tick count and the timings are left as they are; only entities and indexes go.
  for (Entity* e : all_) e->world_ = nullptr;
  // Entities destroyed earlier in this tick and the cleared ones stay readable until the tick ends.
  for (Entity* e : all_) graveyard_.push_back(std::move(byId_.find(e->id())->second));
  byId_.clear();
  all_.clear();
  for (auto& ix : index_) {
    ix.members.clear();
    ix.version = 0;
    ix.cache.clear();
    ix.cacheVersion = 0;
    ix.cacheFilled = false;
  }
}

// ------------------------------------------------------------------ queries

const World::TypeIndex* World::smallestOf(const ComponentType* types, std::size_t n) const {
  const TypeIndex* best = nullptr;
  for (std::size_t i = 0; i < n; ++i) {
    const TypeIndex& ix = index_[static_cast<std::size_t>(types[i])];
    // One type without members means that no entity can have them all. An empty list of types ends
    // in null as well, so such a query finds nothing rather than everything.
    if (ix.members.empty()) return nullptr;
    // Walking the smallest set saves work: with 500 members of one type and 3 of another, only 3
    // entities are checked.
    if (!best || ix.members.size() < best->members.size()) best = &ix;
  }
  return best;
}

void World::collect(std::vector<Entity*>& out, const ComponentType* types, std::size_t n) const {
  out.clear();
  const TypeIndex* ix = smallestOf(types, n);
  if (!ix) return;
  // The set is in ascending id, so the result is too: no sort needed.
  for (Entity* e : ix->members) {
    bool all = true;
    for (std::size_t i = 0; i < n && all; ++i) all = e->hasComponent(types[i]);
    if (all) out.push_back(e);
  }
}

bool World::resolveNames(std::initializer_list<std::string_view> names, std::vector<ComponentType>& types) const {
  types.clear();
  for (auto name : names) {
    auto t = findComponentType(name);
    // A single unknown name makes the whole query come back empty.
    if (!t) return false;
    types.push_back(*t);
  }
  return true;
}

std::vector<Entity*> World::getEntitiesWith(std::initializer_list<std::string_view> names) const {
  std::vector<Entity*> out;
  getEntitiesWithIntoSorted(out, names);
  return out;
}

void World::getEntitiesWithIntoSorted(std::vector<Entity*>& out, std::initializer_list<std::string_view> names) const {
  out.clear();
  // The scratch list is a member, reused to avoid an allocation per query, and each call
  // overwrites it.
  if (!resolveNames(names, scratchTypes_)) return;
  collect(out, scratchTypes_.data(), scratchTypes_.size());
}

void World::getEntitiesWithIntoUnsortedRenderOnly(std::vector<Entity*>& out,
                                                  std::initializer_list<std::string_view> names) const {
  // The result is sorted here too, whatever the name says.
  getEntitiesWithIntoSorted(out, names);
}

std::vector<Entity*> World::getEntitiesWith(std::initializer_list<ComponentType> types) const {
  std::vector<Entity*> out;
  collect(out, types.begin(), types.size());
  return out;
}

void World::getEntitiesWithIntoSorted(std::vector<Entity*>& out, std::initializer_list<ComponentType> types) const {
  collect(out, types.begin(), types.size());
}

const std::vector<Entity*>& World::getEntitiesWithCached(ComponentType type) const {
  const TypeIndex& ix = index_[static_cast<std::size_t>(type)];
  // Copies the members only when the set has changed since the last copy. The caller gets a
  // reference to this cache, so its list stays put while components come and go, until the next
  // call for the same type rebuilds it.
  if (!ix.cacheFilled || ix.cacheVersion != ix.version) {
    ix.cache.assign(ix.members.begin(), ix.members.end());
    ix.cacheVersion = ix.version;
    ix.cacheFilled = true;
  }
  return ix.cache;
}

const std::vector<Entity*>& World::getEntitiesWithCached(std::string_view name) const {
  // An unknown name needs something lasting to refer to, hence the static empty list.
  static const std::vector<Entity*> none;
  auto t = findComponentType(name);
  return t ? getEntitiesWithCached(*t) : none;
}

std::uint64_t World::getComponentIndexVersion(ComponentType type) const {
  return index_[static_cast<std::size_t>(type)].version;
}

std::uint64_t World::getComponentIndexVersion(std::string_view name) const {
  auto t = findComponentType(name);
  return t ? getComponentIndexVersion(*t) : 0;
}

// ------------------------------------------------------------------ systems and ticks

System& World::addSystem(std::unique_ptr<System> system, double priority) {
  System& s = *system;
  s.world = this;
  s.priority = priority;
  std::string base(s.className().empty() ? std::string_view("System") : s.className());
  std::string name = base;
  // The first system of a class keeps the plain name; the next ones get "#2", "#3" and so on, so
  // each has its own timing row.
  for (int n = 2; usedTimingNames_.contains(name); ++n) name = base + "#" + std::to_string(n);
  usedTimingNames_.insert(name);
  s.timingName = name;
  systems_.push_back(std::move(system));
  // The sort is stable, so systems of equal priority run in the order they were added.
  std::stable_sort(systems_.begin(), systems_.end(),
                   [](const auto& a, const auto& b) { return a->priority < b->priority; });
  // Runs last, when the world pointer, priority and timing name are set and the system is in the
  // list.
  s.init();
  return s;
}

void World::update(double dt) {
  // A system added during the tick first runs on the next one.
  tickOrder_.clear();
  for (auto& s : systems_) tickOrder_.push_back(s.get());
  // Decided once per tick, so a system that switches timing on or off takes effect from the next
  // one.
  const bool timing = timingEnabled_ && clock_;
  const double passStart = timing ? clock_() : 0;
  for (System* s : tickOrder_) {
    if (!timing) {
      s->update(dt);
      continue;
    }
    const double t0 = clock_();
    s->update(dt);
    const double ms = clock_() - t0;
    timings_[s->timingName] += ms;
    double& mx = timingMaxTick_[s->timingName];
    if (ms > mx) mx = ms;
  }
  if (timing) {
    ++timingTicks_;
    // Measured around the whole loop, so it also holds the time between systems, which windowFor
    // reports as the residual.
    timingTotalMs_ += clock_() - passStart;
  }
  ++tickCount_;
  // Frees the entities destroyed during this tick. A pointer to one of them must not be kept
  // beyond this point.
  graveyard_.clear();
}

// ------------------------------------------------------------------ timing reports

std::vector<SystemTimingRow> World::currentRows() const {
  std::vector<SystemTimingRow> rows;
  for (const auto& [name, ms] : timings_) rows.push_back({name, round2(ms), round2(timingMaxTick_.get(name, 0))});
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.ms > b.ms; });
  return rows;
}

SystemTimingWindow World::windowFor(const std::vector<SystemTimingRow>& rows) const {
  SystemTimingWindow w;
  w.enabled = timingEnabled_;
  w.ticks = timingTicks_;
  w.totalMs = round2(timingTotalMs_);
  double sum = 0;
  for (const auto& r : rows) sum += r.ms;
  w.sumMs = round2(sum);
  w.residualMs = round2(timingTotalMs_ - sum);
  // More than half of the systems must have a name of at most three characters: 3 of 5 is enough,
  // 2 of 4 is not.
  std::size_t shortNames = 0;
  for (const auto& s : systems_)
    if (stripInstanceSuffix(s->timingName).size() <= 3) ++shortNames;
  w.namesLikelyMangled = !systems_.empty() && shortNames * 2 > systems_.size();
  return w;
}

SystemTimingWindow World::getSystemTimingWindow() const {
  // Just after a drain there are no timed ticks yet, so the drained window is shown instead of an
  // empty one.
  if (timingEnabled_ && timingTicks_ == 0 && hasDrained_) return drainedWindow_;
  return windowFor(currentRows());
}

std::vector<SystemTimingRow> World::peekSystemTimings() const {
  auto rows = currentRows();
  if (rows.empty() && timingEnabled_ && hasDrained_) return drainedRows_;
  return rows;
}

std::vector<SystemTimingClassRow> World::peekSystemTimingsByClass() const {
  return aggregateByClass(peekSystemTimings());
}

std::vector<SystemTimingRow> World::getAndResetSystemTimings() {
  auto rows = currentRows();
  // Draining twice in a row keeps the last window that had rows. It must be saved before the
  // counters below are cleared, because windowFor reads them.
  if (!rows.empty()) {
    drainedWindow_ = windowFor(rows);
    drainedRows_ = rows;
    hasDrained_ = true;
  }
  timings_.clear();
  timingMaxTick_.clear();
  timingTicks_ = 0;
  timingTotalMs_ = 0;
  return rows;
}

std::vector<SystemTimingClassRow> World::aggregateByClass(const std::vector<SystemTimingRow>& rows) {
  std::vector<SystemTimingClassRow> out;
  for (const auto& r : rows) {
    // Rows of one class are merged: "A" with 2 ms and "A#2" with 3 ms give 2 instances, 5 ms in
    // total and 3 ms for the slowest instance.
    std::string cls(stripInstanceSuffix(r.name));
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& c) { return c.className == cls; });
    if (it == out.end()) {
      out.push_back({cls, 0, 0, 0, 0});
      // push_back may move the storage, so the iterator is taken again.
      it = out.end() - 1;
    }
    ++it->instances;
    it->totalMs += r.ms;
    it->maxInstanceMs = std::max(it->maxInstanceMs, r.ms);
    it->maxTickMs = std::max(it->maxTickMs, r.maxTickMs);
  }
  for (auto& c : out) c.totalMs = round2(c.totalMs);
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.totalMs > b.totalMs; });
  return out;
}

}  // namespace korvath::sim
