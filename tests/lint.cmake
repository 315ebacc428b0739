# The determinism lint over engine/, and its own check against fixtures that hold each banned
# construct next to the allowed look-alikes.
find_program(NODE_EXECUTABLE node REQUIRED)
add_test(NAME lint.determinism
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/lint-determinism ${CMAKE_SOURCE_DIR}/engine)
add_test(NAME lint.determinism-fixtures
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/lint-determinism --fixtures ${CMAKE_CURRENT_SOURCE_DIR}/lint/fixtures)
set_tests_properties(lint.determinism lint.determinism-fixtures PROPERTIES LABELS lint TIMEOUT 120)
