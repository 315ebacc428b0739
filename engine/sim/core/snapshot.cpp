/*
 * Flattens the positioned entities of a world into float buffers and reads them back for drawing.
 * Encoding gives each entity a core row, adds a side-table row for each matching component, and
 * notes in a mask which side rows were written. Strings travel as hash numbers that the shared
 * StringTable resolves. A SnapshotView borrows the buffers and bounds their counts by the buffer
 * lengths. MatchSnapshots keeps the last two core buffers and blends them through lerpSnapshot,
 * which pairs rows by id and so needs them in ascending id order.
 */
#include "sim/core/snapshot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "sim/core/components.h"
#include "sim/core/constants.h"
#include "sim/core/det_math.h"
#include "sim/core/world.h"

namespace korvath::sim {

namespace {

constexpr int FIRST_COUNTED_TABLE = SIDE_TABLES_IN_HEADER;  // routes, summons, tunnels count in element 0

// ------------------------------------------------------------------ warnings

std::function<void(const std::string&)>& warningSink() {
  static std::function<void(const std::string&)> sink;
  return sink;
}
// Slot 0 belongs to the core table and slot t + 1 to side table t.
std::array<bool, SIDE_TABLE_COUNT + 1>& warnedTables() {
  static std::array<bool, SIDE_TABLE_COUNT + 1> warned{};
  return warned;
}
// The flags are shared by the whole process, so a table that fills in one match stays quiet in
// later ones until resetSnapshotCapWarnings is called.
void warnOnce(int slot, std::string_view table, int cap, int needed, std::int64_t tick) {
  auto& warned = warnedTables();
  if (warned[static_cast<std::size_t>(slot)]) return;
  warned[static_cast<std::size_t>(slot)] = true;
  const std::string text = snapshotCapWarning(table, cap, needed, tick);
  if (warningSink()) {
    warningSink()(text);
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

// ------------------------------------------------------------------ small readers

float f(double v) { return static_cast<float>(v); }
// A float holds whole numbers exactly only up to 16777216, so ids, ticks and bit masks written
// through here must stay within 24 significant bits.
float fi(std::int64_t v) { return static_cast<float>(v); }

// An unknown key gives 0, so readers cannot tell it from a key whose code is 0.
int codeOf(const auto& table, std::string_view key) {
  const auto* v = findKeyed(table, key);
  return v ? *v : 0;
}

// A code is the position in DAMAGE_TYPE_ORDER plus one, so reordering that array changes the
// meaning of encoded data.
int damageTypeCode(std::string_view type) {
  for (std::size_t i = 0; i < DAMAGE_TYPE_ORDER.size(); ++i)
    if (DAMAGE_TYPE_ORDER[i] == type) return static_cast<int>(i) + 1;
  return 0;
}

bool isMagical(std::string_view type) {
  for (auto m : MAGICAL_DAMAGE_TYPES)
    if (m == type) return true;
  return false;
}

// The magical element with the largest amount (first on ties; NaN never wins), as a damage code.
int dominantBonusCode(const std::vector<BonusElement>& riders) {
  int best = 0;
  double bestAmount = 0;
  for (const auto& r : riders) {
    if (!isMagical(r.element) || std::isnan(r.amount)) continue;
    // The test for 0 lets the first candidate in even when its amount is zero or negative.
    if (best == 0 || r.amount > bestAmount) {
      best = damageTypeCode(r.element);
      bestAmount = r.amount;
    }
  }
  return best;
}

// NaN fails both comparisons and passes through unchanged.
double clamp01(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

double queueItemProgress(const QueuedProduction& item) {
  // With 30 of 40 left this gives 0.25. A total of zero or less never reaches the division.
  if (item.totalTime > 0) return clamp01(1 - item.timeRemaining / item.totalTime);
  return 0;
}

double largestAuraRadius(const Entity& e) {
  const auto* aura = e.get<Aura>();
  if (!aura) return 0;
  double best = 0;
  // Auras are JSON values, so entries that are not objects or lack a numeric radius are passed
  // over instead of throwing.
  for (const auto& a : aura->auras) {
    if (!a.is_object()) continue;
    const auto it = a.find("radius");
    if (it != a.end() && it->is_number()) {
      const double r = it->get<double>();
      if (r > best) best = r;
    }
  }
  return best;
}

// Codes run from 1 to 6 and so fit in three bits, which the packing in encodeAspectCode depends
// on.
constexpr std::array<std::string_view, 6> ASPECT_ORDER = {"sun", "scales", "vigor", "swiftness", "toil", "stars"};
int aspectIndex(const std::optional<std::string>& aspect) {
  if (!aspect) return 0;
  for (std::size_t i = 0; i < ASPECT_ORDER.size(); ++i)
    if (ASPECT_ORDER[i] == *aspect) return static_cast<int>(i) + 1;
  return 0;
}

int hashOr0(StringTable& strings, std::string_view text) { return text.empty() ? 0 : strings.intern(text); }

// One side-table writer: fills rows in order and counts what did not fit.
struct SideCursor {
  float* data = nullptr;
  int cap = 0;
  int stride = 0;
  // The number of floats ahead of the first row: 1 where element 0 holds the count, otherwise 0.
  int base = 0;
  int written = 0;
  // Grows on each request, even when the table is full, so needed minus written is the number of
  // dropped rows.
  int needed = 0;
  float* next() {
    ++needed;
    if (written >= cap) return nullptr;
    float* row = data + base + stride * written;
    ++written;
    return row;
  }
};

}  // namespace

// ------------------------------------------------------------------ layout

SideTableCaps defaultSideTableCaps() {
  SideTableCaps caps{};
  for (std::size_t t = 0; t < SIDE_TABLE_NAMES.size(); ++t) {
    const int* v = findKeyed(DEFAULT_SIDE_TABLE_CAPS, SIDE_TABLE_NAMES[t]);
    // A table without a default entry gets no rows at all.
    caps[t] = v ? *v : 0;
  }
  return caps;
}

int sideTableRowBase(int table) { return table >= FIRST_COUNTED_TABLE ? 1 : 0; }

// A table that counts in element 0 still needs one float when it has no rows, and a negative row
// count is read as 0.
std::size_t sideTableFloatLength(int table, int rows) {
  const int r = rows < 0 ? 0 : rows;
  return static_cast<std::size_t>(sideTableRowBase(table)) +
         static_cast<std::size_t>(SIDE_TABLE_STRIDES[static_cast<std::size_t>(table)]) * static_cast<std::size_t>(r);
}

SnapshotBundle allocateBundle(int maxEntities, const SideTableCaps& caps) {
  SnapshotBundle b;
  b.maxEntities = maxEntities < 0 ? 0 : maxEntities;
  b.buffers[0].assign(snapshotFloatLength(b.maxEntities), 0.0f);
  for (int t = 0; t < SIDE_TABLE_COUNT; ++t) {
    const int rows = caps[static_cast<std::size_t>(t)] < 0 ? 0 : caps[static_cast<std::size_t>(t)];
    // The corrected row count is recorded, so caps agrees with the buffer that is allocated next.
    b.caps[static_cast<std::size_t>(t)] = rows;
    b.side(t).assign(sideTableFloatLength(t, rows), 0.0f);
  }
  return b;
}

// ------------------------------------------------------------------ string table

std::uint32_t snapshotStringHash(std::string_view text) {
  if (text.empty()) return 0;
  std::uint32_t h = 0x811c9dc5u;
  auto mix = [&h](std::uint32_t unit) {
    h ^= unit;
    h *= 0x01000193u;
  };
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned c = s[i];
    // This default stands for bytes that cannot start a sequence, 0x80 to 0xC1 and above 0xF4,
    // which are consumed one at a time.
    std::uint32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if (c >= 0xC2 && c <= 0xF4) {
      const std::size_t want = c < 0xE0 ? 2 : (c < 0xF0 ? 3 : 4);
      std::uint32_t v = c & (want == 2 ? 0x1F : (want == 3 ? 0x0F : 0x07));
      std::size_t k = 1;
      // Each continuation byte adds six bits: E2 82 AC starts with 0x2, becomes 0x82 and ends as
      // 0x20AC. The loop stops early at the end of the text or at a byte that is no continuation.
      for (; k < want && i + k < n && (s[i + k] & 0xC0) == 0x80; ++k) v = (v << 6) | (s[i + k] & 0x3F);
      // Two-byte sequences need no test, since a lead byte of 0xC2 or more already rules out the
      // overlong ones.
      const bool overlong = (want == 3 && v < 0x800) || (want == 4 && v < 0x10000);
      const bool surrogate = v >= 0xD800 && v <= 0xDFFF;
      if (k == want && !overlong && !surrogate && v <= 0x10FFFF) {
        cp = v;
        len = want;
      } else {
        // Here k is at least 1, so the scan always moves forward.
        len = k;  // a broken sequence: one replacement character for what was read
      }
    }
    if (cp >= 0x10000) {
      // Code points past the 16-bit range are mixed as a surrogate pair: U+1F600 leaves 0xF600 and
      // gives D83D, then DE00.
      cp -= 0x10000;
      mix(0xD800 + (cp >> 10));
      mix(0xDC00 + (cp & 0x3FF));
    } else {
      mix(cp);
    }
    i += len;
  }
  return h & static_cast<std::uint32_t>(STRING_HASH_MASK);
}

// Follows the same probe path as enter, so the first unused value proves the text absent. That
// holds only as long as entries are never removed.
int StringTable::find(std::string_view text) const {
  if (text.empty()) return 0;
  int h = static_cast<int>(snapshotStringHash(text));
  for (;;) {
    if (h == 0) h = 1;  // 0 is "none"
    const auto it = byHash_.find(h);
    if (it == byHash_.end()) return 0;
    if (order_[it->second].second == text) return h;
    h = (h + 1) & STRING_HASH_MASK;
  }
}

// Adds an entry to an open-addressed table with linear probing, where hash 0 marks a free slot. It
// does not compare keys, so the caller must pass a key that is not in the table yet.
void StringTable::indexKnown(const TextKey& key, int hash, std::uint32_t entry) {
  // Keeping the table at most half full guarantees free slots, without which the probe loops would
  // not end. The size starts at 256 and doubles, because masking with size - 1 needs a power of
  // two.
  if ((order_.size() + 1) * 2 > known_.size()) {
    // Grow and re-index every entry (the new one is indexed below).
    std::vector<KnownSlot> old(std::max<std::size_t>(256, known_.size() * 2));
    // The vector was built at the new size, so after the swap known_ is the larger empty table and
    // old holds the former slots.
    old.swap(known_);
    const std::size_t mask = known_.size() - 1;
    for (const KnownSlot& slot : old) {
      if (slot.hash == 0) continue;
      std::size_t i = slotOf(slot.key, mask);
      while (known_[i].hash != 0) i = (i + 1) & mask;
      known_[i] = slot;
    }
  }
  const std::size_t mask = known_.size() - 1;
  std::size_t i = slotOf(key, mask);
  while (known_[i].hash != 0) i = (i + 1) & mask;
  known_[i] = KnownSlot{key, hash, entry};
}

int StringTable::enter(const TextKey& key, std::string_view text) {
  // Every entered string is indexed, so this one is new: probe for a free hash value.
  int h = static_cast<int>(snapshotStringHash(text));
  for (;;) {
    if (h == 0) h = 1;
    // A text whose value is taken moves on to the next free one, so its number depends on what was
    // entered before it.
    if (byHash_.find(h) == byHash_.end()) break;
    h = (h + 1) & STRING_HASH_MASK;
  }
  const auto entry = static_cast<std::uint32_t>(order_.size());
  // Must run before the append to order_, because indexKnown takes order_.size() as the count
  // without the new entry, and entry is the index that append will fill.
  indexKnown(key, h, entry);
  byHash_.emplace(h, entry);
  order_.emplace_back(h, std::string(text));
  return h;
}

const std::string* StringTable::lookup(int hash) const {
  if (hash == 0) return nullptr;
  const auto it = byHash_.find(hash);
  return it == byHash_.end() ? nullptr : &order_[it->second].second;
}

// ------------------------------------------------------------------ views

int SnapshotView::entityCount() const {
  if (!valid()) return 0;
  const double n = buffers[0][HDR_ENTITY_COUNT];
  const std::size_t room = (lengths[0] - SNAPSHOT_HEADER_FLOATS) / SNAPSHOT_CORE_STRIDE;
  // Written this way round, the test rejects NaN as well as zero and negative counts.
  if (!(n > 0)) return 0;
  // The header count is cut to the rows the buffer can hold, so a wrong count cannot lead a reader
  // past the end.
  return static_cast<int>(std::min<double>(n, static_cast<double>(room)));
}

int SnapshotView::capacity() const {
  if (!valid()) return 0;
  return static_cast<int>((lengths[0] - SNAPSHOT_HEADER_FLOATS) / SNAPSHOT_CORE_STRIDE);
}

// The first tables keep their counts in the core header, the others in element 0 of their own
// buffer. A view made from a core buffer alone has no side buffers and reports 0 for each table.
int SnapshotView::sideCount(int table) const {
  if (table < 0 || table >= SIDE_TABLE_COUNT) return 0;
  const auto b = static_cast<std::size_t>(table) + 1;
  double n = 0;
  if (table < FIRST_COUNTED_TABLE) {
    n = valid() ? buffers[0][HDR_SIDE_COUNTS + table] : 0;
  } else if (buffers[b] && lengths[b] > 0) {
    n = buffers[b][0];
  }
  if (!(n > 0) || !buffers[b]) return 0;
  const int stride = SIDE_TABLE_STRIDES[static_cast<std::size_t>(table)];
  const std::size_t room = (lengths[b] - static_cast<std::size_t>(sideTableRowBase(table))) / static_cast<std::size_t>(stride);
  return static_cast<int>(std::min<double>(n, static_cast<double>(room)));
}

int SnapshotView::findById(EntityId id) const {
  const int n = entityCount();
  // The id is compared in its stored float form, so large ids that round to the same float would
  // match the first such row.
  for (int i = 0; i < n; ++i)
    if (row(i)[CORE_ID] == static_cast<float>(id)) return i;
  return -1;
}

// The result is an offset in floats, not a row number: with base 1, the third row gives 1 + 2 *
// stride. Use it to index the table's buffer directly.
int SnapshotView::sideRow(int table, EntityId id) const {
  const int n = sideCount(table);
  if (n == 0) return -1;
  const float* data = buffers[static_cast<std::size_t>(table) + 1];
  const int stride = SIDE_TABLE_STRIDES[static_cast<std::size_t>(table)];
  const int base = sideTableRowBase(table);
  for (int i = 0; i < n; ++i)
    if (data[base + stride * i] == static_cast<float>(id)) return base + stride * i;
  return -1;
}

// The view only points at the bundle and the string table, so both must outlive it, and encoding
// into the bundle again changes what the view shows.
SnapshotView decodeSnapshotBundle(const SnapshotBundle& bundle, const StringTable& strings) {
  SnapshotView v;
  for (std::size_t i = 0; i < bundle.buffers.size(); ++i) {
    v.buffers[i] = bundle.buffers[i].data();
    v.lengths[i] = bundle.buffers[i].size();
  }
  v.strings = &strings;
  return v;
}

SnapshotView decodeSnapshot(const std::vector<float>& core, const StringTable& strings) {
  SnapshotView v;
  v.buffers[0] = core.data();
  v.lengths[0] = core.size();
  v.strings = &strings;
  return v;
}

// ------------------------------------------------------------------ encoding

double attackSwingProgress(double cooldownTimer, double attackSpeed, double bonus) {
  const double rate = attackSpeed + bonus;
  const double period = rate > 0 ? 1 / rate : 0;
  if (period == 0) return 0;
  return clamp01(1 - cooldownTimer / period);
}

bool isInAttackPose(double cooldownTimer, double attackSpeed, double bonus) {
  const double rate = attackSpeed + bonus;
  const double period = rate > 0 ? 1 / rate : 0;
  // The pose is held during the first half of the cooldown only: with a period of 2, while the
  // timer is above 1.
  return cooldownTimer > 0 && period > 0 && cooldownTimer > 0.5 * period;
}

// Sorts running buffs into two bit masks. A negative modifier always counts as a debuff, aura or
// not, while a modifier of zero or more shows only when it comes from an aura.
BuffMasks computeBuffMasks(const Entity& e) {
  BuffMasks m;
  const auto* buff = e.get<Buff>();
  if (!buff) return m;
  for (const auto& b : buff->buffs) {
    // Only exactly 0 means expired; a negative tick count still counts as running.
    if (b.remainingTicks == 0) continue;
    const std::string_view* cat = findKeyed(BUFF_STAT_CATEGORY, b.stat);
    if (!cat) continue;
    const int bit = codeOf(BUFF_CAT, *cat);
    if (b.modifier < 0) {
      // A slow at or below the root threshold gets the root bit in place of the speed bit, not in
      // addition to it.
      if (*cat == "speed" && b.modifier <= ROOT_SPEED_MODIFIER) {
        m.debuff |= codeOf(BUFF_CAT, "root");
      } else {
        m.debuff |= bit;
      }
    } else if (b.modifier >= 0 && b.isAura) {
      // A damage-over-time stat with a modifier that is not negative is shown as health
      // regeneration.
      m.aura |= *cat == "dot" ? codeOf(BUFF_CAT, "hpRegen") : bit;
    }
  }
  return m;
}

// Packs the aspects into one number: bits 0 to 2 major, 8 major curse, bits 4 to 6 minor, 128
// minor curse, 256 reattuning. A cursed "vigor" (3) with a plain minor "toil" (5) gives 3 + 8 + 80
// = 91.
int encodeAspectCode(const Entity& e) {
  const auto* a = e.get<ObeliskAspect>();
  if (!a) return 0;
  const int major = aspectIndex(a->major);
  // Without a known major aspect the whole code is 0, even if a minor one is set.
  if (major == 0) return 0;
  int code = major;
  if (a->majorPolarity == "curse") code |= 8;
  code |= aspectIndex(a->minor) << 4;
  if (a->minor && a->minorPolarity == "curse") code |= 128;
  if (a->reattuneRemainingTicks > 0) code |= 256;
  return code;
}

std::string snapshotCapWarning(std::string_view table, int cap, int needed, std::int64_t tick) {
  std::string s = "[Snapshot] ";
  s += table;
  s += " table hit its cap of ";
  s += std::to_string(cap);
  if (needed > cap) {
    s += " (needed ";
    s += std::to_string(needed);
    s += ")";
  }
  s += " at tick ";
  s += std::to_string(tick);
  s += " — extra rows are DROPPED (invisible + unselectable). Raise DEFAULT_MAX_* in SnapshotProtocol. This warns once.";
  return s;
}

void setSnapshotWarningSink(std::function<void(const std::string&)> sink) { warningSink() = std::move(sink); }
void resetSnapshotCapWarnings() { warnedTables().fill(false); }

namespace {

// Later tests overwrite earlier ones, so their order is the priority: corpse beats hopping, then
// building, gathering, attacking and walking, with idle as the fallback.
int animationState(const Entity& e) {
  int anim = ANIM_IDLE;
  // Compared as views: the length is tested first and the bytes compared inline.
  if (const auto* m = e.get<Movement>();
      m && (std::string_view(m->state) == "moving" || std::string_view(m->state) == "direct")) {
    anim = ANIM_WALK;
  }
  // A stunned entity never takes the attack pose here and keeps the idle or walking state found so
  // far.
  if (const auto* c = e.get<Combat>(); c && !e.has<Stunned>() && isInAttackPose(c->cooldownTimer, c->attackSpeed)) {
    anim = ANIM_ATTACK;
  }
  if (const auto* g = e.get<Gatherer>(); g && std::string_view(g->state) == "gathering") anim = ANIM_GATHER;
  if (const auto* b = e.get<Builder>(); b && b->currentBuildTarget) anim = ANIM_BUILD;
  if (const auto* h = e.get<Hopper>(); h && h->isHopping) anim = ANIM_HOP;
  if (e.has<Corpse>()) anim = ANIM_CORPSE;
  return anim;
}

int flagsOf(const Entity& e) {
  // This local hides the float helper of the same name for the rest of the function.
  int f = 0;
  if (e.has<Flying>()) f |= FLAG_FLYING;
  if (e.has<Naval>()) f |= FLAG_NAVAL;
  if (const auto* b = e.get<Building>()) {
    f |= FLAG_BUILDING;
    if (!b->isComplete) f |= FLAG_INCOMPLETE;
  }
  if (const auto* s = e.get<Stealth>()) {
    f |= FLAG_STEALTH;
    if (s->isSubmerged) f |= FLAG_SUBMERGED;
  }
  if (e.has<Invisible>()) f |= FLAG_INVISIBLE;
  if (const auto* s = e.get<Selectable>(); s && s->isSelected) f |= FLAG_SELECTED;
  if (e.has<Hero>()) f |= FLAG_HERO;
  if (e.has<Critter>()) f |= FLAG_CRITTER;
  if (e.has<Corpse>()) f |= FLAG_CORPSE;
  if (e.has<Polymorphed>()) f |= FLAG_POLYMORPHED;
  if (e.has<Stunned>()) f |= FLAG_STUNNED;
  if (e.has<Invulnerable>()) f |= FLAG_INVULNERABLE;
  if (e.has<Gatherer>()) f |= FLAG_GATHERER;
  if (e.has<Builder>()) f |= FLAG_BUILDER;
  if (e.has<Spellcaster>()) f |= FLAG_SPELLCASTER;
  if (e.has<Combat>()) f |= FLAG_COMBAT;
  if (e.has<Projectile>()) f |= FLAG_PROJECTILE;
  if (e.has<Movement>()) f |= FLAG_MOVEMENT;
  if (e.has<Hopper>()) f |= FLAG_HOPPER;
  if (e.has<Ghost>()) f |= FLAG_GHOST;
  return f;
}

// The caller passes the aura radius in because it stores the same value in the row, which saves a
// second scan of the auras.
int flags2Of(const Entity& e, double auraRadius) {
  int f = 0;
  if (const auto* buff = e.get<Buff>()) {
    for (const auto& b : buff->buffs) {
      if (b.remainingTicks == 0) continue;
      // Poison is tested before the sign, so it sets neither the positive nor the negative flag.
      if (b.stat == "poison") {
        f |= FLAG2_POISONED;
      } else if (b.modifier > 0) {
        f |= FLAG2_POSITIVE_BUFF;
      } else if (b.modifier < 0) {
        f |= FLAG2_NEGATIVE_BUFF;
      }
    }
  }
  if (e.has<BombingRun>()) f |= FLAG2_BOMBING_RUN;
  if (e.has<Garrison>()) f |= FLAG2_GARRISON;
  if (auraRadius > 0) f |= FLAG2_AURA;
  if (const auto* m = e.get<Movement>()) {
    // The flag means waypoints still to visit, so an index at or past the end clears it although
    // the list is not empty.
    if (m->waypointIndex >= 0 && static_cast<std::size_t>(m->waypointIndex) < m->waypoints.size()) f |= FLAG2_WAYPOINTS;
    if (m->patrolA && m->patrolB) f |= FLAG2_PATROL;
  }
  // Only the front of the queue counts; an upgrade waiting behind another item does not set the
  // flag.
  if (const auto* q = e.get<ProductionQueue>(); q && !q->queue.empty() && q->queue.front().unitType == "building_upgrade") {
    f |= FLAG2_UPGRADE_QUEUED;
  }
  if (const auto* g = e.get<GroundItem>(); g && !g->itemId.empty()) f |= FLAG2_GROUND_ITEM;
  if (const auto* inv = e.get<Inventory>()) {
    for (const auto& s : inv->slots)
      if (!s.isEmpty()) {
        f |= FLAG2_INVENTORY;
        break;
      }
  }
  if (const auto* eq = e.get<Equipment>()) {
    for (const auto& s : eq->slots)
      if (s) {
        f |= FLAG2_EQUIPMENT;
        break;
      }
  }
  if (e.has<SubDetector>()) f |= FLAG2_SUB_DETECTOR;
  if (e.has<Silenced>()) f |= FLAG2_SILENCED;
  if (const auto* t = e.get<Transport>()) {
    f |= FLAG2_TRANSPORT;
    if (!t->cargo.empty()) f |= FLAG2_TRANSPORT_CARGO;
    // A transport with capacity 0 is reported as full while it has no cargo.
    if (static_cast<int>(t->cargo.size()) >= t->capacity) f |= FLAG2_TRANSPORT_FULL;
  }
  return f;
}

// Marks a missing entity with -1.
float idOr(const std::optional<EntityId>& id) { return id ? fi(*id) : -1.0f; }

}  // namespace

// Writes one snapshot into the existing buffers without resizing them and returns the number of
// core rows. A core buffer too short for the header is left untouched and gives 0. Texts met on
// the way may be added to the string table.
int encodeSnapshot(const World& world, SnapshotBundle& bundle, std::int64_t tickNumber, StringTable& strings) {
  auto& core = bundle.core();
  if (core.size() < static_cast<std::size_t>(SNAPSHOT_HEADER_FLOATS)) return 0;
  const int capacity = static_cast<int>((core.size() - SNAPSHOT_HEADER_FLOATS) / SNAPSHOT_CORE_STRIDE);
  core[HDR_SCHEMA_VERSION] = f(SNAPSHOT_SCHEMA_VERSION);
  core[HDR_TICK] = fi(tickNumber);
  core[HDR_CAPACITY] = fi(capacity);

  std::array<SideCursor, SIDE_TABLE_COUNT> side{};
  for (int t = 0; t < SIDE_TABLE_COUNT; ++t) {
    auto& buf = bundle.side(t);
    auto& c = side[static_cast<std::size_t>(t)];
    c.stride = SIDE_TABLE_STRIDES[static_cast<std::size_t>(t)];
    c.base = sideTableRowBase(t);
    c.data = buf.data();
    // A buffer shorter than its base gets cap 0; without this test the unsigned subtraction would
    // wrap to a huge row count.
    c.cap = buf.size() < static_cast<std::size_t>(c.base) ? 0 : static_cast<int>((buf.size() - c.base) / c.stride);
  }

  const auto& positioned = world.getEntitiesWithCached(ComponentType::Position);
  const int candidates = static_cast<int>(positioned.size());
  int written = 0;
  for (const Entity* ep : positioned) {
    // An entity that finds no core row is dropped whole, so its side rows are neither written nor
    // counted as needed.
    if (written >= capacity) break;
    const Entity& e = *ep;
    const auto* pos = e.get<Position>();
    float* r = core.data() + SNAPSHOT_HEADER_FLOATS + SNAPSHOT_CORE_STRIDE * written;
    // The buffer is reused from tick to tick, so the row is cleared of whatever entity stood there
    // before.
    std::fill(r, r + SNAPSHOT_CORE_STRIDE, 0.0f);
    ++written;

    const auto* mov = e.get<Movement>();
    const auto* health = e.get<Health>();
    const auto* owner = e.get<Owner>();
    const auto* caster = e.get<Spellcaster>();
    const auto* building = e.get<Building>();
    const auto* hero = e.get<Hero>();
    const auto* combat = e.get<Combat>();

    r[CORE_ID] = fi(e.id());
    r[CORE_PIXEL_X] = f(pos->pixelX);
    r[CORE_PIXEL_Y] = f(pos->pixelY);
    r[CORE_GRID_X] = fi(pos->gridX);
    r[CORE_GRID_Y] = fi(pos->gridY);
    const int dir = mov ? static_cast<int>(mov->direction) : -1;
    // Directions are eighths of a turn, so 2 gives a quarter turn. An entity without movement gets
    // rotation 0 and direction -1.
    r[CORE_ROTATION] = mov ? f(DET_PI / 4 * dir) : 0.0f;
    r[CORE_HP] = health ? f(health->current) : 0.0f;
    // A maximum of -1 says there is no health at all, which a current value of 0 alone could not
    // tell from an entity at zero health. Mana is marked the same way.
    r[CORE_MAX_HP] = health ? f(health->max) : -1.0f;
    r[CORE_ANIM] = fi(animationState(e));
    r[CORE_OWNER] = owner ? fi(owner->playerId) : -1.0f;
    r[CORE_RACE_HASH] = owner ? fi(hashOr0(strings, owner->race)) : 0.0f;
    int typeHash = 0;
    // The first match wins, so a unit type hides a building type, and either hides an item id.
    if (const auto* u = e.get<UnitType>()) {
      typeHash = hashOr0(strings, u->unitTypeId);
    } else if (const auto* bt = e.get<BuildingType>()) {
      typeHash = hashOr0(strings, bt->buildingTypeId);
    } else if (const auto* gi = e.get<GroundItem>()) {
      typeHash = hashOr0(strings, gi->itemId);
    }
    r[CORE_TYPE_HASH] = fi(typeHash);
    r[CORE_FLAGS] = fi(flagsOf(e));
    r[CORE_DIRECTION] = fi(dir);
    r[CORE_MANA] = caster ? f(caster->mana) : 0.0f;
    r[CORE_MAX_MANA] = caster ? f(caster->maxMana) : -1.0f;
    r[CORE_GRID_WIDTH] = building ? fi(building->width) : 1.0f;
    r[CORE_GRID_HEIGHT] = building ? fi(building->height) : 1.0f;
    r[CORE_HERO_HASH] = hero ? fi(hashOr0(strings, hero->heroId)) : 0.0f;
    const double auraRadius = largestAuraRadius(e);
    r[CORE_FLAGS2] = fi(flags2Of(e, auraRadius));
    r[CORE_HERO_LEVEL] = hero ? fi(hero->level) : 0.0f;
    r[CORE_AURA_RADIUS] = f(auraRadius);
    r[CORE_ATTACK_PROGRESS] = combat ? f(attackSwingProgress(combat->cooldownTimer, combat->attackSpeed)) : 0.0f;
    const BuffMasks masks = computeBuffMasks(e);
    r[CORE_AURA_BUFF_MASK] = fi(masks.aura);
    r[CORE_DEBUFF_MASK] = fi(masks.debuff);
    const auto* xp = e.get<Experience>();
    r[CORE_RANK] = xp ? fi(xp->rank) : 0.0f;

    int sideMask = 0;
    const float id = fi(e.id());
    // Claims a cleared row in a side table and stamps it with the entity id. The mask bit is set
    // only once a row was obtained, so an entity whose row was dropped does not claim to have one.
    auto open = [&](int table) -> float* {
      float* row = side[static_cast<std::size_t>(table)].next();
      if (!row) return nullptr;
      std::fill(row, row + SIDE_TABLE_STRIDES[static_cast<std::size_t>(table)], 0.0f);
      row[0] = id;
      sideMask |= 1 << table;
      return row;
    };

    if (building) {
      if (float* s = open(SIDE_BUILDINGS)) {
        const auto* q = e.get<ProductionQueue>();
        const auto* bt = e.get<BuildingType>();
        s[BLD_PROGRESS] = f(building->buildProgress);
        s[BLD_COMPLETE] = building->isComplete ? 1.0f : 0.0f;
        s[BLD_RALLY_X] = fi(building->rallyX);
        s[BLD_RALLY_Y] = fi(building->rallyY);
        // The id from the BuildingType component is preferred, with the building's own type string
        // as the fallback.
        s[BLD_TYPE_HASH] = fi(hashOr0(strings, bt ? std::string_view(bt->buildingTypeId) : std::string_view(building->buildingType)));
        const int slots = q ? q->parallelSlots : 1;
        const std::size_t items = q ? q->queue.size() : 0;
        if (items >= 1) s[BLD_QUEUE_PROGRESS] = f(queueItemProgress(q->queue[0]));
        // The second item has progress of its own only when two slots work in parallel; with one
        // slot the field stays 0.
        if (slots >= 2 && items >= 2) s[BLD_QUEUE_PROGRESS2] = f(queueItemProgress(q->queue[1]));
        s[BLD_PARALLEL_SLOTS] = fi(slots);
        s[BLD_QUEUE_LENGTH] = fi(static_cast<std::int64_t>(items));
        s[BLD_ASPECT_CODE] = fi(encodeAspectCode(e));
      }
    }
    if (const auto* g = e.get<Gatherer>()) {
      if (float* s = open(SIDE_GATHERERS)) {
        s[GATH_STATE] = fi(codeOf(GATHERER_STATE_CODES, g->state));
        s[GATH_RESOURCE] = fi(codeOf(RESOURCE_CODES, g->resourceType));
        s[GATH_HIDDEN] = g->isHidden ? 1.0f : 0.0f;
      }
    }
    if (const auto* b = e.get<Builder>()) {
      if (float* s = open(SIDE_BUILDERS)) {
        s[BUILDER_HIDDEN] = b->isHidden ? 1.0f : 0.0f;
        s[BUILDER_TARGET] = idOr(b->currentBuildTarget);
      }
    }
    if (caster) {
      if (float* s = open(SIDE_SPELLCASTERS)) {
        s[CASTER_MANA] = f(caster->mana);
        s[CASTER_MAX_MANA] = f(caster->maxMana);
        s[CASTER_MANA_REGEN] = f(caster->manaRegen);
      }
    }
    if (const auto* p = e.get<Projectile>()) {
      if (float* s = open(SIDE_PROJECTILES)) {
        s[PROJ_TYPE] = fi(codeOf(PROJECTILE_TYPE_CODES, p->projectileType));
        s[PROJ_SOURCE] = fi(p->sourceEntityId);
        s[PROJ_TARGET] = idOr(p->targetEntityId);
        s[PROJ_SOURCE_X] = f(p->sourceX);
        s[PROJ_SOURCE_Y] = f(p->sourceY);
        s[PROJ_GROUND_X] = f(p->groundTargetX);
        s[PROJ_GROUND_Y] = f(p->groundTargetY);
        s[PROJ_LANDED] = p->landed ? 1.0f : 0.0f;
        s[PROJ_CLUSTER] = p->isClusterBomb ? 1.0f : 0.0f;
        s[PROJ_SOURCE_TYPE_HASH] = p->sourceUnitTypeId ? fi(hashOr0(strings, *p->sourceUnitTypeId)) : 0.0f;
        double fuse = 0;
        // The fuse runs only after landing, and a maximum of zero or less leaves it at 0 instead
        // of dividing.
        if (p->landed && p->fuseMaxTime > 0) fuse = clamp01(1 - p->fuseTimer / p->fuseMaxTime);
        s[PROJ_FUSE] = f(fuse);
        s[PROJ_SPELL_HASH] = p->spellId ? fi(hashOr0(strings, *p->spellId)) : 0.0f;
        s[PROJ_DAMAGE_TYPE] = fi(damageTypeCode(p->damageType));
        s[PROJ_BONUS_ELEMENT] = fi(dominantBonusCode(p->bonusElements));
        s[PROJ_BITS] = fi((p->isCrit ? PROJ_BIT_CRIT : 0) | (p->applyPoison ? PROJ_BIT_POISON : 0));
      }
    }
    if (mov) {
      if (float* s = open(SIDE_MOVEMENT)) {
        int state = codeOf(MOVEMENT_STATE_CODES, mov->state);
        // Holding position is reported only when the state itself maps to 0, so any other movement
        // state takes precedence.
        if (state == 0 && mov->holdPosition) state = codeOf(MOVEMENT_STATE_CODES, "hold_position");
        s[MOVE_STATE] = fi(state);
        s[MOVE_DIRECTION] = fi(dir);
        // The size is cast to signed first, so a path index past the end gives a negative number
        // that is stored as 0, not a wrapped value.
        const std::int64_t left = static_cast<std::int64_t>(mov->path.size()) - mov->pathIndex;
        s[MOVE_STEPS_LEFT] = fi(left < 0 ? 0 : left);
      }
    }
    if (const auto* h = e.get<Hopper>()) {
      if (float* s = open(SIDE_HOPPERS)) {
        s[HOP_IS_HOPPING] = h->isHopping ? 1.0f : 0.0f;
        s[HOP_PROGRESS] = f(h->hopProgress);
        s[HOP_START_X] = f(h->hopStartPixelX);
        s[HOP_START_Y] = f(h->hopStartPixelY);
      }
    }
    if (const auto* c = e.get<Corpse>()) {
      if (float* s = open(SIDE_CORPSES)) {
        s[CORPSE_DECAY] = f(c->decayTimer);
        s[CORPSE_TYPE_HASH] = fi(hashOr0(strings, c->originalUnitTypeId));
        s[CORPSE_RACE_HASH] = fi(hashOr0(strings, c->originalRace));
        s[CORPSE_ORIGINAL_ID] = fi(c->originalEntityId);
      }
    }
    if (const auto* rb = e.get<Rubble>()) {
      if (float* s = open(SIDE_RUBBLE)) {
        s[RUBBLE_DECAY] = f(rb->decayTimer);
        s[RUBBLE_TYPE_HASH] = fi(hashOr0(strings, rb->buildingTypeId));
        s[RUBBLE_WIDTH] = fi(rb->gridWidth);
        s[RUBBLE_HEIGHT] = fi(rb->gridHeight);
      }
    }
    if (const auto* cr = e.get<Critter>()) {
      if (float* s = open(SIDE_CRITTERS)) s[CRITTER_TYPE_HASH] = fi(hashOr0(strings, cr->critterType));
    }
    if (const auto* mp = e.get<MagicPool>()) {
      if (float* s = open(SIDE_MAGIC_POOLS)) {
        s[POOL_IS_MANA] = mp->poolType == "mana" ? 1.0f : 0.0f;
        s[POOL_RADIUS] = f(mp->radius);
        s[POOL_WIDTH] = fi(mp->width);
        s[POOL_HEIGHT] = fi(mp->height);
      }
    }
    if (const auto* tr = e.get<Trader>()) {
      if (float* s = open(SIDE_TRADERS)) {
        s[TRADER_STATE] = fi(codeOf(TRADER_STATE_CODES, tr->state));
        s[TRADER_SOURCE] = idOr(tr->sourceEntityId);
        s[TRADER_DEST] = idOr(tr->destinationEntityId);
      }
    }
    // Testing the flags already stored in the row makes a route wanted exactly when they announce
    // waypoints or a patrol.
    const int flags2 = static_cast<int>(r[CORE_FLAGS2]);
    if (mov && (flags2 & (FLAG2_WAYPOINTS | FLAG2_PATROL))) {
      if (float* s = open(SIDE_ROUTES)) {
        // A row opened for waypoints alone carries -1 in all four patrol fields.
        const bool patrol = mov->patrolA && mov->patrolB;
        s[ROUTE_PATROL_AX] = patrol ? fi(mov->patrolA->x) : -1.0f;
        s[ROUTE_PATROL_AY] = patrol ? fi(mov->patrolA->y) : -1.0f;
        s[ROUTE_PATROL_BX] = patrol ? fi(mov->patrolB->x) : -1.0f;
        s[ROUTE_PATROL_BY] = patrol ? fi(mov->patrolB->y) : -1.0f;
        int count = 0;
        // Starts at the waypoint being headed for, leaving out visited ones, and stops at the
        // row's limit. The stored count is therefore the number written, which can be less than
        // the number remaining.
        for (std::size_t w = mov->waypointIndex < 0 ? 0 : static_cast<std::size_t>(mov->waypointIndex);
             w < mov->waypoints.size() && count < ROUTE_MAX_WAYPOINTS; ++w, ++count) {
          s[ROUTE_WAYPOINTS + 2 * count] = fi(mov->waypoints[w].x);
          s[ROUTE_WAYPOINTS + 2 * count + 1] = fi(mov->waypoints[w].y);
        }
        s[ROUTE_WAYPOINT_COUNT] = fi(count);
      }
    }
    if (const auto* sl = e.get<SummonLifetime>()) {
      if (float* s = open(SIDE_SUMMONS)) {
        s[SUMMON_REMAINING] = fi(sl->remainingTicks);
        s[SUMMON_TOTAL] = fi(sl->totalTicks);
      }
    }
    if (const auto* tn = e.get<TunnelEndpoint>()) {
      if (float* s = open(SIDE_TUNNELS)) {
        s[TUNNEL_PAIRED] = idOr(tn->pairedId);
        s[TUNNEL_IS_EXIT] = tn->role == "exit" ? 1.0f : 0.0f;
      }
    }
    // Has to come after all the tables, since each opened row adds its bit.
    r[CORE_SIDE_MASK] = fi(sideMask);
  }

  // Rows beyond the counts keep data from earlier ticks, so readers must go by these counts and
  // not by the buffer size.
  core[HDR_ENTITY_COUNT] = fi(written);
  for (int t = 0; t < SIDE_TABLE_COUNT; ++t) {
    const auto& c = side[static_cast<std::size_t>(t)];
    if (t < FIRST_COUNTED_TABLE) {
      core[HDR_SIDE_COUNTS + t] = fi(c.written);
    } else if (!bundle.side(t).empty()) {
      bundle.side(t)[0] = fi(c.written);
    }
  }

  if (candidates > capacity) warnOnce(0, "core entity", capacity, candidates, tickNumber);
  for (int t = 0; t < SIDE_TABLE_COUNT; ++t) {
    const auto& c = side[static_cast<std::size_t>(t)];
    // Requiring at least one request keeps an unused table with a cap of 0 from warning.
    if (c.written >= c.cap && c.needed > 0) warnOnce(t + 1, SIDE_TABLE_NAMES[static_cast<std::size_t>(t)], c.cap, c.needed, tickNumber);
  }
  return written;
}

// ------------------------------------------------------------------ interpolation

SnapshotView lerpSnapshot(const SnapshotView& prev, const SnapshotView& curr, double alpha, std::vector<float>& out) {
  SnapshotView view = curr;
  // If out is too small or curr is invalid, the unblended current view is returned.
  if (!curr.valid() || out.size() < curr.lengths[0]) return view;
  // A NaN alpha (a frame clock gone wrong) draws the current tick, as an alpha past 1 does.
  const double a = std::isnan(alpha) ? 1 : (alpha < 0 ? 0 : (alpha > 1 ? 1 : alpha));
  std::copy(curr.buffers[0], curr.buffers[0] + SNAPSHOT_HEADER_FLOATS, out.begin());
  const int n = curr.entityCount();
  const int pn = prev.entityCount();
  // This index only moves forward, pairing the rows in one pass. With ids out of ascending order,
  // a partner could be skipped and its entity drawn without blending.
  int pi = 0;
  for (int i = 0; i < n; ++i) {
    const float* c = curr.row(i);
    float* o = out.data() + SNAPSHOT_HEADER_FLOATS + SNAPSHOT_CORE_STRIDE * i;
    std::copy(c, c + SNAPSHOT_CORE_STRIDE, o);
    const float id = c[CORE_ID];
    while (pi < pn && prev.row(pi)[CORE_ID] < id) ++pi;
    // An entity with no row in the previous tick is drawn at its current values.
    if (pi >= pn || prev.row(pi)[CORE_ID] != id) continue;
    const float* p = prev.row(pi);
    const double px = p[CORE_PIXEL_X], py = p[CORE_PIXEL_Y];
    const double cx = c[CORE_PIXEL_X], cy = c[CORE_PIXEL_Y];
    const double dx = cx - px, dy = cy - py;
    // A longer jump is not glided over: the position stays at the current tick, while rotation,
    // health and mana still blend.
    if (dx * dx + dy * dy <= SNAPSHOT_TELEPORT_DIST_SQ) {
      o[CORE_PIXEL_X] = f(px + dx * a);
      o[CORE_PIXEL_Y] = f(py + dy * a);
    }
    // Takes the shorter way round: from 7/4 pi to 0 the raw difference of -7/4 pi becomes +1/4 pi.
    // The blended angle may therefore pass 2 pi.
    double dr = static_cast<double>(c[CORE_ROTATION]) - p[CORE_ROTATION];
    while (dr > DET_PI) dr -= 2 * DET_PI;
    while (dr <= -DET_PI) dr += 2 * DET_PI;
    o[CORE_ROTATION] = f(p[CORE_ROTATION] + dr * a);
    o[CORE_HP] = f(p[CORE_HP] + (static_cast<double>(c[CORE_HP]) - p[CORE_HP]) * a);
    o[CORE_MANA] = f(p[CORE_MANA] + (static_cast<double>(c[CORE_MANA]) - p[CORE_MANA]) * a);
  }
  // Only the core buffer is replaced, so the side tables in the view are those of the current
  // tick, unblended.
  view.buffers[0] = out.data();
  view.lengths[0] = curr.lengths[0];
  return view;
}

// ------------------------------------------------------------------ the match's own snapshots

MatchSnapshots::MatchSnapshots(int maxEntities, const SideTableCaps& caps)
    : bundle_(allocateBundle(maxEntities, caps)),
      previous_(bundle_.core().size(), 0.0f),
      blended_(bundle_.core().size(), 0.0f) {}

void MatchSnapshots::encodeAfterUpdate(const World& world) {
  // The current core has to be saved before it is encoded over. On the first call there is nothing
  // to save, so blending starts with the second.
  if (encodings_ > 0) {
    std::copy(bundle_.core().begin(), bundle_.core().end(), previous_.begin());
    hasPrevious_ = true;
  }
  ++encodings_;
  // The number of encodings serves as the tick number in the header, so redraws outside play
  // advance it too.
  encodeSnapshot(world, bundle_, encodings_, strings_);
}

// While playing, this draws from the last encoded ticks and does not read the world. Otherwise it
// encodes the world afresh on each call, so changes made outside play show at once. The returned
// view borrows this object's buffers and holds only until they are written again.
SnapshotView MatchSnapshots::renderView(const World& world, double alpha, bool playing) {
  if (playing && encodings_ > 0) {
    const SnapshotView current = decodeSnapshotBundle(bundle_, strings_);
    if (!hasPrevious_) return current;
    return lerpSnapshot(decodeSnapshot(previous_, strings_), current, alpha, blended_);
  }
  // Forgetting the previous tick stops play from resuming with a blend from a state older than the
  // last one drawn; the current tick is shown as it is until the next update.
  hasPrevious_ = false;
  ++encodings_;
  encodeSnapshot(world, bundle_, encodings_, strings_);
  return decodeSnapshotBundle(bundle_, strings_);
}

}  // namespace korvath::sim
