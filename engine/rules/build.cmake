# The authored rule tables (rules/data/*.json) are compiled into the engine: each file becomes
# a string constant in one generated source, parsed once on first use. The client receives the
# same files as JSON, so the tables have a single source.
set(KORVATH_RULES_DIR "${CMAKE_CURRENT_LIST_DIR}")
file(GLOB KORVATH_RULES_JSON CONFIGURE_DEPENDS "${KORVATH_RULES_DIR}/data/*.json")
list(SORT KORVATH_RULES_JSON)
set(KORVATH_RULES_GENERATED "${CMAKE_CURRENT_BINARY_DIR}/generated/rules/rules_data.cpp")
add_custom_command(
  OUTPUT "${KORVATH_RULES_GENERATED}"
  COMMAND ${CMAKE_COMMAND} "-DOUT=${KORVATH_RULES_GENERATED}" "-DINPUTS=${KORVATH_RULES_JSON}"
          -P "${KORVATH_RULES_DIR}/embed_json.cmake"
  DEPENDS ${KORVATH_RULES_JSON} "${KORVATH_RULES_DIR}/embed_json.cmake"
  COMMENT "Embedding rule tables"
  VERBATIM)
list(APPEND KORVATH_ENGINE_GENERATED "${KORVATH_RULES_GENERATED}")
