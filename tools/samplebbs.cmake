# The sample node directory writer: a library for tests and the harness, and
# the lanthorn-samplebbs command.
lanthorn_add_library(lanthorn_samplebbs
  ${CMAKE_CURRENT_SOURCE_DIR}/samplebbs/sample_bbs.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/samplebbs/sample_texts.cc)
target_link_libraries(lanthorn_samplebbs PUBLIC lanthorn_tablewriter lanthorn_host lanthorn_userdb
  lanthorn_toolkit platform_dos)
add_executable(lanthorn-samplebbs ${CMAKE_CURRENT_SOURCE_DIR}/samplebbs/main.cc)
target_link_libraries(lanthorn-samplebbs PRIVATE lanthorn_samplebbs lanthorn_version)

lanthorn_add_test(samplebbs_test ${CMAKE_CURRENT_SOURCE_DIR}/samplebbs/sample_bbs_test.cc
  LIBS lanthorn_samplebbs lanthorn_db platform_testing)
add_test(NAME samplebbs_cli_test
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/samplebbs/cli_test.sh $<TARGET_FILE:lanthorn-samplebbs>
    $<TARGET_FILE:lanthorn> ${PROJECT_VERSION})
add_test(NAME demo_dir_test
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/samplebbs/demo_dir_test.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
