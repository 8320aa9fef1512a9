# Fault injection, crash recovery and signal tests of the whole door, and
# the regression tests of what the fuzz targets found.
lanthorn_add_library(lanthorn_fault_door ${CMAKE_CURRENT_SOURCE_DIR}/fault_injection/door_process.cc)
target_link_libraries(lanthorn_fault_door PUBLIC lanthorn_menu platform_dos_testing
  platform_line_testing)
lanthorn_add_test(startup_faults_test
  ${CMAKE_CURRENT_SOURCE_DIR}/fault_injection/startup_faults_test.cc
  LIBS lanthorn_fault_door lanthorn_samplebbs)

lanthorn_add_test(crash_recovery_test
  ${CMAKE_CURRENT_SOURCE_DIR}/fault_injection/crash_recovery_test.cc
  LIBS lanthorn_db lanthorn_hoststandin platform_dos_testing LABELS multinode)

lanthorn_add_test(signals_e2e_test
  ${CMAKE_CURRENT_SOURCE_DIR}/fault_injection/signals_e2e_test.cc
  LIBS lanthorn_e2e_harness)
