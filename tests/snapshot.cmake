# The render snapshot in the real shell: the client's view over the engine module's memory reads
# the same rows as the engine's own dump of a fixture world, before and after the memory grows.
find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN AND TARGET korvath)
  set(KORVATH_SNAPSHOT_SELFTEST_HOME ${CMAKE_BINARY_DIR}/snapshot-selftest)
  file(MAKE_DIRECTORY ${KORVATH_SNAPSHOT_SELFTEST_HOME})
  add_test(NAME shell.snapshot
    COMMAND ${CMAKE_COMMAND} -E env XDG_DATA_HOME=${KORVATH_SNAPSHOT_SELFTEST_HOME}
            ${XVFB_RUN} -a -s "-screen 0 1280x800x24" $<TARGET_FILE:korvath> --self-test=snapshot)
  # Window tests take turns: two xvfb-run -a started at once can pick the same display.
  set_tests_properties(shell.snapshot PROPERTIES TIMEOUT 120 RESOURCE_LOCK xvfb PASS_REGULAR_EXPRESSION "\"passed\":true")
endif()
