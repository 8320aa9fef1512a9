# The end-to-end tests of the caller's records, the status line and the
# watchdogs, on node directories written by the sample writer.
lanthorn_add_test(e2e_records_test
  ${CMAKE_CURRENT_SOURCE_DIR}/e2e_records/records_e2e_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/e2e_records/helper_process.cc
  LIBS lanthorn_e2e_harness lanthorn_samplebbs)
target_compile_definitions(e2e_records_test PRIVATE
  HOSTSTANDIN_PROGRAM="$<TARGET_FILE:lanthorn-hoststandin>")
add_dependencies(e2e_records_test lanthorn lanthorn-hoststandin)
