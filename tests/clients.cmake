# Tests with real clients: the Debian telnet client through the launcher,
# a socat null-modem cable, the README's raw socat client, and the headless
# xterm.js terminal. Each skips when its tool is not installed (telnet, tmux,
# socat, nodejs + npm).
add_executable(clients_test
  ${CMAKE_CURRENT_SOURCE_DIR}/clients/client_tools.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/clients/telnet_client_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/clients/launcher_screen_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/clients/raw_client_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/clients/null_modem_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/clients/xterm_render_test.cc)
target_link_libraries(clients_test PRIVATE lanthorn_e2e_harness lanthorn_samplebbs
  lanthorn_test_terminal platform_screen GTest::gtest GTest::gtest_main)
target_compile_definitions(clients_test PRIVATE
  LANTHORN_LAUNCHER="$<TARGET_FILE:lanthorn-launcher>"
  LANTHORN_README="${CMAKE_SOURCE_DIR}/README.md"
  LANTHORN_RENDER_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/clients/render_screen.js"
  LANTHORN_XTERM_DIR="${CMAKE_CURRENT_BINARY_DIR}/clients/xterm")
add_dependencies(clients_test lanthorn lanthorn-launcher)
# Registered directly so that a missing tool shows as a skipped test.
gtest_discover_tests(clients_test DISCOVERY_TIMEOUT 60 PROPERTIES
  LABELS clients TIMEOUT 60 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
