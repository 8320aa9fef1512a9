# The node console: its wire format, directory and the door's server.
lanthorn_add_library(platform_console
  ${CMAKE_CURRENT_SOURCE_DIR}/console_dir.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/console_protocol.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/node_console.cc
)
target_link_libraries(platform_console PUBLIC platform_screen)

lanthorn_add_test(platform_console_test
  ${CMAKE_CURRENT_SOURCE_DIR}/console_protocol_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/node_console_test.cc
  LIBS platform_console platform_testing)
