# The caller's records, the status line and the watchdogs: their unit tests
# (sources beside the code in userdb/, host/, menu/, tools/samplebbs/) and
# the end-to-end tests on node directories written by the sample writer.
# Registered here, after every subsystem, so that each test links only
# libraries that exist.
set(_records_libs lanthorn_userdb lanthorn_tablewriter lanthorn_samplebbs lanthorn_menu
  lanthorn_host lanthorn_console lanthorn_toolkit platform_core_testing)
set(_records_ready TRUE)
foreach(lib ${_records_libs})
  if(NOT TARGET ${lib})
    set(_records_ready FALSE)
  endif()
endforeach()

if(_records_ready)
  lanthorn_add_test(userdb_table_access_test ${CMAKE_SOURCE_DIR}/userdb/table_access_test.cc
    LIBS lanthorn_userdb lanthorn_tablewriter lanthorn_toolkit platform_core_testing)
  lanthorn_add_test(host_status_line_test ${CMAKE_SOURCE_DIR}/host/status_line_test.cc
    LIBS lanthorn_host lanthorn_toolkit platform_core_testing)
  lanthorn_add_test(menu_records_test
    ${CMAKE_SOURCE_DIR}/menu/watchdogs_test.cc
    ${CMAKE_SOURCE_DIR}/menu/caller_records_test.cc
    LIBS lanthorn_menu lanthorn_samplebbs platform_core_testing)
  lanthorn_add_test(samplebbs_test ${CMAKE_SOURCE_DIR}/tools/samplebbs/sample_bbs_test.cc
    LIBS lanthorn_samplebbs lanthorn_db platform_core_testing)
  if(TARGET lanthorn_e2e_harness AND TARGET lanthorn-hoststandin)
    lanthorn_add_test(e2e_records_test
      ${CMAKE_CURRENT_SOURCE_DIR}/e2e_records/records_e2e_test.cc
      ${CMAKE_CURRENT_SOURCE_DIR}/e2e_records/terminal_session.cc
      LIBS lanthorn_e2e_harness lanthorn_samplebbs)
    target_compile_definitions(e2e_records_test PRIVATE
      HOSTSTANDIN_PROGRAM="$<TARGET_FILE:lanthorn-hoststandin>")
    add_dependencies(e2e_records_test lanthorn lanthorn-hoststandin)
  endif()
endif()
