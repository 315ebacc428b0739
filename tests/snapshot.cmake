# The render snapshot in the real shell: the client's view over the engine module's memory reads
# the same rows as the engine's own dump of a fixture world, before and after the memory grows.
find_program(XVFB Xvfb)
if(XVFB AND TARGET korvath)
  set(KORVATH_SNAPSHOT_SELFTEST_HOME ${CMAKE_BINARY_DIR}/snapshot-selftest)
  file(MAKE_DIRECTORY ${KORVATH_SNAPSHOT_SELFTEST_HOME})
  add_test(NAME shell.snapshot
    COMMAND ${CMAKE_COMMAND} -E env XDG_DATA_HOME=${KORVATH_SNAPSHOT_SELFTEST_HOME}
            ${CMAKE_CURRENT_LIST_DIR}/with_xvfb.sh $<TARGET_FILE:korvath> --self-test=snapshot)
  # Window tests take turns, so that they are not slowed by one another.
  set_tests_properties(shell.snapshot PROPERTIES TIMEOUT 120 RESOURCE_LOCK xvfb PASS_REGULAR_EXPRESSION "\"passed\":true")
endif()
