# Network-shell services (NetWare shell, INT 38h and INT 7Fh station
# services); on Linux the shell of our own when LANTHORN_STATION is set.
lanthorn_add_library(platform_network ${CMAKE_CURRENT_SOURCE_DIR}/netshell.cc)
target_link_libraries(platform_network PUBLIC platform_core)

# Test helper: a scriptable shell.
lanthorn_add_library(platform_network_testing ${CMAKE_CURRENT_SOURCE_DIR}/fake_netshell.cc)
target_link_libraries(platform_network_testing PUBLIC platform_network)

lanthorn_add_test(platform_netshell_test ${CMAKE_CURRENT_SOURCE_DIR}/netshell_test.cc
  LIBS platform_network platform_core_testing)
