# Nodes on several machines: a GlusterFS volume seen through client mounts in
# network namespaces of their own (tests/distributed/bed.sh), started and torn
# down by each test. Label "distributed": the plain run only. A kernel without
# FUSE or namespaces skips them.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
function(lanthorn_add_distributed_test name)
  add_test(NAME ${name}
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/distributed/${name}.py ${ARGN}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES LABELS distributed SKIP_RETURN_CODE 77 TIMEOUT 300)
endfunction()
lanthorn_add_distributed_test(bed_test)

# One node's view of a shared file through the door's DOS services.
add_executable(lanthorn-coherence-probe ${CMAKE_CURRENT_SOURCE_DIR}/distributed/coherence_probe.cc)
target_link_libraries(lanthorn-coherence-probe PRIVATE platform_dos)
lanthorn_add_distributed_test(coherence_test ${CMAKE_BINARY_DIR})

# Doors on both client machines with the host stand-in writing (the bench's
# user-file writer and host; skipped when the benchmarks are not built).
lanthorn_add_distributed_test(doors_test ${CMAKE_BINARY_DIR})
