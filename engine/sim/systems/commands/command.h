// The command record: the vocabulary of every order a player, a computer opponent, a trigger or a
// remote peer gives the simulation, and its one wire form.
//
// A command arrives from outside (a peer's turn list, a scenario file, the client) as JSON and
// becomes a Command only through decodeCommand, which checks every field before anything reads
// it: the type is from the closed set, entity ids and tiles are finite whole numbers in range,
// strings are short and from their closed sets, lists are capped and free of duplicates. A JSON
// value is never cast to an integer before it has been checked. What decoding cannot know (does
// the entity exist, may the sender control it, is the definition id known, is an amount
// affordable) is checked when the command executes.
//
// Wire form: an object with "type", an optional "playerId" and exactly the fields its type uses,
// under the names below. Keys a type does not use are refused, so a peer cannot smuggle data
// through a command; null for an optional field means absent. encodeCommand writes the same
// form, and decodeCommand(encodeCommand(c)) == c for every command that decodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/entity_id.h"

namespace korvath::sim {

class TileMap;
class World;

// Every command type, with its wire name. The order is the enumeration order and never changes.
#define KORVATH_COMMAND_TYPES(X)                        \
  X(MOVE, "move")                                       \
  X(ATTACK, "attack")                                   \
  X(ATTACK_MOVE, "attack_move")                         \
  X(BUILD, "build")                                     \
  X(TRAIN, "train")                                     \
  X(CANCEL_TRAIN, "cancel_train")                       \
  X(RESEARCH, "research")                               \
  X(CANCEL_RESEARCH, "cancel_research")                 \
  X(BUILD_UPGRADE, "build_upgrade")                     \
  X(CANCEL_BUILDING_UPGRADE, "cancel_building_upgrade") \
  X(CANCEL_BUILDING, "cancel_building")                 \
  X(GATHER, "gather")                                   \
  X(REPAIR, "repair")                                   \
  X(STOP, "stop")                                       \
  X(HOLD_POSITION, "hold_position")                     \
  X(PATROL, "patrol")                                   \
  X(FOLLOW, "follow")                                   \
  X(CAST_SPELL, "cast_spell")                           \
  X(GARRISON_BELL, "garrison_bell")                     \
  X(SET_OBELISK_ASPECT, "set_obelisk_aspect")           \
  X(INSTALL_WATCHER, "install_watcher")                 \
  X(SET_WARP_TARGET, "set_warp_target")                 \
  X(SET_RALLY, "set_rally")                             \
  X(BOARD, "board")                                     \
  X(TRAVEL_TUNNEL, "travel_tunnel")                     \
  X(PLACE_TUNNEL_EXIT, "place_tunnel_exit")             \
  X(UNLOAD, "unload")                                   \
  X(UNLOAD_CORPSES, "unload_corpses")                   \
  X(UNLOAD_SINGLE, "unload_single")                     \
  X(RETURN_RESOURCES, "return_resources")               \
  X(TOGGLE_AUTO_REPAIR, "toggle_auto_repair")           \
  X(TRADE_EXCHANGE, "trade_exchange")                   \
  X(ASSIGN_TRADE_ROUTE, "assign_trade_route")           \
  X(SEND_RESOURCES, "send_resources")                   \
  X(POSSESS_START, "possess_start")                     \
  X(POSSESS_END, "possess_end")                         \
  X(DIRECT_MOVE, "direct_move")                         \
  X(POSSESS_TARGET, "possess_target")                   \
  X(SURRENDER, "surrender")                             \
  X(ELIMINATE_PLAYER, "eliminate_player")               \
  X(BUY_ITEM, "buy_item")                               \
  X(GAMBLE_BUY, "gamble_buy")                           \
  X(PICKUP_ITEM, "pickup_item")                         \
  X(TOGGLE_DOOR, "toggle_door")                         \
  X(DROP_ITEM, "drop_item")                             \
  X(REORDER_INVENTORY, "reorder_inventory")             \
  X(USE_ITEM, "use_item")                               \
  X(EQUIP_ITEM, "equip_item")                           \
  X(UNEQUIP_ITEM, "unequip_item")                       \
  X(DROP_EQUIPPED_ITEM, "drop_equipped_item")           \
  X(SELL_ITEM, "sell_item")                             \
  X(SET_ACTION_BAR, "set_action_bar")                   \
  X(LEARN_HERO_ABILITY, "learn_hero_ability")           \
  X(SPEND_HERO_STAT, "spend_hero_stat")

enum class CommandType : std::uint8_t {
#define KORVATH_COMMAND_ENUM(name, text) name,
  KORVATH_COMMAND_TYPES(KORVATH_COMMAND_ENUM)
#undef KORVATH_COMMAND_ENUM
};

#define KORVATH_COMMAND_COUNT(name, text) +1
inline constexpr std::size_t COMMAND_TYPE_COUNT = 0 KORVATH_COMMAND_TYPES(KORVATH_COMMAND_COUNT);
#undef KORVATH_COMMAND_COUNT

// The wire name ("attack_move"); "" for a value outside the enumeration.
std::string_view commandTypeName(CommandType type);
// The type of a wire name; none for anything else (the match is exact and case-sensitive).
std::optional<CommandType> parseCommandType(std::string_view name);

// ---------------------------------------------------------------- caps and closed sets

// The fixed cap on an id list (entityIds, builderIds), whatever the world's size. A list longer
// than this is refused before its elements are read.
inline constexpr std::size_t MAX_COMMAND_ENTITY_IDS = 512;
// The longest string field (definition ids, enumeration values).
inline constexpr std::size_t MAX_COMMAND_STRING_LENGTH = 64;
// Inventory slot indices (slotIndex, fromSlot, toSlot) lie in 0 .. MAX_INVENTORY_SLOT_INDEX
// (the largest bag holds 30 slots); action bar indices (index, index2) in 0 .. 11; queue
// indices in -1 .. MAX_COMMAND_QUEUE_INDEX (-1: the first item, for cancel_research).
inline constexpr int MAX_INVENTORY_SLOT_INDEX = 29;
inline constexpr int MAX_ACTION_BAR_INDEX = 11;
inline constexpr int MAX_COMMAND_QUEUE_INDEX = 255;
// Magnitude caps of the free numbers: direction components (normalised when executed), pixel
// positions and the amounts of send_resources.
inline constexpr double MAX_COMMAND_DIRECTION = 1.0e6;
inline constexpr double MAX_COMMAND_PIXEL = 1.0e6;
inline constexpr double MAX_COMMAND_RESOURCE_AMOUNT = 1.0e9;
// The largest entity id a command may name (ids are 32-bit, counted from 1).
inline constexpr double MAX_COMMAND_ENTITY_ID = 2147483647.0;

// ---------------------------------------------------------------- the record

// The amounts of send_resources: each resource present or absent. The decoder keeps any finite
// amount within MAX_COMMAND_RESOURCE_AMOUNT (10.5, 0 and negatives included); execution refuses
// the whole transfer unless every present amount is a positive whole number.
struct ResourceAmounts {
  std::optional<double> gold;
  std::optional<double> lumber;
  std::optional<double> stone;
  std::optional<double> oil;
  bool operator==(const ResourceAmounts&) const = default;
};

// One flat record for every type; a type uses only the fields its decoder lists (the rest keep
// their initial values). Required ids are plain EntityId (0 = unset; a decoded command never
// holds 0 there); ids and tiles a type may leave out are optional. A string field that is empty
// is absent: a decoded string is never empty.
struct Command {
  CommandType type = CommandType::STOP;
  // The issuing player; absent: the local player.
  std::optional<int> playerId;

  // Unit lists, in command order without duplicates.
  std::vector<EntityId> entityIds;
  std::vector<EntityId> builderIds;  // build

  std::optional<EntityId> targetEntityId;
  std::optional<int> targetX;
  std::optional<int> targetY;
  bool queue = false;  // move, attack_move
  // move: transports among the movers that carry cargo set it down by the target tile (the smart
  // click of a loaded transport on open ground). Encoded only when true.
  bool unloadAtTarget = false;

  std::string buildingTypeId;  // build
  int gridX = 0;               // build, place_tunnel_exit
  int gridY = 0;
  bool shiftQueued = false;  // build

  EntityId buildingEntityId = 0;
  std::string unitTypeId;         // train
  std::optional<int> queueIndex;  // cancel_train (required), cancel_research (absent or -1: first)
  std::string upgradeId;          // research
  std::string targetBuildingId;   // build_upgrade: the building type to upgrade into

  EntityId casterId = 0;  // cast_spell
  std::string spellId;    // cast_spell, set_action_bar

  std::string aspect;    // set_obelisk_aspect: sun, scales, vigor, swiftness, toil, stars
  std::string polarity;  // blessing, curse (absent: blessing)
  std::string slot;      // major, minor

  EntityId crystalEntityId = 0;  // set_warp_target
  int x = 0;                     // set_rally
  int y = 0;

  EntityId transportId = 0;  // board, unload, unload_single
  EntityId tunnelId = 0;     // travel_tunnel
  EntityId entranceId = 0;   // place_tunnel_exit
  EntityId carrierId = 0;    // unload_corpses
  EntityId unitId = 0;       // unload_single, assign_trade_route

  std::string resourceType;  // trade_exchange: lumber, stone, oil
  bool isBuying = false;

  EntityId sourceEntityId = 0;  // assign_trade_route
  EntityId destinationEntityId = 0;

  int toPlayerId = 0;  // send_resources
  ResourceAmounts resources;
  std::optional<double> pixelX;
  std::optional<double> pixelY;

  EntityId entityId = 0;  // possess_start, possess_end, direct_move, possess_target
  double dirX = 0;        // direct_move
  double dirY = 0;

  int targetPlayerId = 0;  // eliminate_player

  EntityId shopEntityId = 0;  // buy_item, gamble_buy
  std::string itemId;         // buy_item, set_action_bar
  std::string equipSlot;      // gamble_buy, unequip_item, drop_equipped_item
  // Hero commands; buy_item and gamble_buy may leave it out (a negative id on the wire too).
  std::optional<EntityId> heroEntityId;
  EntityId groundItemEntityId = 0;  // pickup_item
  EntityId doorEntityId = 0;        // toggle_door
  int slotIndex = 0;                // drop_item, use_item, equip_item, sell_item
  int fromSlot = 0;                 // reorder_inventory
  int toSlot = 0;
  std::string mode;  // sell_item: gold, xp
  std::string op;    // set_action_bar: swap, clear, place_spell, place_item
  int index = 0;
  std::optional<int> index2;
  std::string abilityId;  // set_action_bar, learn_hero_ability
  std::string heroId;     // learn_hero_ability, spend_hero_stat: the hero's definition id
  std::string stat;       // spend_hero_stat: might, swiftness, focus

  bool operator==(const Command&) const = default;
};

// ---------------------------------------------------------------- decoding and encoding

// What a decoder checks against: tiles lie in 0 .. mapWidth - 1 and 0 .. mapHeight - 1, and an id
// list holds at most maxListLength distinct ids. maxListLength is
// min(the world's entity count, MAX_COMMAND_ENTITY_IDS); commandLimitsFor computes it.
struct CommandLimits {
  int mapWidth = 0;
  int mapHeight = 0;
  std::size_t maxListLength = 0;
};

CommandLimits commandLimitsFor(int mapWidth, int mapHeight, std::size_t entityCount);
// The limits of a running match: its map and its world as they are now.
CommandLimits commandLimitsFor(const TileMap& map, const World& world);

// Either a command or, when the input is refused, a message naming the type, the field and the
// reason ("move: targetX must be a whole number within the map").
struct DecodedCommand {
  std::optional<Command> command;
  std::string error;
};

DecodedCommand decodeCommand(const nlohmann::json& input, const CommandLimits& limits);

// The wire form: "type", "playerId" when present, and the fields the type uses (optional ones
// only when present).
nlohmann::json encodeCommand(const Command& command);

}  // namespace korvath::sim
