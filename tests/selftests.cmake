# Page checks in the real window under Xvfb that have no test file of their own: the engine
# running in the web view (200 ticks, hash equal to the native build's), every catalogue map
# loaded through the WebAssembly engine, and the page's content-security policy (injected text
# never runs as script; the game's own code and WebAssembly do).
find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN AND TARGET korvath)
  foreach(check engine maps csp)
    set(home ${CMAKE_BINARY_DIR}/selftest-${check})
    file(MAKE_DIRECTORY ${home})
    add_test(NAME shell.selftest.${check}
      COMMAND ${CMAKE_COMMAND} -E env XDG_DATA_HOME=${home}
              ${XVFB_RUN} -a -s "-screen 0 1280x800x24" $<TARGET_FILE:korvath> --self-test=${check})
    # Window tests take turns: two xvfb-run -a started at once can pick the same display.
    set_tests_properties(shell.selftest.${check} PROPERTIES TIMEOUT 120 RESOURCE_LOCK xvfb
      PASS_REGULAR_EXPRESSION "\"passed\":true")
  endforeach()
endif()
