# Tests of the engine's floor: status, files, tables, page cache, key search
# and direct reads, on tables made by the table writer in a temporary
# directory.
lanthorn_add_library(lanthorn_db_testing ${CMAKE_CURRENT_SOURCE_DIR}/engine_test_support.cc)
target_link_libraries(lanthorn_db_testing PUBLIC lanthorn_db platform_dos_testing
  lanthorn_tablewriter GTest::gtest)

foreach(t db_status file_names index_page db_file table page_cache key_search
          record_read)
  lanthorn_add_test(db_${t}_test ${CMAKE_CURRENT_SOURCE_DIR}/${t}_test.cc
    LIBS lanthorn_db_testing)
endforeach()
