# The node console end to end: headless doors and lanthorn-console in tmux.
if(TARGET lanthorn_e2e_harness AND TARGET lanthorn-console AND TARGET lanthorn_samplebbs)
  add_executable(console_e2e_test
    ${CMAKE_CURRENT_SOURCE_DIR}/console/console_e2e_test.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/clients/client_tools.cc)
  target_link_libraries(console_e2e_test PRIVATE lanthorn_e2e_harness platform_console
    GTest::gtest GTest::gtest_main)
  target_compile_definitions(console_e2e_test PRIVATE
    LANTHORN_CONSOLE_PROGRAM="$<TARGET_FILE:lanthorn-console>")
  add_dependencies(console_e2e_test lanthorn lanthorn-console)
  gtest_discover_tests(console_e2e_test DISCOVERY_TIMEOUT 60 PROPERTIES
    LABELS console TIMEOUT 120 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
endif()
