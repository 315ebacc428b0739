# Scenario files: every bad file of tests/scenarios/bad/cases.json is refused with its one line and
# exit status 1. The good files run natively and in WebAssembly through tests/determinism/scenario.scenarios.
find_program(NODE_EXECUTABLE node REQUIRED)
add_test(NAME scenario.refusals
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/scenarios/check_refusals.mjs $<TARGET_FILE:korvath_sim>
          ${CMAKE_CURRENT_SOURCE_DIR}/scenarios/bad/cases.json)
set_tests_properties(scenario.refusals PROPERTIES TIMEOUT 300 LABELS scenario)
# What the example worlds show: the values tests/scenarios/outcomes.json expects at their report ticks.
add_test(NAME scenario.outcomes
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/scenarios/check_outcomes.mjs $<TARGET_FILE:korvath_sim>
          ${CMAKE_CURRENT_SOURCE_DIR}/scenarios/outcomes.json)
set_tests_properties(scenario.outcomes PROPERTIES TIMEOUT 300 LABELS scenario)
