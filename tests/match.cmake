# Match assembly, native versus WebAssembly: korvath-sim match builds the same match (players,
# starts, every entity and its tile, fog, corruption) from a classic map and runs it alike.
find_program(NODE_EXECUTABLE node REQUIRED)
set(KORVATH_MATCH_CASES
  "four-rivers|four_rivers.json|dwarf,undead,ratmen,goblin|300"
  "eightfold-ring|eightfold_ring.json|human,dark_elf,wood_elf,high_elf,lizardmen,goblin,undead,ratmen|200"
  "too-few-starts|greenfold.json|dwarf,human,undead|0")
foreach(entry ${KORVATH_MATCH_CASES})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 map)
  list(GET parts 2 races)
  list(GET parts 3 ticks)
  add_test(NAME determinism.match-${name}
    COMMAND ${NODE_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/determinism/compare.mjs --native $<TARGET_FILE:korvath_sim>
            --wasm ${KORVATH_WASM_OUT}/korvath-sim.js -- match ${map} ${races} ${ticks})
  set_tests_properties(determinism.match-${name} PROPERTIES TIMEOUT 300 LABELS determinism
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/client/maps/classic)
endforeach()

# Whole matches, run until they end: a watched match on a classic map ends in its stalemate (the
# result line after the state), a capped one stops at the cap without a result; and a two-versus-
# two match, whose team mates take starts that are not mirror images of each other. The traced
# team match has computer players trading at their markets, sending traders to allied markets,
# sending resources to allies and salvaging goblin scrap.
set(KORVATH_MATCH_END_CASES
  "two-versus-two|four_rivers.json dwarf,goblin,human,undead 200 --teams 0,1,0,1 --seed 4"
  "watch-four-rivers|four_rivers.json dwarf,undead,ratmen,goblin --watch --until-end --seed 11"
  "watch-time-limit|eightfold_ring.json human,dark_elf,lizardmen --watch --time-limit 2500 --until-end"
  "until-end-capped|greenfold.json wood_elf,goblin --until-end --max-ticks 700 --seed 3"
  "trace-ai-hard|greenfold.json dwarf,goblin 3000 --difficulty hard --trace ai --seed 2"
  "trace-ai-watch|twin_fords.json human,undead --watch --difficulty hard,easy --trace ai --until-end --max-ticks 3000"
  "trace-ai-attacks|greenfold.json human,goblin --watch --difficulty hard --trace ai --until-end --max-ticks 14000"
  "trace-ai-trade-teams|four_rivers.json dwarf,goblin,human,undead --watch --teams 0,1,0,1 --difficulty hard --trace ai --until-end --max-ticks 14000 --seed 4")
foreach(entry ${KORVATH_MATCH_END_CASES})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 line)
  separate_arguments(match_args UNIX_COMMAND "${line}")
  add_test(NAME determinism.match-${name}
    COMMAND ${NODE_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/determinism/compare.mjs --native $<TARGET_FILE:korvath_sim>
            --wasm ${KORVATH_WASM_OUT}/korvath-sim.js -- match ${match_args})
  set_tests_properties(determinism.match-${name} PROPERTIES TIMEOUT 300 LABELS determinism
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/client/maps/classic)
endforeach()
add_test(NAME match.two-versus-two-starts
  COMMAND $<TARGET_FILE:korvath_sim> match four_rivers.json dwarf,goblin,human,undead --teams 0,1,0,1)
set_tests_properties(match.two-versus-two-starts PROPERTIES LABELS match
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/client/maps/classic
  PASS_REGULAR_EXPRESSION "\"id\":1,[^]]*\"start\":\\[40,40\\][^]]*\"id\":2,[^]]*\"start\":\\[40,88\\]")
add_test(NAME match.watch-ends-in-stalemate
  COMMAND $<TARGET_FILE:korvath_sim> match four_rivers.json dwarf,undead --watch --time-limit 900 --until-end)
set_tests_properties(match.watch-ends-in-stalemate PROPERTIES LABELS match
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/client/maps/classic
  PASS_REGULAR_EXPRESSION "\n\{\"ticks\":900,\"result\":\{\"winner\":-1,\"state\":\"stalemate\",\"reason\":\"Absolute game time limit reached\"\}\}")

# More seats than the players 0-7 refuse the match before anything is built; a map's refused
# definition overrides are reported one line each (and alike in both builds).
add_test(NAME match.nine-seats-refused
  COMMAND $<TARGET_FILE:korvath_sim> match eightfold_ring.json human,dark_elf,wood_elf,high_elf,lizardmen,goblin,undead,ratmen,dwarf 0)
set_tests_properties(match.nine-seats-refused PROPERTIES LABELS match
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/client/maps/classic
  PASS_REGULAR_EXPRESSION "Cannot start the match: it has 9 seats, but at most 8 players can compete")
set(KORVATH_REFUSED_OVERRIDES_MAP ${CMAKE_CURRENT_SOURCE_DIR}/determinism/fixtures/refused_overrides.json)
add_test(NAME match.refused-overrides-reported
  COMMAND $<TARGET_FILE:korvath_sim> match ${KORVATH_REFUSED_OVERRIDES_MAP} dwarf,human 0)
set_tests_properties(match.refused-overrides-reported PROPERTIES LABELS match
  PASS_REGULAR_EXPRESSION "\\[Game\\] Map definition override refused: unit:dwarf_mole\\.baseId \\(entry 2 of its list\\) - unknown base id 'nobody'")
add_test(NAME determinism.match-refused-overrides
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/determinism/compare.mjs --native $<TARGET_FILE:korvath_sim>
          --wasm ${KORVATH_WASM_OUT}/korvath-sim.js -- match ${KORVATH_REFUSED_OVERRIDES_MAP} dwarf,human 100)
set_tests_properties(determinism.match-refused-overrides PROPERTIES TIMEOUT 300 LABELS determinism)
