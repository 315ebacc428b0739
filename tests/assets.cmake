# The asset scheme in the real shell against a loopback asset origin: the command line
# (--fetch-asset, --invoke asset_prefetch_start), the origin settings, and the page's check in
# the window under Xvfb.
add_executable(fake_origin_server ${CMAKE_CURRENT_LIST_DIR}/assets/fake_origin_server.cpp)
target_include_directories(fake_origin_server PRIVATE ${CMAKE_SOURCE_DIR}/shell)
target_link_libraries(fake_origin_server PRIVATE pthread)
set_target_properties(fake_origin_server PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
add_test(NAME shell.assets COMMAND ${CMAKE_CURRENT_LIST_DIR}/assets/shell_assets.sh $<TARGET_FILE:korvath>
  $<TARGET_FILE:fake_origin_server>)
# Window tests take turns, so that they are not slowed by one another.
set_tests_properties(shell.assets PROPERTIES TIMEOUT 300 RESOURCE_LOCK xvfb)
