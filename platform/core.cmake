# DOS file services, names, text files, clock, heap, exit chain, events and
# signals, the code page 437 table: the machine as the Parts see it.
lanthorn_add_library(platform_core
  ${CMAKE_CURRENT_SOURCE_DIR}/clock.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/cp437.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/dos_errors.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/dos_linux.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/dos_locks.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/dos_names.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/events.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/exit.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/heap.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/shown_text.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/signals.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/standard_error.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/text_file.cc
)

# Test helpers: fault-injecting DOS services and a drive-mapped temporary
# directory.
lanthorn_add_library(platform_core_testing
  ${CMAKE_CURRENT_SOURCE_DIR}/exit_testing.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/fake_dos.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/test_dir.cc
)
target_link_libraries(platform_core_testing PUBLIC platform_core)

lanthorn_add_test(platform_dos_names_test ${CMAKE_CURRENT_SOURCE_DIR}/dos_names_test.cc
  LIBS platform_core_testing)
lanthorn_add_test(platform_dos_linux_test ${CMAKE_CURRENT_SOURCE_DIR}/dos_linux_test.cc
  LIBS platform_core_testing)
lanthorn_add_test(platform_dos_locks_test ${CMAKE_CURRENT_SOURCE_DIR}/dos_locks_test.cc
  LIBS platform_core_testing LABELS multinode)
lanthorn_add_test(platform_text_file_test ${CMAKE_CURRENT_SOURCE_DIR}/text_file_test.cc
  LIBS platform_testing)
lanthorn_add_test(platform_core_misc_test
  ${CMAKE_CURRENT_SOURCE_DIR}/heap_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/exit_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/events_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/clock_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/standard_error_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/shown_text_test.cc
  LIBS platform_core_testing)
lanthorn_add_test(platform_fake_dos_test ${CMAKE_CURRENT_SOURCE_DIR}/fake_dos_test.cc
  LIBS platform_core_testing)
