# The tests' one driver of real terminals (shell commands, tmux servers,
# programs in a tmux session).
lanthorn_add_library(lanthorn_test_terminal ${CMAKE_CURRENT_SOURCE_DIR}/terminal/terminal_driver.cc)
