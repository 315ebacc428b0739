# The generator of the shared C++ and TypeScript tables.
find_program(NODE_EXECUTABLE node REQUIRED)
add_test(NAME shared.generator COMMAND ${NODE_EXECUTABLE} --test ${CMAKE_CURRENT_SOURCE_DIR}/shared/gen_shared.test.mjs)
set_tests_properties(shared.generator PROPERTIES TIMEOUT 120)
