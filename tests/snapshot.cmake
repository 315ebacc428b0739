# The render snapshot in the real shell: the client's view over the engine module's memory reads
# the same rows as the engine's own dump of a fixture world, before and after the memory grows.
find_program(XVFB Xvfb)
if(XVFB AND TARGET korvath)
  add_test(NAME shell.snapshot
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/fresh_home.sh ${CMAKE_BINARY_DIR}/snapshot-selftest
            ${CMAKE_CURRENT_LIST_DIR}/with_xvfb.sh $<TARGET_FILE:korvath> --self-test=snapshot)
  # Window tests take turns, so that they are not slowed by one another.
  set_tests_properties(shell.snapshot PROPERTIES TIMEOUT 120 RESOURCE_LOCK xvfb PASS_REGULAR_EXPRESSION "\"passed\":true")
endif()
