# The in-match panels in the real shell (client/src/selftest/hud_checks.ts):
# - hud: the stock, a worker trained and cancelled with the command card and the queue, a refused
#   upgrade's reason, the engine's population refusal, the workers' grid and build list, the
#   volume setting and the menu button;
# - hud-alert: two armies meet out of view: the alert's message, its minimap ping, and the
#   last-alert key that brings the view there.
find_program(XVFB Xvfb)
if(XVFB AND TARGET korvath)
  # Fresh data and cache folders for every run; a failed attempt (at most 90 s) is printed and
  # run once more.
  foreach(check hud hud-alert)
    add_test(NAME shell.${check}
      COMMAND ${CMAKE_CURRENT_LIST_DIR}/retry_window_check.sh
              ${CMAKE_CURRENT_LIST_DIR}/fresh_home.sh ${CMAKE_BINARY_DIR}/${check}-selftest
              ${CMAKE_CURRENT_LIST_DIR}/with_xvfb.sh $<TARGET_FILE:korvath> --self-test=${check} --self-test-timeout=90)
    # Window tests take turns, so that they are not slowed by one another.
    set_tests_properties(shell.${check} PROPERTIES TIMEOUT 200 RESOURCE_LOCK xvfb PASS_REGULAR_EXPRESSION "\"passed\":true")
  endforeach()
endif()
