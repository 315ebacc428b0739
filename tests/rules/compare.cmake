# Runs the same rules commands through the native tool and the WebAssembly tool under node and
# fails on the first byte of difference. Skips (exit 77) when the WebAssembly tool is not built.
if(NOT EXISTS "${WASM}" OR NOT NODE)
  message("WebAssembly tool not built; skipping")
  cmake_language(EXIT 77)
endif()
set(CASES "rules audit" "rules unit dwarf_ironclad" "rules unit creep_boss_ancient_wyrm" "rules building dwarf_fortress"
          "rules building lizardmen_pyramid")
foreach(case ${CASES})
  separate_arguments(args UNIX_COMMAND "${case}")
  execute_process(COMMAND "${NATIVE}" ${args} OUTPUT_VARIABLE native RESULT_VARIABLE native_rc)
  execute_process(COMMAND "${NODE}" "${WASM}" ${args} OUTPUT_VARIABLE wasm RESULT_VARIABLE wasm_rc)
  if(NOT native_rc EQUAL wasm_rc)
    message(FATAL_ERROR "'${case}': exit ${native_rc} natively, ${wasm_rc} in WebAssembly")
  endif()
  if(NOT native STREQUAL wasm)
    message(FATAL_ERROR "'${case}': output differs between native and WebAssembly")
  endif()
endforeach()
