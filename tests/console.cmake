# The node console end to end: headless doors and lanthorn-console in tmux.
add_executable(console_e2e_test
  ${CMAKE_CURRENT_SOURCE_DIR}/console/console_e2e_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/clients/client_tools.cc)
target_link_libraries(console_e2e_test PRIVATE lanthorn_e2e_harness lanthorn_test_terminal
  platform_console GTest::gtest GTest::gtest_main)
target_compile_definitions(console_e2e_test PRIVATE
  LANTHORN_CONSOLE_PROGRAM="$<TARGET_FILE:lanthorn-console>")
add_dependencies(console_e2e_test lanthorn lanthorn-console)
if(MICROHTTPD_FOUND)
  target_compile_definitions(console_e2e_test PRIVATE LANTHORN_HAVE_WEB_WALL)
endif()
gtest_discover_tests(console_e2e_test DISCOVERY_TIMEOUT 60 PROPERTIES
  LABELS console TIMEOUT 120 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")

# The web wall in Debian's Chromium, driven by playwright-core from npm (the
# wall is built with libmicrohttpd only).
if(MICROHTTPD_FOUND)
  add_executable(wall_browser_test
    ${CMAKE_CURRENT_SOURCE_DIR}/console/wall_browser_test.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/clients/client_tools.cc)
  target_link_libraries(wall_browser_test PRIVATE lanthorn_e2e_harness lanthorn_samplebbs
    lanthorn_console_client lanthorn_test_terminal GTest::gtest GTest::gtest_main)
  target_compile_definitions(wall_browser_test PRIVATE
    LANTHORN_CONSOLE_PROGRAM="$<TARGET_FILE:lanthorn-console>"
    LANTHORN_WALL_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/console/wall_browser.js"
    LANTHORN_PLAYWRIGHT_DIR="${CMAKE_CURRENT_BINARY_DIR}/console/playwright")
  add_dependencies(wall_browser_test lanthorn lanthorn-console)
  gtest_discover_tests(wall_browser_test DISCOVERY_TIMEOUT 60 PROPERTIES
    LABELS "console;browser" TIMEOUT 400 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()
