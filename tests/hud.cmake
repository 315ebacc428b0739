# The in-match panels in the real shell: the stock, a worker trained and cancelled with the
# command card and the queue, a refused upgrade's reason, the engine's population refusal, the
# volume setting and the menu button (client/src/selftest/hud_checks.ts).
find_program(XVFB Xvfb)
if(XVFB AND TARGET korvath)
  set(home ${CMAKE_BINARY_DIR}/hud-selftest)
  file(MAKE_DIRECTORY ${home})
  add_test(NAME shell.hud
    COMMAND ${CMAKE_COMMAND} -E env XDG_DATA_HOME=${home}
            ${CMAKE_CURRENT_LIST_DIR}/retry_window_check.sh
            ${CMAKE_CURRENT_LIST_DIR}/with_xvfb.sh $<TARGET_FILE:korvath> --self-test=hud --self-test-timeout=150)
  set_tests_properties(shell.hud PROPERTIES TIMEOUT 200 RESOURCE_LOCK xvfb PASS_REGULAR_EXPRESSION "\"passed\":true")
endif()
