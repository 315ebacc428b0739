# Native versus WebAssembly: korvath-sim natively (build/bin) and under node (KORVATH_WASM_OUT) must
# print the same bytes for every scenario. Scenarios are tables of arguments, one per line, in
# tests/determinism/*.scenarios (@SOURCE@ stands for the repository root); a missing WebAssembly build fails the tests.
find_program(NODE_EXECUTABLE node REQUIRED)
set(KORVATH_DET_COMPARE ${CMAKE_CURRENT_SOURCE_DIR}/determinism/compare.mjs)
set(KORVATH_DET_WASM_SIM ${KORVATH_WASM_OUT}/korvath-sim.js)

file(GLOB KORVATH_DET_SCENARIO_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/determinism/*.scenarios)
list(SORT KORVATH_DET_SCENARIO_FILES)
foreach(table ${KORVATH_DET_SCENARIO_FILES})
  file(STRINGS ${table} lines)
  foreach(line ${lines})
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    if(NOT line MATCHES "^([A-Za-z0-9_.-]+)[ \t]+(.+)$")
      message(FATAL_ERROR "${table}: a scenario line is NAME ARGUMENTS...; got: ${line}")
    endif()
    set(name ${CMAKE_MATCH_1})
    # @SOURCE@ in the arguments stands for the repository root (map files and fixtures).
    string(REPLACE "@SOURCE@" "${CMAKE_SOURCE_DIR}" scenario_text "${CMAKE_MATCH_2}")
    separate_arguments(scenario_args UNIX_COMMAND "${scenario_text}")
    if(TEST determinism.${name})
      message(FATAL_ERROR "${table}: scenario ${name} is defined twice")
    endif()
    add_test(NAME determinism.${name}
      COMMAND ${NODE_EXECUTABLE} ${KORVATH_DET_COMPARE} --native $<TARGET_FILE:korvath_sim> --wasm ${KORVATH_DET_WASM_SIM}
              -- ${scenario_args})
    set_tests_properties(determinism.${name} PROPERTIES TIMEOUT 300 LABELS determinism)
  endforeach()
endforeach()

# The comparison itself: a one-byte difference and a missing WebAssembly build are failures.
add_test(NAME determinism.compare-detects-one-byte
  COMMAND ${NODE_EXECUTABLE} ${KORVATH_DET_COMPARE} --native $<TARGET_FILE:korvath_sim>
          --wasm ${CMAKE_CURRENT_SOURCE_DIR}/determinism/fixtures/one_byte_off.js -- random --count 1)
add_test(NAME determinism.compare-requires-wasm
  COMMAND ${NODE_EXECUTABLE} ${KORVATH_DET_COMPARE} --native $<TARGET_FILE:korvath_sim>
          --wasm ${CMAKE_CURRENT_BINARY_DIR}/no-such-dir/korvath-sim.js -- random --count 1)
set_tests_properties(determinism.compare-detects-one-byte PROPERTIES
  PASS_REGULAR_EXPRESSION "outputs differ at byte 42 \\(line 2\\)" LABELS determinism)
set_tests_properties(determinism.compare-requires-wasm PROPERTIES
  PASS_REGULAR_EXPRESSION "WebAssembly build not found" LABELS determinism)
