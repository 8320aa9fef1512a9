# lanthorn_add_test(NAME src... LIBS lib...): one GoogleTest executable,
# registered with CTest test by test.
find_package(GTest REQUIRED)
include(GoogleTest)
function(lanthorn_add_test name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()
