# Computer players over whole matches: the set-up's seats become computer players, the invariants
# hold tick by tick over seeded matches on the classic maps, and the AI trace carries what they
# decide (a test program of its own, since it reads the maps and shares the headless tool's match
# runner).
if(TARGET GTest::gtest_main AND NOT KORVATH_WASM)
  add_executable(ai_match_tests ${CMAKE_CURRENT_SOURCE_DIR}/ai/ai_invariants_test.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/ai/ai_seats_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/ai/ai_trace_test.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/ai/ai_economy_check_test.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/ai/ai_guard_test.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/ai/ai_oil_test.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/ai/ai_heroes_match_test.cpp
                 ${CMAKE_CURRENT_SOURCE_DIR}/ai/ai_invasion_test.cpp
                 ${CMAKE_SOURCE_DIR}/tools/korvath_sim/ai_match.cpp ${CMAKE_SOURCE_DIR}/tools/korvath_sim/map_file.cpp)
  target_include_directories(ai_match_tests PRIVATE ${CMAKE_SOURCE_DIR}/tools/korvath_sim)
  target_compile_definitions(ai_match_tests PRIVATE KORVATH_CLASSIC_MAPS="${CMAKE_SOURCE_DIR}/client/maps/classic"
                             KORVATH_AI_TEST_MAPS="${CMAKE_CURRENT_SOURCE_DIR}/ai/maps")
  target_link_libraries(ai_match_tests PRIVATE korvath_engine GTest::gtest GTest::gtest_main)
  set_target_properties(ai_match_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  gtest_discover_tests(ai_match_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ai)
endif()

# The economy check's runner gives the same figures in both builds (the full check over every
# two-seat classic map and race is run by hand: see tools/korvath_sim/README.md).
find_program(NODE_EXECUTABLE node REQUIRED)
add_test(NAME determinism.ai-check-greenfold
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/determinism/compare.mjs --native $<TARGET_FILE:korvath_sim>
          --wasm ${KORVATH_WASM_OUT}/korvath-sim.js -- ai-check greenfold.json --races human,wood_elf --at 3000)
set_tests_properties(determinism.ai-check-greenfold PROPERTIES TIMEOUT 300 LABELS determinism
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/client/maps/classic)

# The oil economy in both builds: a hard computer player on a small map with a bay of oil raises a
# dock, a refinery and rigs, and its naval workers bring the oil in, alike natively and in
# WebAssembly.
add_test(NAME determinism.match-oil-bay
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/determinism/compare.mjs --native $<TARGET_FILE:korvath_sim>
          --wasm ${KORVATH_WASM_OUT}/korvath-sim.js -- match oil_bay.json human,goblin 12000 --difficulty hard --trace ai)
set_tests_properties(determinism.match-oil-bay PROPERTIES TIMEOUT 300 LABELS determinism
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/ai/maps)
