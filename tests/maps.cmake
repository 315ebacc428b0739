# Maps: a short repeatable fuzz run of the map readers, and korvath-sim's map commands compared
# natively and in WebAssembly on every classic map.
add_executable(map_fuzz_run ${CMAKE_SOURCE_DIR}/engine/sim/map/map_reader_fuzz.cpp
  ${CMAKE_CURRENT_LIST_DIR}/maps/map_fuzz_driver.cpp)
target_link_libraries(map_fuzz_run PRIVATE korvath_engine)
set_target_properties(map_fuzz_run PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
file(GLOB KORVATH_MAP_FIXTURES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/sim/map/testdata/*.json)
list(SORT KORVATH_MAP_FIXTURES)
add_test(NAME maps.fuzz COMMAND map_fuzz_run --runs 4000 --seed 1 ${KORVATH_MAP_FIXTURES}
  ${CMAKE_SOURCE_DIR}/client/maps/classic/greenfold.json)
set_tests_properties(maps.fuzz PROPERTIES TIMEOUT 300 LABELS maps)

# `make fuzz`: the same target under libFuzzer (configure with clang and -DKORVATH_FUZZ=ON).
if(KORVATH_FUZZ)
  add_executable(map_reader_fuzz ${CMAKE_SOURCE_DIR}/engine/sim/map/map_reader_fuzz.cpp)
  target_link_libraries(map_reader_fuzz PRIVATE korvath_engine)
  target_compile_options(map_reader_fuzz PRIVATE -fsanitize=fuzzer,address)
  target_link_options(map_reader_fuzz PRIVATE -fsanitize=fuzzer,address)
endif()

find_program(NODE_EXECUTABLE node REQUIRED)
file(GLOB KORVATH_CLASSIC_MAPS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/client/maps/classic/*.json)
list(FILTER KORVATH_CLASSIC_MAPS EXCLUDE REGEX "/index\\.json$")
list(SORT KORVATH_CLASSIC_MAPS)
foreach(map ${KORVATH_CLASSIC_MAPS})
  get_filename_component(id ${map} NAME_WE)
  foreach(sub info roundtrip)
    add_test(NAME determinism.map-${sub}-${id}
      COMMAND ${NODE_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/determinism/compare.mjs --native $<TARGET_FILE:korvath_sim>
              --wasm ${KORVATH_WASM_OUT}/korvath-sim.js -- map ${sub} ${map})
    set_tests_properties(determinism.map-${sub}-${id} PROPERTIES TIMEOUT 300 LABELS "determinism;maps")
  endforeach()
endforeach()
add_test(NAME determinism.map-info-huge-run
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/determinism/compare.mjs --native $<TARGET_FILE:korvath_sim>
          --wasm ${KORVATH_WASM_OUT}/korvath-sim.js -- map info ${CMAKE_SOURCE_DIR}/engine/sim/map/testdata/huge_run.json)
set_tests_properties(determinism.map-info-huge-run PROPERTIES TIMEOUT 300 LABELS "determinism;maps")
add_test(NAME determinism.map-info-messages
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/maps/map_cmd_messages.mjs --native $<TARGET_FILE:korvath_sim>
          --wasm ${KORVATH_WASM_OUT}/korvath-sim.js ${CMAKE_SOURCE_DIR}/engine/sim/map/testdata)
set_tests_properties(determinism.map-info-messages PROPERTIES TIMEOUT 300 LABELS "determinism;maps")
