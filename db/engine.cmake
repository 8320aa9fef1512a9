# Status and codes, file primitives, table files, page cache, key search and
# direct record reads.
list(APPEND DB_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/db_status.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/db_file.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/engine_globals.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/file_header.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/file_names.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/index_page.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/key_search.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/page_cache.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/record_read.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/table.cc
)
