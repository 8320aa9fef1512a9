# Script-level checks of what a new user meets first: the demo builds what
# the README uses next, and cmake --install lays out what the docs name.
add_test(NAME demo_builds_readme_programs
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/scripts/demo_test.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
add_test(NAME install_layout
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/scripts/install_test.sh ${CMAKE_BINARY_DIR})

# The layers include only downward and each library only what it links.
# Python scripts run on the build machine's Python3_EXECUTABLE (a target
# would be run under the emulator of a cross build).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME include_matrix
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/include_matrix/check_includes.py
    ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/library_manifest.txt)
add_test(NAME include_matrix_self_test
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/include_matrix/check_includes.py
    --self-test)
add_test(NAME build_options
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/scripts/build_options_test.sh ${CMAKE_SOURCE_DIR})
