# The first look at a match in the real shell: the start page opens the play view on a four-seat
# classic map, the match runs for a few seconds and the check reports what was drawn.
find_program(XVFB Xvfb)
if(XVFB AND TARGET korvath)
  add_test(NAME shell.play
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/fresh_home.sh ${CMAKE_BINARY_DIR}/play-selftest
            ${CMAKE_CURRENT_LIST_DIR}/with_xvfb.sh $<TARGET_FILE:korvath> --self-test=play --self-test-timeout=150)
  # Window tests take turns, so that they are not slowed by one another.
  set_tests_properties(shell.play PROPERTIES TIMEOUT 200 RESOURCE_LOCK xvfb PASS_REGULAR_EXPRESSION "\"passed\":true")
endif()
# A whole skirmish through the pages in the real shell: the main menu, a two-seat set-up (with two
# set-ups it refuses), the match, a right click and a step back that leave it running, the pause
# menu, a surrender with its confirmation and the defeat screen.
if(XVFB AND TARGET korvath)
  # And watch mode by the keyboard: computer seats only, a pause menu without a surrender.
  # Each run has fresh data and cache folders of its own; a check whose page stalls is run once
  # more (the script prints the failed attempt). An attempt may take 90 s (a passing one takes
  # under 30 s on two busy cores), so a stalled first attempt leaves the second its whole time.
  foreach(check skirmish watch play-match)
    add_test(NAME shell.${check}
      COMMAND ${CMAKE_CURRENT_LIST_DIR}/retry_window_check.sh
              ${CMAKE_CURRENT_LIST_DIR}/fresh_home.sh ${CMAKE_BINARY_DIR}/${check}-selftest
              ${CMAKE_CURRENT_LIST_DIR}/with_xvfb.sh $<TARGET_FILE:korvath> --self-test=${check} --self-test-timeout=90)
    # Window tests take turns, so that they are not slowed by one another.
    set_tests_properties(shell.${check} PROPERTIES TIMEOUT 200 RESOURCE_LOCK xvfb PASS_REGULAR_EXPRESSION "\"passed\":true")
  endforeach()
endif()
