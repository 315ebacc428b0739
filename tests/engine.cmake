# The engine on every build: the demo scenario's state hash from the native tool, the
# WebAssembly tool and the engine module equals the value the client's self-test checks
# (client/src/engine/demo_expected.json); the module's C API answers bad input with error
# results. Skipped (not failed) when the WebAssembly outputs are not built.
find_program(NODE_EXECUTABLE node REQUIRED)
add_test(NAME engine.demo_hash_all_builds
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/engine/engine_module.mjs
          ${CMAKE_SOURCE_DIR}/client/src/engine/demo_expected.json $<TARGET_FILE:korvath_sim> ${KORVATH_WASM_OUT})
set_tests_properties(engine.demo_hash_all_builds PROPERTIES SKIP_RETURN_CODE 77)

# The match exports the client's screens use: seeds chosen at set-up, surrender, the result
# and the statistics.
add_test(NAME engine.game_exports
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/engine/game_exports.mjs ${KORVATH_WASM_OUT}
          ${CMAKE_SOURCE_DIR}/client/maps/classic/greenfold.json)
set_tests_properties(engine.game_exports PROPERTIES SKIP_RETURN_CODE 77)

# The input exports: commands issued as the local player, placement answers, selection classes.
add_test(NAME engine.input_exports
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/engine/input_exports.mjs ${KORVATH_WASM_OUT}
          ${CMAKE_SOURCE_DIR}/client/maps/classic/greenfold.json)
set_tests_properties(engine.input_exports PROPERTIES SKIP_RETURN_CODE 77)

# The panel exports: stock, command card, entity facts, names, and the watched events in order.
add_test(NAME engine.hud_exports
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/engine/hud_exports.mjs ${KORVATH_WASM_OUT}
          ${CMAKE_SOURCE_DIR}/client/maps/classic/greenfold.json)
set_tests_properties(engine.hud_exports PROPERTIES SKIP_RETURN_CODE 77)
