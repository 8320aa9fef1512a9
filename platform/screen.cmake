# The local text screen, the sysop's terminal and the local keyboard.
lanthorn_add_library(platform_screen
  ${CMAKE_CURRENT_SOURCE_DIR}/keyboard.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/screen_fit.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/terminal.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/text_screen.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/window_size.cc
)
target_link_libraries(platform_screen PUBLIC platform_core)

lanthorn_add_test(platform_keyboard_test ${CMAKE_CURRENT_SOURCE_DIR}/keyboard_test.cc
  LIBS platform_screen)
lanthorn_add_test(platform_terminal_test ${CMAKE_CURRENT_SOURCE_DIR}/terminal_test.cc
  LIBS platform_screen)
lanthorn_add_test(platform_text_screen_test ${CMAKE_CURRENT_SOURCE_DIR}/text_screen_test.cc
  LIBS platform_screen)
