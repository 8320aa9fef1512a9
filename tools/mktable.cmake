# lanthorn-mktable: writes a sample table for benchmarks and manual tests.
add_executable(lanthorn-mktable ${CMAKE_CURRENT_SOURCE_DIR}/mktable/mktable_main.cc)
target_link_libraries(lanthorn-mktable PRIVATE lanthorn_tablewriter)
target_link_libraries(lanthorn-mktable PRIVATE lanthorn_version)
add_test(NAME mktable_cli_test
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/mktable/cli_test.sh $<TARGET_FILE:lanthorn-mktable>
    ${PROJECT_VERSION})
