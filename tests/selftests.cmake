# Page checks in the real window under Xvfb that have no test file of their own: the engine
# running in the web view (200 ticks, hash equal to the native build's), every catalogue map
# loaded through the WebAssembly engine, and the page's content-security policy (injected text
# never runs as script; the game's own code and WebAssembly do).
find_program(XVFB Xvfb)
if(XVFB AND TARGET korvath)
  foreach(check engine maps csp)
    add_test(NAME shell.selftest.${check}
      COMMAND ${CMAKE_CURRENT_LIST_DIR}/fresh_home.sh ${CMAKE_BINARY_DIR}/selftest-${check}
              ${CMAKE_CURRENT_LIST_DIR}/with_xvfb.sh $<TARGET_FILE:korvath> --self-test=${check})
    # Window tests take turns, so that they are not slowed by one another.
    set_tests_properties(shell.selftest.${check} PROPERTIES TIMEOUT 120 RESOURCE_LOCK xvfb
      PASS_REGULAR_EXPRESSION "\"passed\":true")
  endforeach()
endif()
