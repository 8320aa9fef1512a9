# lanthorn-console: lists running nodes, attaches to a node's console, and
# serves every node's screen to a browser (--web, with libmicrohttpd, found
# by the top-level CMakeLists.txt).
lanthorn_add_library(lanthorn_console_client
  ${CMAKE_CURRENT_SOURCE_DIR}/console/console_link.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/console/console_session.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/console/wall_url.cc)
target_link_libraries(lanthorn_console_client PUBLIC platform_console lanthorn_logtail)

add_executable(lanthorn-console ${CMAKE_CURRENT_SOURCE_DIR}/console/main.cc)
target_link_libraries(lanthorn-console PRIVATE lanthorn_console_client lanthorn_version)
lanthorn_add_test(console_client_test ${CMAKE_CURRENT_SOURCE_DIR}/console/console_link_test.cc
  ${CMAKE_CURRENT_SOURCE_DIR}/console/wall_url_test.cc
  LIBS lanthorn_console_client)

if(MICROHTTPD_FOUND)
  # The page's files, built into the program.
  set(web_dir ${CMAKE_CURRENT_SOURCE_DIR}/console/web)
  set(web_files ${web_dir}/wall.html ${web_dir}/wall.js ${web_dir}/wall.css)
  set(web_assets ${CMAKE_CURRENT_BINARY_DIR}/console/web_assets.cc)
  add_custom_command(OUTPUT ${web_assets}
    COMMAND ${CMAKE_COMMAND} "-DNAMES=kWallPage\\;kWallScript\\;kWallStyle"
            "-DFILES=${web_dir}/wall.html\\;${web_dir}/wall.js\\;${web_dir}/wall.css"
            -DOUTPUT=${web_assets} -P ${web_dir}/embed.cmake
    DEPENDS ${web_files} ${web_dir}/embed.cmake
    COMMENT "Embedding the wall's page")
  lanthorn_add_library(lanthorn_console_web
    ${CMAKE_CURRENT_SOURCE_DIR}/console/web_admission.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/console/web_feed.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/console/web_listen.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/console/web_policy.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/console/web_wall.cc
    ${web_assets})
  target_link_libraries(lanthorn_console_web PUBLIC lanthorn_console_client PkgConfig::MICROHTTPD)
  target_compile_definitions(lanthorn_console_web PUBLIC LANTHORN_HAVE_WEB_WALL)
  target_link_libraries(lanthorn-console PRIVATE lanthorn_console_web)
  lanthorn_add_test(console_web_test ${CMAKE_CURRENT_SOURCE_DIR}/console/web_test.cc
    ${CMAKE_CURRENT_SOURCE_DIR}/console/web_listen_test.cc
    LIBS lanthorn_console_web)
else()
  target_sources(lanthorn-console PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/console/web_wall_missing.cc)
endif()
add_test(NAME console_cli_test
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/console/cli_test.sh $<TARGET_FILE:lanthorn-console>
    ${PROJECT_VERSION})
