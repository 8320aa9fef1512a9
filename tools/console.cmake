# lanthorn-console: lists running nodes and attaches to a node's console.
if(TARGET platform_console)
  add_library(lanthorn_console_client
    ${CMAKE_CURRENT_SOURCE_DIR}/console/console_link.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/console/console_session.cc)
  target_include_directories(lanthorn_console_client PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(lanthorn_console_client PUBLIC platform_console)
  add_executable(lanthorn-console ${CMAKE_CURRENT_SOURCE_DIR}/console/main.cc)
  target_link_libraries(lanthorn-console PRIVATE lanthorn_console_client)

  lanthorn_add_test(console_client_test ${CMAKE_CURRENT_SOURCE_DIR}/console/console_link_test.cc
    LIBS lanthorn_console_client)
endif()
