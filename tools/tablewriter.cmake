# The table writer: host-format data, index and dialog files for tests,
# tools and benchmarks. Independent of the engine.
lanthorn_add_library(lanthorn_tablewriter
  ${CMAKE_CURRENT_SOURCE_DIR}/tablewriter/dialog_writer.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/tablewriter/page_bytes.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/tablewriter/table_writer.cc
)

lanthorn_add_test(tablewriter_test ${CMAKE_CURRENT_SOURCE_DIR}/tablewriter/table_writer_test.cc
  LIBS lanthorn_tablewriter)

add_executable(lanthorn-mktable ${CMAKE_CURRENT_SOURCE_DIR}/tablewriter/mktable_main.cc)
target_link_libraries(lanthorn-mktable PRIVATE lanthorn_tablewriter)
target_link_libraries(lanthorn-mktable PRIVATE lanthorn_version)
add_test(NAME mktable_cli_test
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tablewriter/cli_test.sh $<TARGET_FILE:lanthorn-mktable>
    ${PROJECT_VERSION})
