# Packaging and systemd: the package version, and the wall as systemd runs it.
# The wall as systemd runs it: started by the first connection on a socket
# that systemd-socket-activate made, its lines in the journal's form.
if(MICROHTTPD_FOUND)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME wall_socket_activation
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/systemd/socket_activation_test.py
      $<TARGET_FILE:lanthorn-console>)
  set_tests_properties(wall_socket_activation PROPERTIES TIMEOUT 60)
endif()

# debian/changelog and project(VERSION) agree.
add_test(NAME package_version
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/package/version_test.sh ${CMAKE_SOURCE_DIR} ${PROJECT_VERSION})
