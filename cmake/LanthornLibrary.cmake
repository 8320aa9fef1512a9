# lanthorn_add_library(name src...): a library of the project. Its headers
# are included by their path from the repository root ("db/table.h"), so the
# root is its public include directory. Which folders a file may include (its
# layer and the libraries it links) is checked by the include-matrix test
# (tests/include_matrix), not by include paths.
function(lanthorn_add_library name)
  add_library(${name} ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY LANTHORN_LIBRARIES ${name})
endfunction()

# Writes one line per library for the include-matrix test:
#   name|source file;...|linked project library;...
# (its own sources, relative to the repository root, and what it links).
function(lanthorn_write_library_manifest file)
  get_property(libs GLOBAL PROPERTY LANTHORN_LIBRARIES)
  set(text "")
  foreach(lib ${libs})
    get_target_property(dir ${lib} SOURCE_DIR)
    get_target_property(sources ${lib} SOURCES)
    set(relative)
    foreach(src ${sources})
      cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${dir} NORMALIZE)
      cmake_path(RELATIVE_PATH src BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
      list(APPEND relative ${src})
    endforeach()
    get_target_property(links ${lib} LINK_LIBRARIES)
    set(own)
    foreach(link ${links})
      if(TARGET ${link})
        get_target_property(aliased ${link} ALIASED_TARGET)
        if(aliased)
          set(link ${aliased})
        endif()
      endif()
      if(link IN_LIST libs)
        list(APPEND own ${link})
      endif()
    endforeach()
    string(APPEND text "${lib}|${relative}|${own}\n")
  endforeach()
  file(WRITE ${file} "${text}")
endfunction()

# lanthorn_hot_path(lib...): libraries a caller's output runs through byte
# by byte (the serial driver and the PC model under it, the wiring, the
# console, the local screen), built at -O3 in a release
# build; the rest stays at -O2.
function(lanthorn_hot_path)
  foreach(lib ${ARGN})
    target_compile_options(${lib} PRIVATE $<$<CONFIG:Release>:-O3>)
  endforeach()
endfunction()
