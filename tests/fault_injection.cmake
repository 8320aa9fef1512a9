# Fault injection, crash recovery and signal tests of the whole door, and
# the regression tests of what the fuzz targets found.
if(TARGET lanthorn_menu AND TARGET lanthorn_samplebbs)
  add_library(lanthorn_fault_door ${CMAKE_CURRENT_SOURCE_DIR}/fault_injection/door_process.cc)
  target_link_libraries(lanthorn_fault_door PUBLIC lanthorn_menu platform_core_testing
    platform_serial_testing)
  lanthorn_add_test(startup_faults_test
    ${CMAKE_CURRENT_SOURCE_DIR}/fault_injection/startup_faults_test.cc
    LIBS lanthorn_fault_door lanthorn_samplebbs)
endif()
