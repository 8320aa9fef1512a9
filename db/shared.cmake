# Lock methods, station numbers and network log-on, the dialog file and
# shared access, journal replay, shared reads, engine start and exit.
list(APPEND DB_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/critical_error.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/dialog_file.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/engine.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/journal.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/journal_replay.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/lock_method.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/net_logon.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/shared_reads.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/shared_table.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/table_inspection.cc
)
