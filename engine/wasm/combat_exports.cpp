// Combat exports of the engine module: the damage a hit does, for tooltips and previews.
//
// korvath_resolve_damage takes one JSON record (see sim/systems/combat/damage_query.h) and
// answers the boundary's result text, {"ok":true,"value":{"damage":N,...}} or an error naming
// the field that was wrong.
#include <emscripten.h>

#include "sim/systems/combat/damage_query.h"
#include "wasm/wasm_result.h"

extern "C" {

EMSCRIPTEN_KEEPALIVE char* korvath_resolve_damage(const char* query) {
  return korvath::wasm::guardJson(
      [&] { return korvath::sim::resolveDamageQuery(korvath::wasm::parseArgJson(query, "damage query")); });
}

}  // extern "C"
