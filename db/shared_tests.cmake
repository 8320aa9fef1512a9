# Tests of lock methods, log-on, the dialog file, shared access, the journal
# and the shared reads.
lanthorn_add_test(db_lock_method_test ${CMAKE_CURRENT_SOURCE_DIR}/lock_method_test.cc
  LIBS lanthorn_db platform_testing platform_netshell_testing)
lanthorn_add_test(db_journal_test ${CMAKE_CURRENT_SOURCE_DIR}/journal_test.cc
  LIBS lanthorn_db lanthorn_tablewriter platform_dos_testing)
lanthorn_add_test(db_shared_table_test ${CMAKE_CURRENT_SOURCE_DIR}/shared_table_test.cc
  LIBS lanthorn_db lanthorn_tablewriter platform_dos_testing platform_netshell_testing)

# The shared access against other processes running the host stand-in.
lanthorn_add_test(db_shared_multinode_test ${CMAKE_CURRENT_SOURCE_DIR}/shared_multinode_test.cc
  LIBS lanthorn_db lanthorn_hoststandin platform_dos_testing LABELS multinode)
target_compile_definitions(db_shared_multinode_test PRIVATE
  HOSTSTANDIN_PROGRAM="$<TARGET_FILE:lanthorn-hoststandin>")
add_dependencies(db_shared_multinode_test lanthorn-hoststandin)
