# Client unit tests (node's test runner over the bundled *.test.ts) and the type check.
find_program(NODE_EXECUTABLE node REQUIRED)
add_test(NAME client.unit COMMAND ${NODE_EXECUTABLE} run-tests.mjs WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/client)
add_test(NAME client.typecheck COMMAND ${NODE_EXECUTABLE} node_modules/typescript/bin/tsc --noEmit -p .
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/client)
