/*
 * Feeds the whole simulation state, byte by byte, into one running 32-bit value. worldStateHash
 * writes the match counters, then the players through digestPlayer, then the entities, whose
 * component fields go through the recursive Digest::value. Every byte is mixed into the result of
 * those before it, so the order of the calls is part of the format: moving, adding or dropping one
 * changes the hashes.
 */
#include "sim/core/state_hash.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "sim/core/component_fields.h"

namespace korvath::sim {
namespace {

constexpr std::uint32_t TAG_STATE = 0x53544154u;
constexpr std::uint32_t TAG_PLAYERS = 0x504c4159u;
constexpr std::uint32_t TAG_ENTITIES = 0x454e5453u;

struct Digest {
  // The starting value and the multiplier below are the standard 32-bit FNV-1a constants. The
  // product wraps modulo 2^32, which unsigned arithmetic guarantees.
  std::uint32_t h = 0x811c9dc5u;
  void byte(std::uint8_t b) {
    h ^= b;
    h *= 0x01000193u;
  }
  void u32(std::uint32_t v) {
    // Shifting takes the low byte first whatever the machine's byte order: 0x01020304 is fed as
    // 04, 03, 02, 01.
    for (int i = 0; i < 4; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) byte(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void i64(std::int64_t v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    u64(bits);
  }
  // Digests the bits and not the numeric value, so a change in the last bit shows, and 0.0 and
  // -0.0 differ.
  void f64(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    u64(bits);
  }
  void text(std::string_view s) {
    // The length comes first so that neighbouring texts cannot run together: "ab", "c" and "a",
    // "bc" give different bytes.
    u32(static_cast<std::uint32_t>(s.size()));
    for (char c : s) byte(static_cast<std::uint8_t>(c));
  }
  // False is 2 and not 0, which keeps it apart from the null byte in value().
  void flag(bool b) { byte(b ? 1 : 2); }
  void optInt(const std::optional<int>& v) {
    flag(v.has_value());
    if (v) i64(*v);
  }
  void resources(const ResourceCost& r) {
    f64(r.gold);
    f64(r.lumber);
    f64(r.stone);
    f64(r.oil);
  }
  void value(const FieldValue& v) {
    switch (v.type()) {
      case FieldValue::value_t::null:
        byte(0);
        break;
      case FieldValue::value_t::boolean:
        flag(v.get<bool>());
        break;
      case FieldValue::value_t::number_integer:
        // Signed and unsigned integers both feed eight bytes, so a non-negative number hashes
        // alike whichever of the two kinds it is stored as.
        i64(v.get<std::int64_t>());
        break;
      case FieldValue::value_t::number_unsigned:
        u64(v.get<std::uint64_t>());
        break;
      case FieldValue::value_t::number_float:
        f64(v.get<double>());
        break;
      case FieldValue::value_t::string:
        text(v.get_ref<const std::string&>());
        break;
      case FieldValue::value_t::array:
        u32(static_cast<std::uint32_t>(v.size()));
        for (const FieldValue& e : v) value(e);
        break;
      case FieldValue::value_t::object:
        u32(static_cast<std::uint32_t>(v.size()));
        for (auto it = v.begin(); it != v.end(); ++it) {
          text(it.key());
          value(it.value());
        }
        break;
      default:
        byte(0xff);
        break;
    }
  }
};

void digestPlayer(Digest& d, const Player& p) {
  d.i64(p.id);
  d.text(p.race);
  d.i64(p.teamId);
  d.flag(p.isAlive);
  d.optInt(p.controlledBy);
  d.resources(p.resources);
  d.resources(p.totalGathered);
  d.i64(p.population);
  d.i64(p.maxPopulation);
  d.flag(p.isAI);
  d.u32(static_cast<std::uint32_t>(p.upgrades.size()));
  for (const std::string& u : p.upgrades) d.text(u);
  d.f64(p.gatherMultiplier);
  d.f64(p.buildSpeedMultiplier);
  d.f64(p.arcane);
  d.optInt(p.warpTargetBuildingId);
  d.f64(p.buildingLumberDiscount);
  d.flag(p.buildableRegions.has_value());
  if (p.buildableRegions) {
    d.u32(static_cast<std::uint32_t>(p.buildableRegions->size()));
    for (const TileRect& r : *p.buildableRegions) {
      d.i64(r.x);
      d.i64(r.y);
      d.i64(r.w);
      d.i64(r.h);
    }
  }
  d.u32(static_cast<std::uint32_t>(p.tradeRates.size()));
  for (const auto& [resource, rate] : p.tradeRates) {
    d.text(resource);
    d.f64(rate.buyPrice);
    d.f64(rate.sellPrice);
  }
}

}  // namespace

std::uint32_t worldStateHash(const World& world, const std::vector<Player>& players) {
  Digest d;
  d.u32(TAG_STATE);
  d.i64(world.tickCount());
  d.i64(world.context().gameRandom.getState());

  d.u32(TAG_PLAYERS);
  std::vector<const Player*> byId;
  byId.reserve(players.size());
  for (const Player& p : players) byId.push_back(&p);
  // Sorts pointers and leaves the caller's list alone, so the order in which the players are
  // passed in does not matter as long as their ids differ.
  std::stable_sort(byId.begin(), byId.end(), [](const Player* a, const Player* b) { return a->id < b->id; });
  d.u32(static_cast<std::uint32_t>(byId.size()));
  for (const Player* p : byId) digestPlayer(d, *p);

  d.u32(TAG_ENTITIES);
  const std::vector<Entity*> entities = world.getAllEntities();
  for (const Entity* e : entities) {
    d.i64(e->id());
    d.u32(static_cast<std::uint32_t>(e->getAllComponents().size()));
    // Goes through the types in catalogue order rather than the order in which the components were
    // added, so two entities with the same records hash alike however they were built.
    for (std::size_t t = 0; t < COMPONENT_TYPE_COUNT; ++t) {
      const auto type = static_cast<ComponentType>(t);
      const Component* record = e->getComponent(type);
      if (!record) continue;
      d.u32(static_cast<std::uint32_t>(t));
      for (const ComponentField& f : componentFields(type))
        if (f.simulated) d.value(f.read(*record));
    }
  }
  d.i64(static_cast<std::int64_t>(entities.size()));
  return d.h;
}

}  // namespace korvath::sim
