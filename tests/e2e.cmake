# The e2e harness (a node directory, the real executable, a PTY for the
# caller's line) and the door's end-to-end tests.
lanthorn_add_library(lanthorn_e2e_harness ${CMAKE_CURRENT_SOURCE_DIR}/e2e/harness.cc)
target_link_libraries(lanthorn_e2e_harness PUBLIC lanthorn_host lanthorn_samplebbs
  lanthorn_test_terminal)
target_compile_definitions(lanthorn_e2e_harness PRIVATE
  LANTHORN_DOOR_EXECUTABLE="$<TARGET_FILE:lanthorn>")
add_dependencies(lanthorn_e2e_harness lanthorn)

lanthorn_add_test(door_e2e_test
  ${CMAKE_CURRENT_SOURCE_DIR}/e2e/startup_e2e_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/e2e/call_e2e_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/e2e/menu_e2e_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/e2e/local_e2e_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/e2e/charset_e2e_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/e2e/telnet_e2e_test.cc
  LIBS lanthorn_e2e_harness platform_dos LABELS serial)
