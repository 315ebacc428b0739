// Input exports: what the local player's mouse and keyboard ask of a running match (handles of
// korvath_game_create). The client keeps the selection itself (presentation only: it never enters
// the match); here it asks what a click means for that selection, issues commands as the local
// player, checks where a building may go, and reads the state hash.
//
// korvath_game_click(handle, {"mode", "selection": [ids], "x", "y", "entityId"?, "shift", "issue"})
//   -> {"commands": [wire commands], "marker": {x, y} | null, "highlight": id | null,
//       "acknowledge", "sounds": [{"entityId", "soundId"}]}; with "issue" the commands are issued.
// korvath_game_issue(handle, command) -> the command as issued (its playerId is the local player's).
// korvath_game_placement(handle, {"buildingTypeId", "x", "y", "selection"?}) -> {"buildingTypeId",
//   "ok", "refusal", "width", "height", "cost": {gold, lumber, stone, oil}, "affordable",
//   "missing": "gold" | ... | "resources" | null, "builderIds", "line" (walls and paths: placed by dragging a line)}.
// korvath_game_selection_classes(handle, [unit type ids]) -> {id: class 0-4}.
// korvath_game_products(handle, buildingTypeId) -> the unit type ids the building trains, in table order.
// korvath_game_state_hash(handle) -> {"hash", "tick"}.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "rules/building_defs.h"
#include "rules/unit_defs.h"
#include "sim/core/components.h"
#include "sim/core/demo_world.h"
#include "sim/core/state_hash.h"
#include "sim/match/game.h"
#include "sim/systems/commands/click_orders.h"
#include "sim/systems/commands/command.h"
#include "sim/systems/construction/building_placement.h"
#include "wasm_result.h"

namespace korvath::wasm {

sim::Game* gameByHandle(int handle);

namespace {

sim::Game& liveGame(int handle) {
  sim::Game* g = gameByHandle(handle);
  if (!g) throw std::invalid_argument("no match with handle " + std::to_string(handle));
  return *g;
}

int intAt(const nlohmann::json& q, const char* key) {
  auto it = q.find(key);
  if (it == q.end() || !it->is_number_integer()) throw std::invalid_argument(std::string(key) + " must be a whole number");
  return it->get<int>();
}

std::vector<sim::EntityId> idsAt(const nlohmann::json& q, const char* key) {
  std::vector<sim::EntityId> out;
  auto it = q.find(key);
  if (it == q.end() || it->is_null()) return out;
  if (!it->is_array() || it->size() > sim::MAX_COMMAND_ENTITY_IDS)
    throw std::invalid_argument(std::string(key) + " must be a list of at most " +
                                std::to_string(sim::MAX_COMMAND_ENTITY_IDS) + " entity ids");
  for (const auto& v : *it) {
    if (!v.is_number_integer() || v.get<std::int64_t>() < 1 || v.get<std::int64_t>() > 2147483647)
      throw std::invalid_argument(std::string(key) + " holds something that is not an entity id");
    out.push_back(static_cast<sim::EntityId>(v.get<std::int64_t>()));
  }
  return out;
}

nlohmann::json costJson(const sim::ResourceCost& c) {
  return {{"gold", c.gold}, {"lumber", c.lumber}, {"stone", c.stone}, {"oil", c.oil}};
}

// The resource that is short, "resources" when more than one is, null when none.
nlohmann::json missingOf(const sim::Player& p, const sim::ResourceCost& c) {
  std::vector<const char*> shortOf;
  if (p.resources.gold < c.gold) shortOf.push_back("gold");
  if (p.resources.lumber < c.lumber) shortOf.push_back("lumber");
  if (p.resources.stone < c.stone) shortOf.push_back("stone");
  if (p.resources.oil < c.oil) shortOf.push_back("oil");
  if (shortOf.empty()) return nullptr;
  return shortOf.size() == 1 ? nlohmann::json(shortOf[0]) : nlohmann::json("resources");
}

}  // namespace
}  // namespace korvath::wasm

using namespace korvath;
using namespace korvath::wasm;

extern "C" {

EMSCRIPTEN_KEEPALIVE char* korvath_game_click(int handle, const char* queryJson) {
  return guardJson([&]() -> nlohmann::json {
    sim::Game& game = liveGame(handle);
    const nlohmann::json q = parseArgJson(queryJson, "query");
    if (!q.is_object()) throw std::invalid_argument("query must be an object");
    const std::string modeName = q.value("mode", std::string("smart"));
    const auto mode = sim::parseClickMode(modeName);
    if (!mode) throw std::invalid_argument("unknown click mode \"" + modeName + "\"");
    sim::ClickQuery query;
    query.mode = *mode;
    query.playerId = game.localPlayerId();
    query.selection = idsAt(q, "selection");
    query.x = intAt(q, "x");
    query.y = intAt(q, "y");
    if (auto it = q.find("entityId"); it != q.end() && !it->is_null()) {
      if (!it->is_number_integer() || it->get<std::int64_t>() < 1) throw std::invalid_argument("entityId must be an entity id");
      query.clicked = static_cast<sim::EntityId>(it->get<std::int64_t>());
    }
    query.shift = q.value("shift", false);
    const sim::ClickOrders orders = sim::clickOrders(game.simContext(), query);
    nlohmann::json commands = nlohmann::json::array();
    for (const sim::Command& c : orders.commands) commands.push_back(sim::encodeCommand(c));
    if (q.value("issue", false))
      for (const sim::Command& c : orders.commands) game.commandSystem().queueCommand(c);
    nlohmann::json sounds = nlohmann::json::array();
    for (const sim::ClickSound& s : orders.sounds) sounds.push_back({{"entityId", s.entityId}, {"soundId", s.soundId}});
    return {{"commands", std::move(commands)},
            {"marker", orders.marker ? nlohmann::json{{"x", orders.marker->x}, {"y", orders.marker->y}} : nlohmann::json()},
            {"highlight", orders.highlight ? nlohmann::json(*orders.highlight) : nlohmann::json()},
            {"acknowledge", orders.acknowledge},
            {"sounds", std::move(sounds)}};
  });
}

EMSCRIPTEN_KEEPALIVE char* korvath_game_issue(int handle, const char* commandJson) {
  return guardJson([&]() -> nlohmann::json {
    sim::Game& game = liveGame(handle);
    nlohmann::json input = parseArgJson(commandJson, "command");
    // The local player is the issuer, whatever the text says.
    if (input.is_object()) input.erase("playerId");
    const sim::DecodedCommand d = sim::decodeCommand(input, sim::commandLimitsFor(game.tileMap(), game.world()));
    if (!d.command) throw std::invalid_argument(d.error);
    game.commandSystem().queueCommand(*d.command);
    sim::Command issued = *d.command;
    issued.playerId = game.localPlayerId();
    return sim::encodeCommand(issued);
  });
}

EMSCRIPTEN_KEEPALIVE char* korvath_game_placement(int handle, const char* queryJson) {
  return guardJson([&]() -> nlohmann::json {
    sim::Game& game = liveGame(handle);
    const nlohmann::json q = parseArgJson(queryJson, "query");
    if (!q.is_object() || !q.contains("buildingTypeId") || !q["buildingTypeId"].is_string())
      throw std::invalid_argument("buildingTypeId must be a building type id");
    std::string typeId = q["buildingTypeId"].get<std::string>();
    const rules::BuildingDef* def = rules::getBuildingDef(typeId);
    if (!def) throw std::invalid_argument("unknown building type \"" + typeId + "\"");
    const int x = intAt(q, "x"), y = intAt(q, "y");
    const int player = game.localPlayerId();
    sim::Player* p = game.getPlayer(player);
    // A path is laid as the better path once the road research is done.
    if (p && def->role == "path" && p->hasUpgrade(def->race + "_road_upgrade")) {
      if (const rules::BuildingDef* better = rules::getBuildingDef(def->race + "_upgraded_path")) def = better;
    }
    const int w = std::max(1, def->width), h = std::max(1, def->height);
    sim::PlacementFlags flags;
    flags.checkTunnelCap = true;
    flags.requireExploredBy = &game.fog();
    const sim::PlacementRefusal refusal =
        p ? sim::placementRefusal(game.simContext(), x, y, w, h, def->id, player, flags) : sim::PlacementRefusal::OUTSIDE_MAP;
    const sim::ResourceCost base{static_cast<double>(def->cost.gold), static_cast<double>(def->cost.lumber),
                                 static_cast<double>(def->cost.stone), static_cast<double>(def->cost.oil)};
    const sim::ResourceCost cost = p ? p->getBuildingCost(base) : base;
    nlohmann::json builders = nlohmann::json::array();
    for (sim::EntityId id : idsAt(q, "selection")) {
      const sim::Entity* e = game.world().getEntity(id);
      const auto* o = e ? e->get<sim::Owner>() : nullptr;
      const auto* t = e ? e->get<sim::UnitType>() : nullptr;
      if (!e || !o || !t || !e->has<sim::Builder>() || o->playerId != player) continue;
      const rules::UnitDef* ud = rules::getUnitDef(t->unitTypeId);
      if (!ud || ud->race != def->race || e->has<sim::Naval>() != def->navalBuildOnly) continue;
      builders.push_back(id);
    }
    return {{"buildingTypeId", def->id},
            {"ok", refusal == sim::PlacementRefusal::NONE},
            {"refusal", std::string(sim::placementRefusalName(refusal))},
            {"width", w},
            {"height", h},
            {"cost", costJson(cost)},
            {"affordable", p && p->canAfford(cost)},
            {"missing", p ? missingOf(*p, cost) : nlohmann::json()},
            {"builderIds", std::move(builders)},
            {"line", def->role == "wall" || def->role == "path"}};
  });
}

EMSCRIPTEN_KEEPALIVE char* korvath_game_selection_classes(int handle, const char* typesJson) {
  return guardJson([&]() -> nlohmann::json {
    liveGame(handle);
    const nlohmann::json types = parseArgJson(typesJson, "types");
    if (!types.is_array() || types.size() > 4096) throw std::invalid_argument("types must be a list of unit type ids");
    nlohmann::json out = nlohmann::json::object();
    for (const auto& t : types)
      if (t.is_string()) out[t.get<std::string>()] = sim::selectionClassOfUnitType(t.get<std::string>());
    return out;
  });
}

EMSCRIPTEN_KEEPALIVE char* korvath_game_products(int handle, const char* buildingTypeId) {
  return guardJson([&]() -> nlohmann::json {
    liveGame(handle);
    const std::string id(argText(buildingTypeId, "buildingTypeId"));
    const rules::BuildingDef* def = rules::getBuildingDef(id);
    if (!def) throw std::invalid_argument("unknown building type \"" + id + "\"");
    return def->produces;
  });
}

EMSCRIPTEN_KEEPALIVE char* korvath_game_state_hash(int handle) {
  return guardJson([&]() -> nlohmann::json {
    sim::Game& game = liveGame(handle);
    return {{"hash", sim::hashHex(sim::worldStateHash(game.world(), game.players()))}, {"tick", game.tick()}};
  });
}

}  // extern "C"
