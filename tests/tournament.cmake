# korvath-sim tournament: two short matches of a series give the same lines and tables natively
# and in WebAssembly (matches in child processes natively, one after another in WebAssembly); the
# summary tables, the series file and the refusals (natively).
find_program(NODE_EXECUTABLE node REQUIRED)
add_test(NAME determinism.tournament-short
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/determinism/compare.mjs --native $<TARGET_FILE:korvath_sim>
          --wasm ${KORVATH_WASM_OUT}/korvath-sim.js -- tournament short_series.json)
set_tests_properties(determinism.tournament-short PROPERTIES TIMEOUT 300 LABELS determinism
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tournament)
add_test(NAME tournament.checks
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/tournament/check_tournament.mjs $<TARGET_FILE:korvath_sim>)
set_tests_properties(tournament.checks PROPERTIES LABELS tournament WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/tournament)
