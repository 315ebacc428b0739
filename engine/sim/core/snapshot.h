// Render snapshot: the one boundary between the simulation and everything that presents it.
//
// After every tick the world is encoded into a bundle of sixteen float32 buffers with a fixed
// layout (the core table of one row per positioned entity, then fifteen side tables). The layout
// constants come from shared/snapshot_layout.json, from which the client's TypeScript view is
// generated too, so writer and readers never disagree.
//
// Promises:
// - a bundle is allocated once and overwritten in place; encoding and interpolation allocate
//   nothing after the first call (the string table only grows when a new id string appears);
// - rows ascend by entity id, in the core and in every side table;
// - every integer (id, count, hash, bit mask) is an exact float value: hashes stay below 2^23;
// - overflow never fails: rows beyond a table's cap are dropped and a warning is printed once
//   per table per program run.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shared/snapshot_layout.h"
#include "sim/core/entity_id.h"

namespace korvath::sim {

class World;
class Entity;

// ------------------------------------------------------------------ layout

using SideTableCaps = std::array<int, SIDE_TABLE_COUNT>;

// DEFAULT_SIDE_TABLE_CAPS in table order.
SideTableCaps defaultSideTableCaps();

// 16 + 27 × n (n negative counts as 0).
constexpr std::size_t snapshotFloatLength(int n) {
  return static_cast<std::size_t>(SNAPSHOT_HEADER_FLOATS) +
         static_cast<std::size_t>(SNAPSHOT_CORE_STRIDE) * static_cast<std::size_t>(n < 0 ? 0 : n);
}

// Floats of side table `table` for `rows` rows (the last three keep their count in element 0).
std::size_t sideTableFloatLength(int table, int rows);
// Where row 0 of a side table starts (0, or 1 for routes, summons and tunnels).
int sideTableRowBase(int table);

struct SnapshotBundle {
  // Buffer 0 is the core table; buffer 1 + t is side table t.
  std::array<std::vector<float>, SNAPSHOT_BUFFER_COUNT> buffers;
  int maxEntities = 0;
  SideTableCaps caps{};

  std::vector<float>& core() { return buffers[0]; }
  const std::vector<float>& core() const { return buffers[0]; }
  std::vector<float>& side(int table) { return buffers[static_cast<std::size_t>(table) + 1]; }
  const std::vector<float>& side(int table) const { return buffers[static_cast<std::size_t>(table) + 1]; }
};

// A zeroed bundle with the lengths of the layout. Negative sizes count as 0.
SnapshotBundle allocateBundle(int maxEntities = DEFAULT_MAX_ENTITIES, const SideTableCaps& caps = defaultSideTableCaps());

// ------------------------------------------------------------------ string table

// FNV-1a over the UTF-16 code units of `text` (read as UTF-8; malformed bytes count as U+FFFD),
// 32-bit, masked to its low 23 bits. The empty string hashes to 0.
std::uint32_t snapshotStringHash(std::string_view text);

// Hash ↔ string for the ids the encoder meets. A hash taken by another string probes value + 1
// (masked) until a free or matching slot appears. 0 means "none" and is never stored.
class StringTable {
 public:
  // The string's hash, entering it on first sight.
  int intern(std::string_view text);
  // The hash the string has in this table, or 0 when it was never entered.
  int find(std::string_view text) const;
  // The string of a hash; null for 0 and for hashes not in the table.
  const std::string* lookup(int hash) const;
  std::size_t size() const { return order_.size(); }
  // Entries in the order they were entered: (hash, string).
  const std::vector<std::pair<int, std::string>>& entries() const { return order_; }

 private:
  // Strings met before answer from a small cache without hashing; a slot is filled once and
  // never replaced, so a steady state allocates nothing.
  struct CacheSlot {
    std::string text;
    int hash = 0;
  };
  static std::size_t cacheSlot(std::string_view text);

  std::unordered_map<int, std::size_t> byHash_;  // lookup only, never walked
  std::vector<std::pair<int, std::string>> order_;
  std::array<CacheSlot, 256> cache_;
};

inline StringTable createStringTable() { return StringTable(); }

// ------------------------------------------------------------------ views

// A read view over a bundle's buffers (no copy). Valid until the buffers are re-encoded.
struct SnapshotView {
  std::array<const float*, SNAPSHOT_BUFFER_COUNT> buffers{};
  std::array<std::size_t, SNAPSHOT_BUFFER_COUNT> lengths{};
  const StringTable* strings = nullptr;

  bool valid() const { return buffers[0] != nullptr && lengths[0] >= static_cast<std::size_t>(SNAPSHOT_HEADER_FLOATS); }
  double schemaVersion() const { return header(HDR_SCHEMA_VERSION); }
  std::int64_t tickNumber() const { return static_cast<std::int64_t>(header(HDR_TICK)); }
  // Rows written, never more than the rows the core buffer holds.
  int entityCount() const;
  int capacity() const;
  // Rows in side table t (header fields for the first twelve, element 0 for the last three).
  int sideCount(int table) const;
  const float* row(int i) const { return buffers[0] + SNAPSHOT_HEADER_FLOATS + SNAPSHOT_CORE_STRIDE * i; }
  // Linear search; -1 when absent.
  int findById(EntityId id) const;
  // Float offset of the entity's row in side table t, or -1.
  int sideRow(int table, EntityId id) const;

 private:
  double header(int i) const { return valid() ? buffers[0][i] : 0; }
};

SnapshotView decodeSnapshotBundle(const SnapshotBundle& bundle, const StringTable& strings);
// A view over a bare core buffer with empty side tables.
SnapshotView decodeSnapshot(const std::vector<float>& core, const StringTable& strings);

// ------------------------------------------------------------------ encoding

// Attack swing of a combat record: progress in [0, 1] and whether the unit is in its attack pose.
double attackSwingProgress(double cooldownTimer, double attackSpeed, double bonus = 0);
bool isInAttackPose(double cooldownTimer, double attackSpeed, double bonus = 0);

struct BuffMasks {
  int aura = 0;
  int debuff = 0;
};
// The aura-buff and debuff category masks of an entity's active buffs.
BuffMasks computeBuffMasks(const Entity& e);

// The obelisk aspect code of an entity: major index 1-6 in bits 0-2, bit 3 major curse, minor
// index in bits 4-6, bit 7 minor curse, bit 8 re-attuning; 0 without a major aspect.
int encodeAspectCode(const Entity& e);

// Fills the bundle in place from the world's positioned entities (ascending id) and returns the
// number of core rows written.
int encodeSnapshot(const World& world, SnapshotBundle& bundle, std::int64_t tickNumber, StringTable& strings);

// The overflow warning: "[Snapshot] <table> table hit its cap of <cap>[ (needed <n>)] at tick <t> — …".
std::string snapshotCapWarning(std::string_view table, int cap, int needed, std::int64_t tick);
// Where warnings go (standard error by default); an empty function restores the default.
void setSnapshotWarningSink(std::function<void(const std::string&)> sink);
// Forgets which tables have warned (tests; a new program run starts clean anyway).
void resetSnapshotCapWarnings();

// ------------------------------------------------------------------ interpolation

// Writes into `out` (a core buffer at least as long as curr's) the rows of `curr` with position,
// rotation, hp and mana blended from `prev` by alpha (clamped to [0, 1]); entities new in `curr`
// and jumps over 256 pixels take the current values. Rows of both views must ascend by id (the
// encoder writes them so). Side tables are those of `curr`. Allocates nothing.
SnapshotView lerpSnapshot(const SnapshotView& prev, const SnapshotView& curr, double alpha, std::vector<float>& out);

// ------------------------------------------------------------------ the match's own snapshots

// The main-thread pair of snapshots a match keeps: its bundle, string table and two scratch
// cores. encodeAfterUpdate() runs after every simulation update; renderView() builds the view a
// frame draws from.
class MatchSnapshots {
 public:
  explicit MatchSnapshots(int maxEntities = DEFAULT_MAX_ENTITIES, const SideTableCaps& caps = defaultSideTableCaps());

  // Keeps the previous core, then encodes the world with the next encoding number (from 1).
  void encodeAfterUpdate(const World& world);
  // Playing with a current snapshot: the interpolated view (or the current one alone before a
  // second encoding). Otherwise a fresh encoding without interpolation.
  SnapshotView renderView(const World& world, double alpha, bool playing);

  const SnapshotBundle& bundle() const { return bundle_; }
  const StringTable& strings() const { return strings_; }
  std::int64_t encodings() const { return encodings_; }

 private:
  SnapshotBundle bundle_;
  StringTable strings_;
  std::vector<float> previous_;
  std::vector<float> blended_;
  bool hasPrevious_ = false;
  std::int64_t encodings_ = 0;
};

}  // namespace korvath::sim
