/*
 * Runs a table of JSON commands through decodeCommand and checks each row as either accepted or
 * refused. An accepted row goes decode, encode, decode again: the encoded JSON must equal the
 * expected wire form, and both decoded commands must be equal. A refused row must yield no command
 * and an error containing the text the row names. The small helpers build the rows, and the limits
 * a row is decoded under come from the map size shared by the table and the row's own entity
 * count. After the rows, the test checks that every command type was accepted at least once and
 * that type names convert both ways.
 */
#include "sim/systems/commands/command.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

namespace korvath::sim {
namespace {

// The table spells out coordinates that depend on this width: gridX 63 is the last accepted column
// and 64 is refused. Changing it means changing those rows too.
constexpr int MAP_W = 64;
// Differs from the width so that mixed-up axes show: gridX 63 is accepted although it would be off
// the map if checked against 48. For y, 47 is accepted and 48 refused.
constexpr int MAP_H = 48;
// Entity count for rows that don't set their own. It is above the 512-id list limit, so it doesn't
// cut in first on ordinary rows. It bounds how many ids a list may name, not their values: the row
// with the single id 2147483647 is accepted under 600.
constexpr std::size_t WORLD_ENTITIES = 600;
// Compares unequal to everything, itself included, so a range check written as "refuse if below or
// above" would let it through. The rows using it make sure tiles, entity ids and free numbers each
// refuse it.
const double NaN = std::numeric_limits<double>::quiet_NaN();
// Used with both signs: targetX gets the positive infinity and targetY the negative one, so the
// upper and the lower bound each meet a value that no finite limit contains.
const double INF = std::numeric_limits<double>::infinity();

// Throws on malformed text. The table is built in full before the loop starts, so one typo in a
// row's JSON ends the test before a single row is checked.
nlohmann::json parse(const char* text) { return nlohmann::json::parse(text); }

// The command text with one value replaced (JSON text cannot spell NaN or the infinities).
nlohmann::json with(const char* text, const char* pointer, nlohmann::json value) {
  // A fresh parse for each call, so rows that share a base text such as MOVE can't see each
  // other's changes.
  nlohmann::json j = parse(text);
  // Indexing by pointer replaces a value that exists and creates a member that doesn't. "/targetX"
  // overwrites the 30 in MOVE, "/speed" adds an unknown field, and "/entityIds/1" reaches the
  // second element of the list.
  j[nlohmann::json::json_pointer(pointer)] = std::move(value);
  return j;
}

// Gives the ids 1 to n. They start at 1 because 0 is refused as an entity id, and they are
// distinct because the decoder drops duplicates: with repeats, a list of 513 could shrink to 512
// or fewer and no longer test the length limit.
nlohmann::json idList(std::size_t n) {
  // Starts as an explicit array because a default json value is null, so n = 0 gives [] and not
  // null.
  nlohmann::json ids = nlohmann::json::array();
  for (std::size_t i = 1; i <= n; ++i) ids.push_back(i);
  return ids;
}

// One row of the table. Whether the error is empty decides which half of the loop the row takes,
// so a refused row needs a non-empty message; with an empty one it would be checked as an accepted
// row.
struct Case {
  // Held as a JSON value and not as text, since that is how a row can carry NaN or an infinity.
  nlohmann::json input;
  // Accepted: the wire form the decoded command encodes to ("" = the input itself).
  // Refused: empty.
  std::string encoded;
  // Refused: a part of the message; accepted: empty.
  std::string error;
  // Passed to commandLimitsFor for this row alone. Rows about list length override it: 3 to make a
  // list of four ids too long for the world, 100000 to leave the 512-id limit as the one being
  // tested.
  std::size_t entities = WORLD_ENTITIES;
};

// Builds an accepted row. Leave out the wire form when the input is already canonical; give it
// when decoding changes something, such as a default filled in or a duplicate dropped. A row that
// needs its own entity count but no separate wire form passes "" to reach the last parameter.
Case ok(nlohmann::json input, std::string encoded = "", std::size_t entities = WORLD_ENTITIES) {
  // An empty wire form is stored as "=", the mark the loop looks for to compare against the input
  // itself. Passing "=" directly has the same effect.
  return Case{std::move(input), encoded.empty() ? "=" : std::move(encoded), "", entities};
}
// Builds a refused row. The error is matched as a substring, so a row may give just the start of a
// long message, such as "gamble_buy: equipSlot must be one of", and stay valid when the list of
// choices after it changes.
Case bad(nlohmann::json input, std::string error, std::size_t entities = WORLD_ENTITIES) {
  return Case{std::move(input), "", std::move(error), entities};
}

// One table for the whole wire form: a canonical example of every type (which must round-trip
// through encode and decode unchanged), the inputs that are accepted but normalised, and the
// refusals, each with the part of the message that names the field and the reason.
TEST(CommandDecode, EveryTypeDecodesAndRefusesMalformedInput) {
  // Base for the refusals made by changing one value; everything else in it is valid, so the
  // refusal can be put down to that value. It is also an accepted row compared with its own
  // encoding, so it must spell out "queue":false, which the encoder writes for a move even when
  // the input leaves it out. It names two entities so that "/entityIds/1" replaces an existing
  // element.
  const char* MOVE = R"({"type":"move","playerId":0,"entityIds":[1,2],"targetX":30,"targetY":12,"queue":false})";
  // Base for the targetEntityId refusals. It leaves out playerId, which is optional, so those rows
  // concern the target id alone.
  const char* ATTACK = R"({"type":"attack","entityIds":[1],"targetEntityId":7})";
  // Rows are independent, so their order matters only for reading. Limits are mostly pinned from
  // both sides: 512 ids pass and 513 fail, entity id 2147483647 passes and 2147483648 fails,
  // inventory slot 29 passes and 30 fails, action bar index 11 passes and 12 fails. Player ids
  // have a gap: 3 and 103 pass, while 9, 99 and 104 fail, and -1 passes where -2 fails. Messages
  // start with the command type, or with "command" when the type itself is missing or unknown. A
  // new command type needs an accepted row here, or the count after the loop fails.
  const std::vector<Case> cases = {
      // ------------------------------------------------ one canonical example per type
      ok(parse(MOVE)),
      ok(parse(R"({"type":"attack","playerId":1,"entityIds":[1],"targetEntityId":7})")),
      ok(parse(R"({"type":"attack_move","entityIds":[2,1],"targetX":0,"targetY":47,"queue":true})")),
      ok(parse(
          R"({"type":"build","playerId":0,"builderIds":[4],"buildingTypeId":"dwarf_farm","gridX":63,"gridY":0,"shiftQueued":true})")),
      ok(parse(R"({"type":"train","buildingEntityId":5,"unitTypeId":"dwarf_miner"})")),
      ok(parse(R"({"type":"cancel_train","buildingEntityId":5,"queueIndex":2})")),
      ok(parse(R"({"type":"research","buildingEntityId":5,"upgradeId":"dwarf_road_upgrade"})")),
      ok(parse(R"({"type":"cancel_research","buildingEntityId":5,"queueIndex":-1})")),
      ok(parse(R"({"type":"build_upgrade","buildingEntityId":5,"targetBuildingId":"dwarf_keep"})")),
      ok(parse(R"({"type":"cancel_building_upgrade","buildingEntityId":5})")),
      ok(parse(R"({"type":"cancel_building","buildingEntityId":5})")),
      ok(parse(R"({"type":"gather","entityIds":[2],"targetX":10,"targetY":11})")),
      ok(parse(R"({"type":"repair","entityIds":[2],"targetEntityId":5})")),
      ok(parse(R"({"type":"stop","entityIds":[1,2]})")),
      ok(parse(R"({"type":"hold_position","entityIds":[1]})")),
      ok(parse(R"({"type":"patrol","entityIds":[1],"targetX":5,"targetY":6})")),
      ok(parse(R"({"type":"follow","entityIds":[1],"targetEntityId":2})")),
      ok(parse(R"({"type":"cast_spell","casterId":9,"spellId":"fireball","targetX":4,"targetY":4})")),
      ok(parse(R"({"type":"garrison_bell","buildingEntityId":5})")),
      ok(parse(
          R"({"type":"set_obelisk_aspect","buildingEntityId":5,"aspect":"sun","polarity":"curse","slot":"minor"})")),
      ok(parse(R"({"type":"install_watcher","buildingEntityId":5})")),
      ok(parse(R"({"type":"set_warp_target","crystalEntityId":12})")),
      ok(parse(R"({"type":"set_rally","buildingEntityId":5,"x":20,"y":21})")),
      ok(parse(R"({"type":"board","transportId":30,"entityIds":[1,2]})")),
      ok(parse(R"({"type":"travel_tunnel","tunnelId":31,"entityIds":[1]})")),
      ok(parse(R"({"type":"place_tunnel_exit","entranceId":31,"gridX":40,"gridY":40})")),
      ok(parse(R"({"type":"unload","transportId":30})")),
      ok(parse(R"({"type":"unload_corpses","carrierId":32})")),
      ok(parse(R"({"type":"unload_single","transportId":30,"unitId":1})")),
      ok(parse(R"({"type":"return_resources","entityIds":[2]})")),
      ok(parse(R"({"type":"toggle_auto_repair","entityIds":[2]})")),
      ok(parse(R"({"type":"trade_exchange","resourceType":"lumber","isBuying":false})")),
      ok(parse(R"({"type":"assign_trade_route","unitId":40,"sourceEntityId":41,"destinationEntityId":42})")),
      // 10.5 gold decodes: the whole-number rule belongs to the transfer itself.
      ok(parse(
          R"({"type":"send_resources","playerId":0,"toPlayerId":1,"resources":{"gold":10.5,"oil":100},"pixelX":320.5,"pixelY":-16})")),
      ok(parse(R"({"type":"possess_start","entityId":9})")),
      ok(parse(R"({"type":"possess_end","entityId":9})")),
      ok(parse(R"({"type":"direct_move","entityId":9,"dirX":-0.6,"dirY":0.8})")),
      ok(parse(R"({"type":"possess_target","entityId":9,"targetEntityId":10})")),
      ok(parse(R"({"type":"surrender","playerId":3})")),
      ok(parse(R"({"type":"eliminate_player","playerId":0,"targetPlayerId":2})")),
      ok(parse(R"({"type":"buy_item","shopEntityId":50,"itemId":"minor_healing_potion","heroEntityId":9})")),
      ok(parse(R"({"type":"gamble_buy","shopEntityId":51,"equipSlot":"trinket"})")),
      ok(parse(R"({"type":"pickup_item","heroEntityId":9,"groundItemEntityId":60})")),
      ok(parse(R"({"type":"toggle_door","heroEntityId":9,"doorEntityId":61})")),
      ok(parse(R"({"type":"drop_item","heroEntityId":9,"slotIndex":0})")),
      ok(parse(R"({"type":"reorder_inventory","heroEntityId":9,"fromSlot":0,"toSlot":29})")),
      ok(parse(R"({"type":"use_item","heroEntityId":9,"slotIndex":3,"targetEntityId":10})")),
      ok(parse(R"({"type":"equip_item","heroEntityId":9,"slotIndex":4})")),
      ok(parse(R"({"type":"unequip_item","heroEntityId":9,"equipSlot":"weapon"})")),
      ok(parse(R"({"type":"drop_equipped_item","heroEntityId":9,"equipSlot":"boots"})")),
      ok(parse(R"({"type":"sell_item","heroEntityId":9,"slotIndex":2,"mode":"xp"})")),
      ok(parse(R"({"type":"set_action_bar","heroEntityId":9,"op":"swap","index":0,"index2":11})")),
      ok(parse(R"({"type":"learn_hero_ability","heroEntityId":9,"heroId":"thorgrim","abilityId":"rune_strike"})")),
      ok(parse(R"({"type":"spend_hero_stat","heroEntityId":9,"heroId":"thorgrim","stat":"might"})")),

      // ------------------------------------------------ accepted and normalised
      ok(parse(R"({"type":"move","playerId":null,"entityIds":[3,1,3,2,1],"targetX":30.0,"targetY":12})"),
         R"({"type":"move","entityIds":[3,1,2],"targetX":30,"targetY":12,"queue":false})"),
      ok(parse(R"({"type":"move","entityIds":[4],"targetX":3,"targetY":5,"queue":false,"unloadAtTarget":true})"), "="),
      ok(parse(R"({"type":"move","entityIds":[4],"targetX":3,"targetY":5,"unloadAtTarget":false})"),
         R"({"type":"move","entityIds":[4],"targetX":3,"targetY":5,"queue":false})"),
      // Duplicates are dropped before the world's entity count caps the list.
      ok(parse(R"({"type":"stop","entityIds":[1,2,2,3,1]})"), R"({"type":"stop","entityIds":[1,2,3]})", 3),
      ok(parse(R"({"type":"stop","entityIds":[]})"), R"({"type":"stop","entityIds":[]})", 0),
      ok(with(R"({"type":"stop"})", "/entityIds", idList(512)), "", 100000),
      ok(parse(R"({"type":"build","buildingTypeId":"goblin_wall","gridX":1,"gridY":2})"),
         R"({"type":"build","builderIds":[],"buildingTypeId":"goblin_wall","gridX":1,"gridY":2,"shiftQueued":false})"),
      ok(parse(R"({"type":"cancel_research","buildingEntityId":5})")),
      ok(parse(R"({"type":"set_obelisk_aspect","buildingEntityId":5,"aspect":"vigor","slot":"major"})")),
      ok(parse(R"({"type":"buy_item","shopEntityId":50,"itemId":"bag_expansion","heroEntityId":-1})"),
         R"({"type":"buy_item","shopEntityId":50,"itemId":"bag_expansion"})"),
      ok(parse(R"({"type":"possess_target","entityId":9,"targetEntityId":null})"),
         R"({"type":"possess_target","entityId":9})"),
      ok(parse(R"({"type":"attack","playerId":103,"entityIds":[2147483647],"targetEntityId":1})")),
      ok(parse(R"({"type":"attack","playerId":-1,"entityIds":[1],"targetEntityId":1})")),

      // ------------------------------------------------ the envelope
      bad(parse("[]"), "command: must be an object"),
      bad(parse(R"({"entityIds":[1]})"), "command: type must be"),
      bad(parse(R"({"type":3})"), "command: type must be"),
      bad(parse(R"({"type":"teleport"})"), "command: unknown type \"teleport\""),
      bad(parse(R"({"type":"MOVE"})"), "command: unknown type \"MOVE\""),
      bad(with(MOVE, "/speed", 2), "move: unknown field \"speed\""),
      bad(parse(R"({"type":"stop","entityIds":[1],"targetX":3})"), "stop: unknown field \"targetX\""),
      bad(parse(R"({"type":"surrender","winner":1})"), "surrender: unknown field \"winner\""),
      bad(with(MOVE, "/playerId", 9), "move: playerId must be a player id"),
      bad(with(MOVE, "/playerId", 99), "move: playerId must be a player id"),
      bad(with(MOVE, "/playerId", 104), "move: playerId must be a player id"),
      bad(with(MOVE, "/playerId", -2), "move: playerId must be a player id"),
      bad(with(MOVE, "/playerId", 0.5), "move: playerId must be a player id"),
      bad(with(MOVE, "/playerId", "0"), "move: playerId must be a player id"),
      bad(with(MOVE, "/playerId", true), "move: playerId must be a player id"),

      // ------------------------------------------------ tiles
      bad(with(MOVE, "/targetX", NaN), "move: targetX must be a whole number within the map"),
      bad(with(MOVE, "/targetX", INF), "move: targetX must be a whole number within the map"),
      bad(with(MOVE, "/targetY", -INF), "move: targetY must be a whole number within the map"),
      bad(with(MOVE, "/targetX", 1.5), "move: targetX must be a whole number within the map"),
      bad(with(MOVE, "/targetX", 1e300), "move: targetX must be a whole number within the map"),
      bad(with(MOVE, "/targetX", MAP_W), "move: targetX must be a whole number within the map"),
      bad(with(MOVE, "/targetY", MAP_H), "move: targetY must be a whole number within the map"),
      bad(with(MOVE, "/targetX", -1), "move: targetX must be a whole number within the map"),
      bad(with(MOVE, "/targetX", "30"), "move: targetX must be a whole number within the map"),
      bad(with(MOVE, "/targetX", false), "move: targetX must be a whole number within the map"),
      bad(parse(R"({"type":"build","buildingTypeId":"dwarf_farm","gridX":64,"gridY":0})"),
          "build: gridX must be a whole number within the map"),
      bad(parse(R"({"type":"set_rally","buildingEntityId":5,"x":1,"y":-3})"),
          "set_rally: y must be a whole number within the map"),
      bad(parse(R"({"type":"place_tunnel_exit","entranceId":31,"gridX":2.25,"gridY":1})"),
          "place_tunnel_exit: gridX must be a whole number within the map"),
      bad(parse(R"({"type":"cast_spell","casterId":9,"spellId":"blizzard","targetX":4})"),
          "cast_spell: targetX and targetY must be given together"),
      bad(parse(R"({"type":"use_item","heroEntityId":9,"slotIndex":0,"targetY":4})"),
          "use_item: targetX and targetY must be given together"),

      // ------------------------------------------------ entity ids and lists
      bad(with(ATTACK, "/targetEntityId", 0), "attack: targetEntityId must be an entity id"),
      bad(with(ATTACK, "/targetEntityId", -3), "attack: targetEntityId must be an entity id"),
      bad(with(ATTACK, "/targetEntityId", 7.5), "attack: targetEntityId must be an entity id"),
      bad(with(ATTACK, "/targetEntityId", 2147483648.0), "attack: targetEntityId must be an entity id"),
      bad(with(ATTACK, "/targetEntityId", 1e300), "attack: targetEntityId must be an entity id"),
      bad(with(ATTACK, "/targetEntityId", NaN), "attack: targetEntityId must be an entity id"),
      bad(with(ATTACK, "/targetEntityId", "7"), "attack: targetEntityId must be an entity id"),
      bad(with(ATTACK, "/targetEntityId", true), "attack: targetEntityId must be an entity id"),
      bad(parse(R"({"type":"attack","entityIds":[1],"targetEntityId":18446744073709551615})"),
          "attack: targetEntityId must be an entity id"),
      bad(parse(R"({"type":"attack","entityIds":[1],"targetEntityId":-9223372036854775808})"),
          "attack: targetEntityId must be an entity id"),
      bad(parse(R"({"type":"attack","entityIds":[1],"targetEntityId":null})"), "attack: targetEntityId is required"),
      bad(parse(R"({"type":"move","entityIds":[1],"targetX":3})"), "move: targetY is required"),
      bad(parse(R"({"type":"stop"})"), "stop: entityIds is required"),
      bad(with(MOVE, "/entityIds", 1), "move: entityIds must be a list of entity ids"),
      bad(with(MOVE, "/entityIds/1", NaN), "move: entityIds[1] must be an entity id"),
      bad(with(MOVE, "/entityIds/1", "2"), "move: entityIds[1] must be an entity id"),
      bad(with(MOVE, "/entityIds/0", 0), "move: entityIds[0] must be an entity id"),
      bad(with(MOVE, "/entityIds/0", 1.5), "move: entityIds[0] must be an entity id"),
      bad(with(MOVE, "/entityIds/0", nullptr), "move: entityIds[0] must be an entity id"),
      bad(with(R"({"type":"stop"})", "/entityIds", idList(513)), "stop: entityIds must hold at most 512 ids", 100000),
      bad(parse(R"({"type":"stop","entityIds":[1,2,3,4]})"), "stop: entityIds names more entities", 3),
      bad(parse(R"({"type":"build","builderIds":[1,-1],"buildingTypeId":"dwarf_farm","gridX":1,"gridY":1})"),
          "build: builderIds[1] must be an entity id"),
      bad(parse(R"({"type":"buy_item","shopEntityId":50,"itemId":"bag_expansion","heroEntityId":0})"),
          "buy_item: heroEntityId must be an entity id, or negative for none"),
      bad(parse(R"({"type":"gamble_buy","shopEntityId":50,"equipSlot":"ring","heroEntityId":2.5})"),
          "gamble_buy: heroEntityId must be an entity id, or negative for none"),
      bad(parse(R"({"type":"pickup_item","heroEntityId":-1,"groundItemEntityId":60})"),
          "pickup_item: heroEntityId must be an entity id"),
      bad(parse(R"({"type":"unload_single","transportId":30,"unitId":1e20})"),
          "unload_single: unitId must be an entity id"),

      // ------------------------------------------------ booleans, seats, indices
      bad(with(MOVE, "/queue", "yes"), "move: queue must be true or false"),
      bad(with(MOVE, "/queue", 1), "move: queue must be true or false"),
      bad(parse(R"({"type":"trade_exchange","resourceType":"oil"})"), "trade_exchange: isBuying is required"),
      bad(parse(R"({"type":"trade_exchange","resourceType":"oil","isBuying":"true"})"),
          "trade_exchange: isBuying must be true or false"),
      bad(parse(R"({"type":"send_resources","toPlayerId":8,"resources":{"gold":5}})"),
          "send_resources: toPlayerId must be a seat"),
      bad(parse(R"({"type":"eliminate_player","targetPlayerId":100})"),
          "eliminate_player: targetPlayerId must be a seat"),
      bad(parse(R"({"type":"cancel_train","buildingEntityId":5,"queueIndex":-2})"),
          "cancel_train: queueIndex must be a queue index"),
      bad(parse(R"({"type":"cancel_train","buildingEntityId":5,"queueIndex":256})"),
          "cancel_train: queueIndex must be a queue index"),
      bad(parse(R"({"type":"drop_item","heroEntityId":9,"slotIndex":30})"),
          "drop_item: slotIndex must be an inventory slot"),
      bad(parse(R"({"type":"reorder_inventory","heroEntityId":9,"fromSlot":-1,"toSlot":0})"),
          "reorder_inventory: fromSlot must be an inventory slot"),
      bad(parse(R"({"type":"set_action_bar","heroEntityId":9,"op":"clear","index":12})"),
          "set_action_bar: index must be an action bar index"),

      // ------------------------------------------------ strings and closed sets
      bad(parse(R"({"type":"set_obelisk_aspect","buildingEntityId":5,"aspect":"moon","slot":"major"})"),
          "set_obelisk_aspect: aspect must be one of sun, scales, vigor, swiftness, toil or stars"),
      bad(parse(
              R"({"type":"set_obelisk_aspect","buildingEntityId":5,"aspect":"sun","polarity":"neutral","slot":"major"})"),
          "set_obelisk_aspect: polarity must be one of blessing or curse"),
      bad(parse(R"({"type":"set_obelisk_aspect","buildingEntityId":5,"aspect":"sun","slot":"third"})"),
          "set_obelisk_aspect: slot must be one of"),
      bad(parse(R"({"type":"trade_exchange","resourceType":"gold","isBuying":true})"),
          "trade_exchange: resourceType must be one of lumber, stone or oil"),
      bad(parse(R"({"type":"gamble_buy","shopEntityId":51,"equipSlot":"pants"})"),
          "gamble_buy: equipSlot must be one of"),
      bad(parse(R"({"type":"sell_item","heroEntityId":9,"slotIndex":2,"mode":"silver"})"),
          "sell_item: mode must be one of gold or xp"),
      bad(parse(R"({"type":"set_action_bar","heroEntityId":9,"op":"move","index":0})"),
          "set_action_bar: op must be one of"),
      bad(parse(R"({"type":"spend_hero_stat","heroEntityId":9,"heroId":"thorgrim","stat":"luck"})"),
          "spend_hero_stat: stat must be one of might, swiftness or focus"),
      bad(parse(R"({"type":"spend_hero_stat","heroEntityId":9,"heroId":"thorgrim","stat":5})"),
          "spend_hero_stat: stat must be one of"),
      bad(parse(R"({"type":"train","buildingEntityId":5,"unitTypeId":"Dwarf_Miner"})"),
          "train: unitTypeId must be an id of lower-case letters"),
      bad(parse(R"({"type":"train","buildingEntityId":5,"unitTypeId":""})"), "train: unitTypeId must be an id"),
      bad(parse(R"({"type":"train","buildingEntityId":5,"unitTypeId":"dwarf miner"})"),
          "train: unitTypeId must be an id"),
      bad(with(R"({"type":"research","buildingEntityId":5})", "/upgradeId", std::string(65, 'a')),
          "research: upgradeId must be an id"),
      bad(parse(R"({"type":"cast_spell","casterId":9,"spellId":7})"), "cast_spell: spellId must be an id"),

      // ------------------------------------------------ free numbers and resources
      bad(parse(R"({"type":"direct_move","entityId":9,"dirX":1e7,"dirY":0})"),
          "direct_move: dirX must be a finite number"),
      bad(with(R"({"type":"direct_move","entityId":9,"dirX":0})", "/dirY", NaN),
          "direct_move: dirY must be a finite number"),
      bad(parse(R"({"type":"direct_move","entityId":9,"dirX":"1","dirY":0})"),
          "direct_move: dirX must be a finite number"),
      bad(with(R"({"type":"send_resources","toPlayerId":1,"resources":{}})", "/pixelX", INF),
          "send_resources: pixelX must be a finite number"),
      bad(parse(R"({"type":"send_resources","toPlayerId":1,"resources":5})"),
          "send_resources: resources must be an object"),
      bad(parse(R"({"type":"send_resources","toPlayerId":1,"resources":{"gems":5}})"),
          "send_resources: resources has an unknown resource \"gems\""),
      bad(parse(R"({"type":"send_resources","toPlayerId":1,"resources":{"gold":"5"}})"),
          "send_resources: resources.gold must be a finite number"),
      bad(parse(R"({"type":"send_resources","toPlayerId":1,"resources":{"oil":1e300}})"),
          "send_resources: resources.oil must be a finite number"),
      bad(with(R"({"type":"send_resources","toPlayerId":1,"resources":{}})", "/resources/lumber", NaN),
          "send_resources: resources.lumber must be a finite number"),
  };

  // Types that passed the full round trip. A set, because some types have several accepted rows;
  // attack has three and must count once.
  std::set<CommandType> accepted;
  for (const Case& c : cases) {
    // All rows share the same assertions, so a failure's line number doesn't tell which row broke;
    // the trace adds the input. dump() writes NaN and the infinities as null, so a row showing
    // null may really hold one of those.
    SCOPED_TRACE(c.input.dump());
    // Built per row because the entity count varies. The second decode uses the same limits, so
    // the wire form is held to the same rules as the input.
    const CommandLimits limits = commandLimitsFor(MAP_W, MAP_H, c.entities);
    // A refusal is expected as a result without a command plus a message, not as an exception; a
    // throw here would end the test and leave the later rows unchecked.
    const DecodedCommand d = decodeCommand(c.input, limits);
    if (!c.error.empty()) {
      // Checked apart from the message, so a decoder that reports an error but still hands back a
      // command fails too.
      EXPECT_FALSE(d.command.has_value());
      // Prints the actual message when the expected part isn't found. As an EXPECT, it lets the
      // remaining rows run after a mismatch.
      EXPECT_NE(d.error.find(c.error), std::string::npos) << d.error;
      // Refused rows stop here: they have no command to encode, and they must not count towards
      // the types covered.
      continue;
    }
    // An ASSERT because the next line dereferences the optional. It leaves the whole test on
    // failure, so later rows and the coverage checks don't run.
    ASSERT_TRUE(d.command.has_value()) << d.error;
    const nlohmann::json wire = encodeCommand(*d.command);
    // Compares JSON values, not text: key order doesn't matter and 30 equals 30.0, but list order
    // counts. For example, a move with a null playerId, ids [3,1,3,2,1] and no queue must encode
    // without playerId, with ids [3,1,2] in order of first appearance, and with queue false.
    EXPECT_EQ(wire, c.encoded == "=" ? c.input : parse(c.encoded.c_str()));
    // Encoded output has to be valid input again. In the row with 3 entities, the input lists five
    // ids with repeats; the wire form holds [1,2,3], which just fits.
    const DecodedCommand again = decodeCommand(wire, limits);
    ASSERT_TRUE(again.command.has_value()) << again.error;
    // Matters most where the wire form differs from the input. A buy_item with heroEntityId -1 is
    // encoded without that field, so decoding the missing field must give the same command as
    // decoding -1.
    EXPECT_EQ(*again.command, *d.command);
    // Reached only after both decodes succeeded, so a type isn't counted on the strength of its
    // first decode alone.
    accepted.insert(d.command->type);
  }
  // Fails when a type has no accepted row, which is what forces the table to grow along with
  // CommandType.
  EXPECT_EQ(accepted.size(), COMMAND_TYPE_COUNT);
  // Walks the enum by number, so it relies on the types being numbered from 0 without gaps up to
  // COMMAND_TYPE_COUNT.
  for (std::size_t i = 0; i < COMMAND_TYPE_COUNT; ++i) {
    const auto type = static_cast<CommandType>(i);
    // Name and parser must be exact inverses. Two types sharing one name would fail here, since
    // the parser can return just one of them for it. The index is printed to identify the type
    // that broke.
    EXPECT_EQ(parseCommandType(commandTypeName(type)), type) << i;
  }
}

}  // namespace
}  // namespace korvath::sim
