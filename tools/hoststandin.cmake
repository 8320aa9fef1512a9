# The host stand-in: a writer of shared tables for multi-node tests, as a
# library (used in forked test processes) and as a program.
if(TARGET lanthorn_tablewriter)
  add_library(lanthorn_hoststandin ${CMAKE_CURRENT_SOURCE_DIR}/hoststandin/host_standin.cc)
  target_link_libraries(lanthorn_hoststandin PUBLIC platform_core lanthorn_tablewriter)
  add_executable(lanthorn-hoststandin ${CMAKE_CURRENT_SOURCE_DIR}/hoststandin/main.cc)
  target_link_libraries(lanthorn-hoststandin PRIVATE lanthorn_hoststandin)
  # The engine's shared access against other processes (registered here:
  # the db folder is configured before this one).
  if(EXISTS ${CMAKE_SOURCE_DIR}/db/shared_multinode_test.cc)
    lanthorn_add_test(db_shared_multinode_test ${CMAKE_SOURCE_DIR}/db/shared_multinode_test.cc
      LIBS lanthorn_db lanthorn_hoststandin platform_core_testing LABELS multinode)
    target_compile_definitions(db_shared_multinode_test PRIVATE
      HOSTSTANDIN_PROGRAM="$<TARGET_FILE:lanthorn-hoststandin>")
    add_dependencies(db_shared_multinode_test lanthorn-hoststandin)
  endif()
endif()
