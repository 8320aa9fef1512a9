# lanthorn_add_test(NAME src... LIBS lib... [LABELS label...]): one GoogleTest
# executable, registered with CTest test by test. Label "serial" or
# "multinode" puts a test in the ThreadSanitizer run as well.
# With -DBUILD_TESTING=OFF no test is built and GoogleTest is not needed.
if(NOT BUILD_TESTING)
  function(lanthorn_add_test name)
  endfunction()
  return()
endif()
find_package(GTest REQUIRED)
include(GoogleTest)
function(lanthorn_add_test name)
  cmake_parse_arguments(T "" "" "LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set(props TIMEOUT 120)
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()
