# lanthorn-launcher: runs the door for each connection on a loopback port.
lanthorn_add_library(lanthorn_launcher
  ${CMAKE_CURRENT_SOURCE_DIR}/launcher/launcher_options.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/launcher/door_call.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/launcher/node_call.cc)
target_link_libraries(lanthorn_launcher PUBLIC platform_line lanthorn_logtail lanthorn_host)
add_executable(lanthorn-launcher ${CMAKE_CURRENT_SOURCE_DIR}/launcher/main.cc)
target_link_libraries(lanthorn-launcher PRIVATE lanthorn_launcher lanthorn_version)
# The door of this build, used when none lies beside the launcher.
target_compile_definitions(lanthorn-launcher PRIVATE
  LANTHORN_BUILD_DOOR="$<TARGET_FILE:lanthorn>")
add_dependencies(lanthorn-launcher lanthorn)

lanthorn_add_test(launcher_test ${CMAKE_CURRENT_SOURCE_DIR}/launcher/launcher_test.cc
  LIBS lanthorn_launcher)
add_test(NAME launcher_cli_test
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/launcher/cli_test.sh $<TARGET_FILE:lanthorn-launcher>
    $<TARGET_FILE:lanthorn-samplebbs> ${PROJECT_VERSION})
