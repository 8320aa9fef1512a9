# PC port I/O, 8259 pair, 8250 UART model, line wirings and the multitasker
# as the program sees it.
lanthorn_add_library(platform_serial
  ${CMAKE_CURRENT_SOURCE_DIR}/pc_bus.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/uart8250.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/line_charset.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/line_fd.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/line_tty.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/line_stdio.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/line_telnet.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/line_wiring.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/multitasker_api.cc
)
target_link_libraries(platform_serial PUBLIC platform_core)

# The buffer wire for tests.
lanthorn_add_library(platform_serial_testing
  ${CMAKE_CURRENT_SOURCE_DIR}/line_buffer.cc
)
target_link_libraries(platform_serial_testing PUBLIC platform_serial platform_core_testing)

# The test machine: the platform's process-wide state for one test.
lanthorn_add_library(platform_testing ${CMAKE_CURRENT_SOURCE_DIR}/test_machine.cc)
target_link_libraries(platform_testing PUBLIC platform_serial_testing platform_core_testing)

lanthorn_add_test(uart8250_test ${CMAKE_CURRENT_SOURCE_DIR}/uart8250_test.cc
  LIBS platform_serial_testing LABELS serial)

lanthorn_add_test(pic8259_test ${CMAKE_CURRENT_SOURCE_DIR}/pic8259_test.cc
  LIBS platform_serial_testing LABELS serial)

lanthorn_add_test(line_fd_test ${CMAKE_CURRENT_SOURCE_DIR}/line_fd_test.cc
  LIBS platform_serial_testing LABELS serial)

lanthorn_add_test(line_charset_test ${CMAKE_CURRENT_SOURCE_DIR}/line_charset_test.cc
  LIBS platform_serial_testing LABELS serial)

lanthorn_add_test(line_telnet_test ${CMAKE_CURRENT_SOURCE_DIR}/line_telnet_test.cc
  LIBS platform_serial_testing LABELS serial)
