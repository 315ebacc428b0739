/*
 * Converts commands between JSON and the Command struct, with both directions driven by one table
 * of rules. A FieldSpec ties a wire name to a form of check and to the Command member that holds
 * the value, and typeRules() lists which specs each command type uses. Decoding finds the type,
 * refuses keys the type does not list, then reads the listed fields in turn and stops at the first
 * fault with a message. Encoding walks the same list and checks nothing. The checks cover form and
 * range only: whether an entity exists or belongs to the player is not looked at here.
 */
#include "sim/systems/commands/command.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <variant>

#include "shared/constants.h"
#include "sim/core/components.h"
#include "sim/core/world.h"
#include "sim/map/tile_map.h"

namespace korvath::sim {
namespace {

// Indexed by the numeric value of CommandType in both directions, so the order of the names must
// match the order of the enumerators.
constexpr std::array<std::string_view, COMMAND_TYPE_COUNT> COMMAND_TYPE_NAMES = {
#define KORVATH_COMMAND_NAME(name, text) text,
    KORVATH_COMMAND_TYPES(KORVATH_COMMAND_NAME)
#undef KORVATH_COMMAND_NAME
};

// ---------------------------------------------------------------- closed sets

constexpr std::array<std::string_view, 6> ASPECTS = {"sun", "scales", "vigor", "swiftness", "toil", "stars"};
// The field specs below keep pointers into these arrays instead of copies, which works because the
// arrays live as long as the program.
constexpr std::array<std::string_view, 2> POLARITIES = {"blessing", "curse"};
constexpr std::array<std::string_view, 2> ASPECT_SLOTS = {"major", "minor"};
// Gold is what the market pays with, so only the other three are traded.
constexpr std::array<std::string_view, 3> TRADED_RESOURCES = {"lumber", "stone", "oil"};
constexpr std::array<std::string_view, 2> SELL_MODES = {"gold", "xp"};
constexpr std::array<std::string_view, 4> ACTION_BAR_OPS = {"swap", "clear", "place_spell", "place_item"};
constexpr std::array<std::string_view, 3> HERO_STATS = {"might", "swiftness", "focus"};

// ---------------------------------------------------------------- field rules

// How a field is checked. The kind decides the JSON form and range; the member decides where the
// value is stored.
enum class Kind : std::uint8_t {
  ENTITY_ID,     // whole number 1 .. 2^31 - 1
  HERO_OR_NONE,  // an entity id, or a negative whole number meaning none
  ID_LIST,       // array of entity ids, capped, duplicates dropped
  TILE_X,        // whole number 0 .. mapWidth - 1
  TILE_Y,        // whole number 0 .. mapHeight - 1
  // Takes a JSON true or false; the numbers 0 and 1 are refused.
  BOOLEAN,
  SEAT,           // whole number 0 .. MAX_PLAYERS - 1
  QUEUE_INDEX,    // whole number -1 .. MAX_COMMAND_QUEUE_INDEX
  SLOT_INDEX,     // whole number 0 .. MAX_INVENTORY_SLOT_INDEX
  BAR_INDEX,      // whole number 0 .. MAX_ACTION_BAR_INDEX
  DEFINITION_ID,  // [a-z0-9_], 1 .. MAX_COMMAND_STRING_LENGTH characters
  CHOICE,         // one of the field's closed set
  DIRECTION,      // finite number within MAX_COMMAND_DIRECTION
  PIXEL,          // finite number within MAX_COMMAND_PIXEL
  RESOURCES,      // object of gold / lumber / stone / oil amounts
};

using Member = std::variant<int Command::*, std::optional<int> Command::*, std::vector<EntityId> Command::*,
                            bool Command::*, double Command::*, std::optional<double> Command::*,
                            std::string Command::*, ResourceAmounts Command::*>;

// The kind and the member must fit together. For lists, booleans, strings and resources a wrong
// pairing makes std::get throw while a command is decoded; for whole numbers and doubles storeInt
// and storeDouble find no matching alternative and the value is silently dropped.
struct FieldSpec {
  std::string_view name;
  Kind kind;
  Member member;
  // Not owned, and set only for CHOICE fields; choiceCount is the number of entries behind it.
  const std::string_view* choices = nullptr;
  std::size_t choiceCount = 0;
  bool omitWhenFalse = false;  // a flag written only when set
};

// Takes the length from the array's type, so adding a value to a closed set needs no second edit.
template <std::size_t N>
FieldSpec choice(std::string_view name, std::string Command::*member, const std::array<std::string_view, N>& set) {
  return FieldSpec{name, Kind::CHOICE, member, set.data(), N};
}

// Holds the address of a spec defined at namespace scope, so one spec can serve many command
// types, required in one and optional in another, as TARGET_X is for move and cast_spell.
struct FieldUse {
  const FieldSpec* field;
  bool required;
};

// The order of the fields is the order in which decoding checks them, so it decides which fault is
// reported when a command has several.
struct TypeRules {
  std::vector<FieldUse> fields;
  // Both or neither of targetX / targetY (the optional target point of casts and item use).
  bool targetPointPaired = false;
};

const FieldSpec ENTITY_IDS{"entityIds", Kind::ID_LIST, &Command::entityIds};
const FieldSpec BUILDER_IDS{"builderIds", Kind::ID_LIST, &Command::builderIds};
const FieldSpec TARGET_ENTITY_ID{"targetEntityId", Kind::ENTITY_ID, &Command::targetEntityId};
const FieldSpec TARGET_X{"targetX", Kind::TILE_X, &Command::targetX};
const FieldSpec TARGET_Y{"targetY", Kind::TILE_Y, &Command::targetY};
const FieldSpec QUEUE{"queue", Kind::BOOLEAN, &Command::queue};
// The one flag that is left out when false. An ordinary move therefore encodes "queue":false but
// shows no unloadAtTarget key.
const FieldSpec UNLOAD_AT_TARGET{"unloadAtTarget", Kind::BOOLEAN, &Command::unloadAtTarget, nullptr, 0, true};
const FieldSpec BUILDING_TYPE_ID{"buildingTypeId", Kind::DEFINITION_ID, &Command::buildingTypeId};
const FieldSpec GRID_X{"gridX", Kind::TILE_X, &Command::gridX};
const FieldSpec GRID_Y{"gridY", Kind::TILE_Y, &Command::gridY};
const FieldSpec SHIFT_QUEUED{"shiftQueued", Kind::BOOLEAN, &Command::shiftQueued};
const FieldSpec BUILDING_ENTITY_ID{"buildingEntityId", Kind::ENTITY_ID, &Command::buildingEntityId};
const FieldSpec UNIT_TYPE_ID{"unitTypeId", Kind::DEFINITION_ID, &Command::unitTypeId};
const FieldSpec QUEUE_INDEX{"queueIndex", Kind::QUEUE_INDEX, &Command::queueIndex};
const FieldSpec UPGRADE_ID{"upgradeId", Kind::DEFINITION_ID, &Command::upgradeId};
const FieldSpec TARGET_BUILDING_ID{"targetBuildingId", Kind::DEFINITION_ID, &Command::targetBuildingId};
const FieldSpec CASTER_ID{"casterId", Kind::ENTITY_ID, &Command::casterId};
const FieldSpec SPELL_ID{"spellId", Kind::DEFINITION_ID, &Command::spellId};
const FieldSpec ASPECT = choice("aspect", &Command::aspect, ASPECTS);
const FieldSpec POLARITY = choice("polarity", &Command::polarity, POLARITIES);
const FieldSpec SLOT = choice("slot", &Command::slot, ASPECT_SLOTS);
const FieldSpec CRYSTAL_ENTITY_ID{"crystalEntityId", Kind::ENTITY_ID, &Command::crystalEntityId};
// The rally point travels under the bare names x and y and has its own members, apart from the
// targetX and targetY of the move orders.
const FieldSpec RALLY_X{"x", Kind::TILE_X, &Command::x};
const FieldSpec RALLY_Y{"y", Kind::TILE_Y, &Command::y};
const FieldSpec TRANSPORT_ID{"transportId", Kind::ENTITY_ID, &Command::transportId};
const FieldSpec TUNNEL_ID{"tunnelId", Kind::ENTITY_ID, &Command::tunnelId};
const FieldSpec ENTRANCE_ID{"entranceId", Kind::ENTITY_ID, &Command::entranceId};
const FieldSpec CARRIER_ID{"carrierId", Kind::ENTITY_ID, &Command::carrierId};
const FieldSpec UNIT_ID{"unitId", Kind::ENTITY_ID, &Command::unitId};
const FieldSpec RESOURCE_TYPE = choice("resourceType", &Command::resourceType, TRADED_RESOURCES);
const FieldSpec IS_BUYING{"isBuying", Kind::BOOLEAN, &Command::isBuying};
const FieldSpec SOURCE_ENTITY_ID{"sourceEntityId", Kind::ENTITY_ID, &Command::sourceEntityId};
const FieldSpec DESTINATION_ENTITY_ID{"destinationEntityId", Kind::ENTITY_ID, &Command::destinationEntityId};
const FieldSpec TO_PLAYER_ID{"toPlayerId", Kind::SEAT, &Command::toPlayerId};
const FieldSpec RESOURCES{"resources", Kind::RESOURCES, &Command::resources};
const FieldSpec PIXEL_X{"pixelX", Kind::PIXEL, &Command::pixelX};
const FieldSpec PIXEL_Y{"pixelY", Kind::PIXEL, &Command::pixelY};
const FieldSpec ENTITY_ID{"entityId", Kind::ENTITY_ID, &Command::entityId};
const FieldSpec DIR_X{"dirX", Kind::DIRECTION, &Command::dirX};
const FieldSpec DIR_Y{"dirY", Kind::DIRECTION, &Command::dirY};
const FieldSpec TARGET_PLAYER_ID{"targetPlayerId", Kind::SEAT, &Command::targetPlayerId};
const FieldSpec SHOP_ENTITY_ID{"shopEntityId", Kind::ENTITY_ID, &Command::shopEntityId};
const FieldSpec ITEM_ID{"itemId", Kind::DEFINITION_ID, &Command::itemId};
const FieldSpec EQUIP_SLOT{"equipSlot", Kind::CHOICE, &Command::equipSlot, EQUIPMENT_SLOT_KEYS.data(),
                           EQUIPMENT_SLOT_KEYS.size()};
const FieldSpec HERO_ENTITY_ID{"heroEntityId", Kind::ENTITY_ID, &Command::heroEntityId};
// Shares its wire name and member with HERO_ENTITY_ID but also accepts a negative number for no
// hero. A type must list one of the two, not both, since both would read the same key.
const FieldSpec BUYING_HERO_ENTITY_ID{"heroEntityId", Kind::HERO_OR_NONE, &Command::heroEntityId};
const FieldSpec GROUND_ITEM_ENTITY_ID{"groundItemEntityId", Kind::ENTITY_ID, &Command::groundItemEntityId};
const FieldSpec DOOR_ENTITY_ID{"doorEntityId", Kind::ENTITY_ID, &Command::doorEntityId};
const FieldSpec SLOT_INDEX{"slotIndex", Kind::SLOT_INDEX, &Command::slotIndex};
const FieldSpec FROM_SLOT{"fromSlot", Kind::SLOT_INDEX, &Command::fromSlot};
const FieldSpec TO_SLOT{"toSlot", Kind::SLOT_INDEX, &Command::toSlot};
const FieldSpec MODE = choice("mode", &Command::mode, SELL_MODES);
const FieldSpec OP = choice("op", &Command::op, ACTION_BAR_OPS);
const FieldSpec INDEX{"index", Kind::BAR_INDEX, &Command::index};
const FieldSpec INDEX2{"index2", Kind::BAR_INDEX, &Command::index2};
const FieldSpec ABILITY_ID{"abilityId", Kind::DEFINITION_ID, &Command::abilityId};
const FieldSpec HERO_ID{"heroId", Kind::DEFINITION_ID, &Command::heroId};
const FieldSpec STAT = choice("stat", &Command::stat, HERO_STATS);

// An optional field that is absent or null leaves its member at the default of Command.
constexpr bool REQ = true;
constexpr bool OPT = false;

// The fields of every type, indexed by CommandType. A field left out of a type's list is refused
// when it appears on the wire.
const std::array<TypeRules, COMMAND_TYPE_COUNT>& typeRules() {
  // Built once, on the first call, and shared afterwards. The array starts with empty rules, so a
  // command type added without a set() line would accept nothing besides type and playerId.
  static const std::array<TypeRules, COMMAND_TYPE_COUNT> rules = [] {
    std::array<TypeRules, COMMAND_TYPE_COUNT> r{};
    // The paired flag is passed as true for cast_spell and use_item, the two types with an
    // optional target point.
    auto set = [&r](CommandType t, std::vector<FieldUse> fields, bool paired = false) {
      r[static_cast<std::size_t>(t)] = TypeRules{std::move(fields), paired};
    };
    using T = CommandType;
    // Field lists shared by several types. Each set() call takes its own copy, so the types do not
    // affect one another.
    const std::vector<FieldUse> unitsToTile = {{&ENTITY_IDS, REQ}, {&TARGET_X, REQ}, {&TARGET_Y, REQ}};
    const std::vector<FieldUse> unitsToEntity = {{&ENTITY_IDS, REQ}, {&TARGET_ENTITY_ID, REQ}};
    const std::vector<FieldUse> building = {{&BUILDING_ENTITY_ID, REQ}};
    const std::vector<FieldUse> units = {{&ENTITY_IDS, REQ}};
    const std::vector<FieldUse> possessed = {{&ENTITY_ID, REQ}};

    set(T::MOVE, {{&ENTITY_IDS, REQ}, {&TARGET_X, REQ}, {&TARGET_Y, REQ}, {&QUEUE, OPT}, {&UNLOAD_AT_TARGET, OPT}});
    set(T::ATTACK, unitsToEntity);
    set(T::ATTACK_MOVE, {{&ENTITY_IDS, REQ}, {&TARGET_X, REQ}, {&TARGET_Y, REQ}, {&QUEUE, OPT}});
    // No listed builder is allowed: the owner's first idle builder is sent instead.
    set(T::BUILD,
        {{&BUILDER_IDS, OPT}, {&BUILDING_TYPE_ID, REQ}, {&GRID_X, REQ}, {&GRID_Y, REQ}, {&SHIFT_QUEUED, OPT}});
    set(T::TRAIN, {{&BUILDING_ENTITY_ID, REQ}, {&UNIT_TYPE_ID, REQ}});
    set(T::CANCEL_TRAIN, {{&BUILDING_ENTITY_ID, REQ}, {&QUEUE_INDEX, REQ}});
    set(T::RESEARCH, {{&BUILDING_ENTITY_ID, REQ}, {&UPGRADE_ID, REQ}});
    set(T::CANCEL_RESEARCH, {{&BUILDING_ENTITY_ID, REQ}, {&QUEUE_INDEX, OPT}});
    set(T::BUILD_UPGRADE, {{&BUILDING_ENTITY_ID, REQ}, {&TARGET_BUILDING_ID, REQ}});
    set(T::CANCEL_BUILDING_UPGRADE, building);
    set(T::CANCEL_BUILDING, building);
    set(T::GATHER, unitsToTile);
    set(T::REPAIR, unitsToEntity);
    set(T::STOP, units);
    set(T::HOLD_POSITION, units);
    set(T::PATROL, unitsToTile);
    set(T::FOLLOW, unitsToEntity);
    set(T::CAST_SPELL,
        {{&CASTER_ID, REQ}, {&SPELL_ID, REQ}, {&TARGET_ENTITY_ID, OPT}, {&TARGET_X, OPT}, {&TARGET_Y, OPT}}, true);
    set(T::GARRISON_BELL, building);
    set(T::SET_OBELISK_ASPECT, {{&BUILDING_ENTITY_ID, REQ}, {&ASPECT, REQ}, {&POLARITY, OPT}, {&SLOT, REQ}});
    set(T::INSTALL_WATCHER, building);
    set(T::SET_WARP_TARGET, {{&CRYSTAL_ENTITY_ID, REQ}});
    set(T::SET_RALLY, {{&BUILDING_ENTITY_ID, REQ}, {&RALLY_X, REQ}, {&RALLY_Y, REQ}});
    set(T::BOARD, {{&TRANSPORT_ID, REQ}, {&ENTITY_IDS, REQ}});
    set(T::TRAVEL_TUNNEL, {{&TUNNEL_ID, REQ}, {&ENTITY_IDS, REQ}});
    set(T::PLACE_TUNNEL_EXIT, {{&ENTRANCE_ID, REQ}, {&GRID_X, REQ}, {&GRID_Y, REQ}});
    set(T::UNLOAD, {{&TRANSPORT_ID, REQ}});
    set(T::UNLOAD_CORPSES, {{&CARRIER_ID, REQ}});
    set(T::UNLOAD_SINGLE, {{&TRANSPORT_ID, REQ}, {&UNIT_ID, REQ}});
    set(T::RETURN_RESOURCES, units);
    set(T::TOGGLE_AUTO_REPAIR, units);
    set(T::TRADE_EXCHANGE, {{&RESOURCE_TYPE, REQ}, {&IS_BUYING, REQ}});
    set(T::ASSIGN_TRADE_ROUTE, {{&UNIT_ID, REQ}, {&SOURCE_ENTITY_ID, REQ}, {&DESTINATION_ENTITY_ID, REQ}});
    set(T::SEND_RESOURCES, {{&TO_PLAYER_ID, REQ}, {&RESOURCES, REQ}, {&PIXEL_X, OPT}, {&PIXEL_Y, OPT}});
    set(T::POSSESS_START, possessed);
    set(T::POSSESS_END, possessed);
    set(T::DIRECT_MOVE, {{&ENTITY_ID, REQ}, {&DIR_X, REQ}, {&DIR_Y, REQ}});
    // No target (absent or null) clears the lock.
    set(T::POSSESS_TARGET, {{&ENTITY_ID, REQ}, {&TARGET_ENTITY_ID, OPT}});
    set(T::SURRENDER, {});
    set(T::ELIMINATE_PLAYER, {{&TARGET_PLAYER_ID, REQ}});
    set(T::BUY_ITEM, {{&SHOP_ENTITY_ID, REQ}, {&ITEM_ID, REQ}, {&BUYING_HERO_ENTITY_ID, OPT}});
    set(T::GAMBLE_BUY, {{&SHOP_ENTITY_ID, REQ}, {&EQUIP_SLOT, REQ}, {&BUYING_HERO_ENTITY_ID, OPT}});
    set(T::PICKUP_ITEM, {{&HERO_ENTITY_ID, REQ}, {&GROUND_ITEM_ENTITY_ID, REQ}});
    set(T::TOGGLE_DOOR, {{&HERO_ENTITY_ID, REQ}, {&DOOR_ENTITY_ID, REQ}});
    set(T::DROP_ITEM, {{&HERO_ENTITY_ID, REQ}, {&SLOT_INDEX, REQ}});
    set(T::REORDER_INVENTORY, {{&HERO_ENTITY_ID, REQ}, {&FROM_SLOT, REQ}, {&TO_SLOT, REQ}});
    set(T::USE_ITEM,
        {{&HERO_ENTITY_ID, REQ}, {&SLOT_INDEX, REQ}, {&TARGET_ENTITY_ID, OPT}, {&TARGET_X, OPT}, {&TARGET_Y, OPT}},
        true);
    set(T::EQUIP_ITEM, {{&HERO_ENTITY_ID, REQ}, {&SLOT_INDEX, REQ}});
    set(T::UNEQUIP_ITEM, {{&HERO_ENTITY_ID, REQ}, {&EQUIP_SLOT, REQ}});
    set(T::DROP_EQUIPPED_ITEM, {{&HERO_ENTITY_ID, REQ}, {&EQUIP_SLOT, REQ}});
    // Without a mode the item sells for gold.
    set(T::SELL_ITEM, {{&HERO_ENTITY_ID, REQ}, {&SLOT_INDEX, REQ}, {&MODE, OPT}});
    // Which of index2 / spellId / abilityId / itemId an op needs is checked when the bar is edited.
    set(T::SET_ACTION_BAR, {{&HERO_ENTITY_ID, REQ},
                            {&OP, REQ},
                            {&INDEX, REQ},
                            {&INDEX2, OPT},
                            {&SPELL_ID, OPT},
                            {&ABILITY_ID, OPT},
                            {&ITEM_ID, OPT}});
    set(T::LEARN_HERO_ABILITY, {{&HERO_ENTITY_ID, REQ}, {&HERO_ID, REQ}, {&ABILITY_ID, REQ}});
    set(T::SPEND_HERO_STAT, {{&HERO_ENTITY_ID, REQ}, {&HERO_ID, REQ}, {&STAT, REQ}});
    return r;
  }();
  return rules;
}

// ---------------------------------------------------------------- checked reads

// The value as an exact integer when it is a finite whole number within [lo, hi]. Booleans,
// strings, NaN, the infinities and fractions are refused; a double is compared before any cast.
std::optional<std::int64_t> wholeIn(const nlohmann::json& v, std::int64_t lo, std::int64_t hi) {
  // This test must come first, because is_number_integer() is also true for unsigned values, and
  // reading one above 2^63 - 1 as signed would turn it negative.
  if (v.is_number_unsigned()) {
    const std::uint64_t u = v.get<std::uint64_t>();
    // A negative hi has to be caught before the cast. With a map width of 0 the caller passes hi =
    // -1, which as an unsigned number would be 2^64 - 1 and let everything through.
    if (hi < 0 || u > static_cast<std::uint64_t>(hi)) return std::nullopt;
    const auto i = static_cast<std::int64_t>(u);
    return i >= lo ? std::optional<std::int64_t>(i) : std::nullopt;
  }
  if (v.is_number_integer()) {
    const std::int64_t i = v.get<std::int64_t>();
    return i >= lo && i <= hi ? std::optional<std::int64_t>(i) : std::nullopt;
  }
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // NaN fails both comparisons; the bounds are exact in binary64 for every range used here.
    if (!(d >= static_cast<double>(lo) && d <= static_cast<double>(hi))) return std::nullopt;
    // A whole number written as a fraction is accepted: 7.0 equals its floor and gives 7, while
    // 7.5 has the floor 7 and is refused.
    if (std::floor(d) != d) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

// A finite number within [-bound, bound].
std::optional<double> finiteWithin(const nlohmann::json& v, double bound) {
  // Unlike wholeIn, this takes integers and fractions alike. Booleans and numeric strings are not
  // JSON numbers and are refused.
  if (!v.is_number()) return std::nullopt;
  const double d = v.get<double>();
  // Written as a negated range test so that NaN, which fails both comparisons, is refused along
  // with the infinities.
  if (!(d >= -bound && d <= bound)) return std::nullopt;
  return d;
}

// Compares against plain character ranges, so the result does not depend on the locale. Upper-case
// letters, hyphens, dots and spaces are refused, as is the empty string.
bool isDefinitionId(std::string_view s) {
  if (s.empty() || s.size() > MAX_COMMAND_STRING_LENGTH) return false;
  for (const char ch : s) {
    if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_')) return false;
  }
  return true;
}

// Outside text quoted in an error message, cut to a readable length.
std::string quoteText(std::string_view text) {
  // Keeps a long name or key from filling the message: 50 characters come out as the first 40
  // followed by three dots, and exactly 40 are shown whole.
  constexpr std::size_t SHOWN = 40;
  std::string out = "\"";
  out += text.substr(0, SHOWN);
  if (text.size() > SHOWN) out += "...";
  out += "\"";
  return out;
}

std::string joined(const std::string_view* values, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    // The last value is joined with "or", the earlier ones with a comma. For three values, i = 1
    // adds ", " and i = 2 adds " or ", giving "lumber, stone or oil"; two values give "gold or
    // xp".
    if (i > 0) out += i + 1 == n ? " or " : ", ";
    out += values[i];
  }
  return out;
}

// ---------------------------------------------------------------- storing

void storeInt(Command& c, const Member& m, int v) {
  // The variant holds a pointer to a member, and get_if returns a pointer to that, hence the
  // double dereference. Plain and optional members are both handled, so a spec need not say which
  // one it has.
  if (auto p = std::get_if<int Command::*>(&m)) {
    c.** p = v;
  } else if (auto q = std::get_if<std::optional<int> Command::*>(&m)) {
    c.** q = v;
  }
}

// The same two forms as storeInt, for double members.
void storeDouble(Command& c, const Member& m, double v) {
  if (auto p = std::get_if<double Command::*>(&m)) {
    c.** p = v;
  } else if (auto q = std::get_if<std::optional<double> Command::*>(&m)) {
    c.** q = v;
  }
}

// ---------------------------------------------------------------- decoding one field

struct FieldError {
  std::string text;  // "<field> must be ...", without the type
};

// Reads a list in two stages: the raw length is capped first, then each id is checked and repeats
// are dropped with the order kept. An empty list passes, even for a required field, so the code
// that carries out a command must cope with having no entities.
std::optional<FieldError> readIdList(const FieldSpec& f, const nlohmann::json& v, Command& c,
                                     const CommandLimits& limits) {
  const std::string name(f.name);
  if (!v.is_array()) return FieldError{name + " must be a list of entity ids"};
  // Checked before the loop because the search for duplicates compares each id with those already
  // kept, so its cost grows with the square of the length.
  if (v.size() > MAX_COMMAND_ENTITY_IDS) {
    return FieldError{name + " must hold at most " + std::to_string(MAX_COMMAND_ENTITY_IDS) + " ids"};
  }
  std::vector<EntityId> ids;
  ids.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    const auto id = wholeIn(v[i], 1, static_cast<std::int64_t>(MAX_COMMAND_ENTITY_ID));
    if (!id) return FieldError{name + "[" + std::to_string(i) + "] must be an entity id (a whole number from 1)"};
    const auto e = static_cast<EntityId>(*id);
    // The first occurrence stays; the list is at most MAX_COMMAND_ENTITY_IDS long.
    if (std::find(ids.begin(), ids.end(), e) == ids.end()) ids.push_back(e);
  }
  // Counts distinct ids, not entries. With a limit of 3, the list [5, 5, 7, 5] has four entries
  // but is reduced to [5, 7] and passes.
  if (ids.size() > limits.maxListLength) {
    return FieldError{name + " names more entities than the world holds (at most " +
                      std::to_string(limits.maxListLength) + ")"};
  }
  // The command is written only after the whole list has passed, so a refused list leaves the
  // member as it was.
  c.*std::get<std::vector<EntityId> Command::*>(f.member) = std::move(ids);
  return std::nullopt;
}

// Each resource is optional inside the object, and one that is not named stays unset instead of
// becoming 0. An empty object is accepted, but a null amount is refused, unlike a null field at
// the top level.
std::optional<FieldError> readResources(const FieldSpec& f, const nlohmann::json& v, Command& c) {
  const std::string name(f.name);
  if (!v.is_object()) return FieldError{name + " must be an object of gold, lumber, stone and oil amounts"};
  ResourceAmounts amounts;
  for (const auto& [key, value] : v.items()) {
    // Picks the destination by name. A null pointer marks an unknown resource, which refuses the
    // whole command instead of being skipped.
    std::optional<double>* slot = key == "gold"     ? &amounts.gold
                                  : key == "lumber" ? &amounts.lumber
                                  : key == "stone"  ? &amounts.stone
                                  : key == "oil"    ? &amounts.oil
                                                    : nullptr;
    if (!slot) return FieldError{name + " has an unknown resource " + quoteText(key)};
    const auto amount = finiteWithin(value, MAX_COMMAND_RESOURCE_AMOUNT);
    if (!amount) return FieldError{name + "." + key + " must be a finite number of at most 1e9"};
    *slot = *amount;
  }
  c.*std::get<ResourceAmounts Command::*>(f.member) = amounts;
  return std::nullopt;
}

// The shared path for whole numbers that differ only in range. The text in what completes the
// sentence "<field> must be ...".
std::optional<FieldError> readWholeField(const FieldSpec& f, const nlohmann::json& v, Command& c, std::int64_t lo,
                                         std::int64_t hi, const char* what) {
  const auto n = wholeIn(v, lo, hi);
  if (!n) return FieldError{std::string(f.name) + " must be " + what};
  // The narrowing cast loses nothing, because the ranges passed in by readField lie within an int.
  storeInt(c, f.member, static_cast<int>(*n));
  return std::nullopt;
}

std::optional<FieldError> readField(const FieldSpec& f, const nlohmann::json& v, Command& c,
                                    const CommandLimits& limits) {
  const std::string name(f.name);
  // Each case returns and there is no default, so a compiler that warns about unhandled
  // enumerators can point out a new Kind that lacks a case here.
  switch (f.kind) {
    case Kind::ENTITY_ID:
      return readWholeField(f, v, c, 1, static_cast<std::int64_t>(MAX_COMMAND_ENTITY_ID),
                            "an entity id (a whole number from 1 to 2147483647)");
    case Kind::HERO_OR_NONE: {
      // A negative whole number is how a client says "no hero".
      const auto n = wholeIn(v, -static_cast<std::int64_t>(MAX_COMMAND_ENTITY_ID) - 1,
                             static_cast<std::int64_t>(MAX_COMMAND_ENTITY_ID));
      // The range reaches down to -2^31 so that any negative int means no hero. Zero is neither an
      // entity id nor negative and is refused.
      if (!n || *n == 0) return FieldError{name + " must be an entity id, or negative for none"};
      // A negative number is accepted but not stored, so the member keeps its default just as if
      // the field had been left out.
      if (*n > 0) storeInt(c, f.member, static_cast<int>(*n));
      return std::nullopt;
    }
    case Kind::ID_LIST:
      return readIdList(f, v, c, limits);
    case Kind::TILE_X:
      // On a map 32 tiles wide the range is 0 to 31. A width of 0 makes the upper bound -1, and
      // then no tile is accepted.
      return readWholeField(f, v, c, 0, static_cast<std::int64_t>(limits.mapWidth) - 1,
                            "a whole number within the map");
    case Kind::TILE_Y:
      return readWholeField(f, v, c, 0, static_cast<std::int64_t>(limits.mapHeight) - 1,
                            "a whole number within the map");
    case Kind::BOOLEAN:
      if (!v.is_boolean()) return FieldError{name + " must be true or false"};
      c.*std::get<bool Command::*>(f.member) = v.get<bool>();
      return std::nullopt;
    case Kind::SEAT:
      // The limits are repeated as fixed text in this message and in those of the cases below, so
      // a change to one of the constants needs its message changed as well.
      return readWholeField(f, v, c, 0, MAX_PLAYERS - 1, "a seat (a whole number from 0 to 7)");
    case Kind::QUEUE_INDEX:
      return readWholeField(f, v, c, -1, MAX_COMMAND_QUEUE_INDEX, "a queue index (a whole number from -1 to 255)");
    case Kind::SLOT_INDEX:
      return readWholeField(f, v, c, 0, MAX_INVENTORY_SLOT_INDEX, "an inventory slot (a whole number from 0 to 29)");
    case Kind::BAR_INDEX:
      return readWholeField(f, v, c, 0, MAX_ACTION_BAR_INDEX, "an action bar index (a whole number from 0 to 11)");
    case Kind::DEFINITION_ID:
      // is_string() has to be tested first: get_ref throws when the value is not a string, and the
      // short circuit keeps it from being reached.
      if (!v.is_string() || !isDefinitionId(v.get_ref<const std::string&>())) {
        return FieldError{name + " must be an id of lower-case letters, digits and underscores (at most 64)"};
      }
      c.*std::get<std::string Command::*>(f.member) = v.get<std::string>();
      return std::nullopt;
    case Kind::CHOICE: {
      if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        for (std::size_t i = 0; i < f.choiceCount; ++i) {
          // The comparison is exact, so "Gold" does not match "gold".
          if (f.choices[i] == s) {
            c.*std::get<std::string Command::*>(f.member) = s;
            return std::nullopt;
          }
        }
      }
      return FieldError{name + " must be one of " + joined(f.choices, f.choiceCount)};
    }
    case Kind::DIRECTION:
    case Kind::PIXEL: {
      // The two kinds share this case and differ only in their bound. Direction components are
      // limited in size but not normalised, so a reader of dirX and dirY cannot assume a vector of
      // length 1.
      const double bound = f.kind == Kind::DIRECTION ? MAX_COMMAND_DIRECTION : MAX_COMMAND_PIXEL;
      const auto d = finiteWithin(v, bound);
      if (!d) return FieldError{name + " must be a finite number of at most 1e6"};
      storeDouble(c, f.member, *d);
      return std::nullopt;
    }
    case Kind::RESOURCES:
      return readResources(f, v, c);
  }
  // Reached only if kind holds a value outside the enumeration; the function must return something
  // there, and an error refuses the command.
  return FieldError{name + " has no rule"};
}

// A refusal carries text and no command, while a success carries a command and an empty text, so
// callers can tell them apart by either part.
DecodedCommand refuse(std::string text) { return DecodedCommand{std::nullopt, std::move(text)}; }

// ---------------------------------------------------------------- encoding one field

void writeField(const FieldSpec& f, const Command& c, nlohmann::json& out) {
  const std::string name(f.name);
  // Chooses the form by the member's type, not by the spec's kind. The lambda is compiled once for
  // each alternative of the variant, so the branches need if constexpr to discard code that does
  // not fit the type.
  std::visit(
      [&](auto member) {
        using M = std::remove_cv_t<std::remove_reference_t<decltype(c.*member)>>;
        const M& value = c.*member;
        if constexpr (std::is_same_v<M, std::optional<int>> || std::is_same_v<M, std::optional<double>>) {
          // An unset optional produces no key. If the field is required for the type, the encoded
          // command would be refused as incomplete when it is decoded.
          if (value) out[name] = *value;
        } else if constexpr (std::is_same_v<M, std::string>) {
          // An empty string counts as not set, in line with decoding, where neither an id nor a
          // choice can be empty.
          if (!value.empty()) out[name] = value;
        } else if constexpr (std::is_same_v<M, ResourceAmounts>) {
          // The object is written even when no amount is set, which decoding accepts as a
          // resources field without amounts.
          nlohmann::json amounts = nlohmann::json::object();
          if (value.gold) amounts["gold"] = *value.gold;
          if (value.lumber) amounts["lumber"] = *value.lumber;
          if (value.stone) amounts["stone"] = *value.stone;
          if (value.oil) amounts["oil"] = *value.oil;
          out[name] = std::move(amounts);
        } else if constexpr (std::is_same_v<M, bool>) {
          if (value || !f.omitWhenFalse) out[name] = value;
        } else {
          // Plain numbers and id lists have no unset state, so they are written as they are,
          // including a default value or an empty list.
          out[name] = value;
        }
      },
      f.member);
}

}  // namespace

std::string_view commandTypeName(CommandType type) {
  // A value outside the enumeration, for example from a bad cast, yields an empty name instead of
  // reading past the table.
  const auto i = static_cast<std::size_t>(type);
  return i < COMMAND_TYPE_NAMES.size() ? COMMAND_TYPE_NAMES[i] : std::string_view{};
}

// The match is exact and case-sensitive, and the position found becomes the enumerator.
std::optional<CommandType> parseCommandType(std::string_view name) {
  for (std::size_t i = 0; i < COMMAND_TYPE_NAMES.size(); ++i) {
    if (COMMAND_TYPE_NAMES[i] == name) return static_cast<CommandType>(i);
  }
  return std::nullopt;
}

CommandLimits commandLimitsFor(int mapWidth, int mapHeight, std::size_t entityCount) {
  // A list of distinct ids cannot be longer than the number of entities, so a small world lowers
  // the cap: 12 entities give 12, while a very large world stays at MAX_COMMAND_ENTITY_IDS.
  return CommandLimits{mapWidth, mapHeight, std::min(entityCount, MAX_COMMAND_ENTITY_IDS)};
}

// The limits are a snapshot of the world, so take them again when the entity count may have
// changed.
CommandLimits commandLimitsFor(const TileMap& map, const World& world) {
  return commandLimitsFor(map.width(), map.height(), world.entityCount());
}

// Nothing is returned half decoded: each fault ends the call with a message and no command. Once
// the type is known, messages start with its name, since the same field can belong to many types.
DecodedCommand decodeCommand(const nlohmann::json& input, const CommandLimits& limits) {
  if (!input.is_object()) return refuse("command: must be an object");
  const auto typeIt = input.find("type");
  if (typeIt == input.end() || !typeIt->is_string()) return refuse("command: type must be a command type name");
  const std::string& typeName = typeIt->get_ref<const std::string&>();
  const std::optional<CommandType> type = parseCommandType(typeName);
  if (!type) return refuse("command: unknown type " + quoteText(typeName));

  const std::string prefix = std::string(commandTypeName(*type)) + ": ";
  const TypeRules& rules = typeRules()[static_cast<std::size_t>(*type)];

  // Every key must be one the type uses.
  for (const auto& [key, value] : input.items()) {
    // Both keys are allowed for every type and so appear in no rule list; playerId is checked
    // separately below.
    if (key == "type" || key == "playerId") continue;
    bool known = false;
    for (const FieldUse& use : rules.fields) known = known || use.field->name == key;
    // A field that is valid elsewhere is still refused here when this type does not list it:
    // gather with a queue key gives the message gather: unknown field "queue".
    if (!known) return refuse(prefix + "unknown field " + quoteText(key));
  }

  Command c;
  c.type = *type;
  // A missing or null playerId is accepted and leaves the member unset.
  if (const auto it = input.find("playerId"); it != input.end() && !it->is_null()) {
    // One range test covers both groups of ids and the gap between them, and the next two tests
    // cut the gap out. For example 50 lies within -1 to 103 but is neither at most 8 nor at least
    // 100, so it is refused.
    const auto id = wholeIn(*it, NEUTRAL_PLAYER_ID, SPECTATOR_ID_BASE + MAX_SPECTATORS - 1);
    const bool playerRange = id && *id <= CREEP_PLAYER_ID;
    const bool spectatorRange = id && *id >= SPECTATOR_ID_BASE;
    if (!playerRange && !spectatorRange) return refuse(prefix + "playerId must be a player id (-1 to 8 or 100 to 103)");
    c.playerId = static_cast<int>(*id);
  }

  for (const FieldUse& use : rules.fields) {
    const auto it = input.find(use.field->name);
    // Null is treated like an absent key, so it satisfies an optional field but not a required
    // one.
    if (it == input.end() || it->is_null()) {
      if (use.required) return refuse(prefix + std::string(use.field->name) + " is required");
      continue;
    }
    if (auto err = readField(*use.field, *it, c, limits)) return refuse(prefix + err->text);
  }
  // This has to wait until the loop has read both fields. A targetX of 5 without a targetY is
  // refused; giving both or neither passes.
  if (rules.targetPointPaired && c.targetX.has_value() != c.targetY.has_value()) {
    return refuse(prefix + "targetX and targetY must be given together");
  }
  return DecodedCommand{std::move(c), ""};
}

// Writes only the members listed for the command's type, so a value set in any other member is
// lost without notice. The playerId key appears only when it is set.
nlohmann::json encodeCommand(const Command& command) {
  nlohmann::json out = nlohmann::json::object();
  out["type"] = std::string(commandTypeName(command.type));
  if (command.playerId) out["playerId"] = *command.playerId;
  const auto i = static_cast<std::size_t>(command.type);
  // Guards the table access below. For a type outside the enumeration the result holds an empty
  // type name, plus the player id if there is one, and decoding it fails as an unknown type.
  if (i >= COMMAND_TYPE_COUNT) return out;
  for (const FieldUse& use : typeRules()[i].fields) writeField(*use.field, command, out);
  return out;
}

}  // namespace korvath::sim
