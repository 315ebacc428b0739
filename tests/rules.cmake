# Rule tables: the audit passes, and the native and WebAssembly tools print the same bytes for
# the audit and for resolved definitions.
add_test(NAME rules.audit COMMAND $<TARGET_FILE:korvath_sim> rules audit)
find_program(NODE_EXECUTABLE node)
add_test(NAME rules.native_vs_wasm
  COMMAND ${CMAKE_COMMAND} "-DNATIVE=$<TARGET_FILE:korvath_sim>" "-DWASM=${KORVATH_WASM_OUT}/korvath-sim.js"
          "-DNODE=${NODE_EXECUTABLE}" -P ${CMAKE_CURRENT_SOURCE_DIR}/rules/compare.cmake)
set_tests_properties(rules.native_vs_wasm PROPERTIES SKIP_RETURN_CODE 77)
# The research table is written by scripts/author-upgrades.mjs; the committed file must be what
# the script writes.
add_test(NAME rules.upgrades_authored
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/author-upgrades.mjs --check)
