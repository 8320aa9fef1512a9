# The host stand-in: a writer of shared tables for multi-node tests, as a
# library (used in forked test processes) and as a program.
lanthorn_add_library(lanthorn_hoststandin ${CMAKE_CURRENT_SOURCE_DIR}/hoststandin/host_standin.cc)
target_link_libraries(lanthorn_hoststandin PUBLIC platform_dos lanthorn_tablewriter)
add_executable(lanthorn-hoststandin ${CMAKE_CURRENT_SOURCE_DIR}/hoststandin/main.cc)
target_link_libraries(lanthorn-hoststandin PRIVATE lanthorn_hoststandin)
