# Network-shell services (NetWare shell, INT 38h and INT 7Fh station
# services); on Linux none is present.
add_library(platform_network ${CMAKE_CURRENT_SOURCE_DIR}/netshell.cc)
target_link_libraries(platform_network PUBLIC platform_core)

# Test helper: a scriptable shell.
add_library(platform_network_testing ${CMAKE_CURRENT_SOURCE_DIR}/fake_netshell.cc)
target_link_libraries(platform_network_testing PUBLIC platform_network)
