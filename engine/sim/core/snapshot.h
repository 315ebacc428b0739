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
#include <cstring>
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
  // The string's hash, entering it on first sight. A string met before is found inline.
  int intern(std::string_view text) {
    if (text.empty()) return 0;
    const TextKey key = keyOf(text);
    if (!known_.empty()) {
      const std::size_t mask = known_.size() - 1;
      for (std::size_t i = slotOf(key, mask); known_[i].hash != 0; i = (i + 1) & mask) {
        const KnownSlot& slot = known_[i];
        if (slot.key == key && (key.size <= KEY_BYTES || order_[slot.entry].second == text)) return slot.hash;
      }
    }
    return enter(key, text);
  }
  // The hash the string has in this table, or 0 when it was never entered.
  int find(std::string_view text) const;
  // The string of a hash; null for 0 and for hashes not in the table.
  const std::string* lookup(int hash) const;
  std::size_t size() const { return order_.size(); }
  // Entries in the order they were entered: (hash, string).
  const std::vector<std::pair<int, std::string>>& entries() const { return order_; }

 private:
  // Every entered string is also indexed by a key of its bytes, so a string met before (a unit,
  // building or race id, seen once per entity and tick) answers with a few integer compares and
  // no hashing: the key holds the length and up to three 8-byte words that, for strings of at
  // most 24 bytes, cover every byte (longer ones compare their text as well). A changed id is a
  // different key, so nothing has to be invalidated; the index grows only when a new string is
  // entered.
  static constexpr std::uint32_t KEY_BYTES = 24;
  struct TextKey {
    std::uint64_t w0 = 0, w1 = 0, w2 = 0;
    std::uint32_t size = 0;
    bool operator==(const TextKey&) const = default;
  };
  struct KnownSlot {
    TextKey key;
    int hash = 0;  // 0: empty slot
    std::uint32_t entry = 0;
  };
  static std::uint64_t load8(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static std::uint64_t load4(const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  // Overlapping loads: for a given length every one of the first 24 bytes lands in a fixed place
  // of the words, so equal keys mean equal strings up to that length.
  static TextKey keyOf(std::string_view text) {
    TextKey k;
    const char* p = text.data();
    const std::size_t n = text.size();
    k.size = static_cast<std::uint32_t>(n);
    if (n >= 8) {
      k.w0 = load8(p);
      k.w1 = load8(p + n - 8);
      if (n > 16) k.w2 = load8(p + 8);
    } else if (n >= 4) {
      k.w0 = load4(p) | (load4(p + n - 4) << 32);
    } else if (n > 0) {
      k.w0 = static_cast<std::uint64_t>(static_cast<unsigned char>(p[0])) |
             (static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8) |
             (static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16);
    }
    return k;
  }
  static std::size_t slotOf(const TextKey& key, std::size_t mask) {
    std::uint64_t h = key.w0 * 0x9E3779B97F4A7C15ull;
    h ^= (key.w1 + key.size) * 0xC2B2AE3D27D4EB4Full;
    h ^= key.w2 * 0x165667B19E3779F9ull;
    h ^= h >> 29;
    return static_cast<std::size_t>(h) & mask;
  }
  // Enters a string not met before.
  int enter(const TextKey& key, std::string_view text);
  void indexKnown(const TextKey& key, int hash, std::uint32_t entry);

  std::unordered_map<int, std::size_t> byHash_;  // lookup only, never walked
  std::vector<std::pair<int, std::string>> order_;
  std::vector<KnownSlot> known_;  // open addressing, a power of two, at most half full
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
// rotation, hp and mana blended from `prev` by alpha (clamped to [0, 1], NaN counting as 1); entities new in `curr`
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
