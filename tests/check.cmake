# lanthorn --check, --help and --version run on node directories.
lanthorn_add_test(check_e2e_test ${CMAKE_CURRENT_SOURCE_DIR}/e2e/check_e2e_test.cc
  LIBS lanthorn_e2e_harness lanthorn_samplebbs)
