# The first look at a match in the real shell: the start page opens the play view on a four-seat
# classic map, the match runs for a few seconds and the check reports what was drawn.
find_program(XVFB Xvfb)
if(XVFB AND TARGET korvath)
  set(KORVATH_PLAY_SELFTEST_HOME ${CMAKE_BINARY_DIR}/play-selftest)
  file(MAKE_DIRECTORY ${KORVATH_PLAY_SELFTEST_HOME})
  add_test(NAME shell.play
    COMMAND ${CMAKE_COMMAND} -E env XDG_DATA_HOME=${KORVATH_PLAY_SELFTEST_HOME}
            ${CMAKE_CURRENT_LIST_DIR}/with_xvfb.sh $<TARGET_FILE:korvath> --self-test=play --self-test-timeout=150)
  # Window tests take turns, so that they are not slowed by one another.
  set_tests_properties(shell.play PROPERTIES TIMEOUT 200 RESOURCE_LOCK xvfb PASS_REGULAR_EXPRESSION "\"passed\":true")
endif()
# A whole skirmish through the pages in the real shell: the main menu, a two-seat set-up (with two
# set-ups it refuses), the match, a right click and a step back that leave it running, the pause
# menu, a surrender with its confirmation and the defeat screen.
if(XVFB AND TARGET korvath)
  # And watch mode by the keyboard: computer seats only, a pause menu without a surrender.
  # Each has a data folder of its own; a check whose page stalls is run once more (the script
  # prints the failed attempt).
  foreach(check skirmish watch play-match)
    set(home ${CMAKE_BINARY_DIR}/${check}-selftest)
    file(MAKE_DIRECTORY ${home})
    add_test(NAME shell.${check}
      COMMAND ${CMAKE_COMMAND} -E env XDG_DATA_HOME=${home}
              ${CMAKE_CURRENT_LIST_DIR}/retry_window_check.sh
              ${CMAKE_CURRENT_LIST_DIR}/with_xvfb.sh $<TARGET_FILE:korvath> --self-test=${check} --self-test-timeout=150)
    # Window tests take turns, so that they are not slowed by one another.
    set_tests_properties(shell.${check} PROPERTIES TIMEOUT 200 RESOURCE_LOCK xvfb PASS_REGULAR_EXPRESSION "\"passed\":true")
  endforeach()
endif()
