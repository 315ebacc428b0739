# The real shell: command line, Setup failure and the window under Xvfb.
add_test(NAME shell.smoke COMMAND ${CMAKE_CURRENT_LIST_DIR}/shell/smoke.sh $<TARGET_FILE:korvath> ${CMAKE_BINARY_DIR}/smoke)
# Window tests take turns, so that they are not slowed by one another.
set_tests_properties(shell.smoke PROPERTIES TIMEOUT 300 RESOURCE_LOCK xvfb)
