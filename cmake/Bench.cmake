# tb_add_benchmark(<name> SOURCES <files> LINKS <libs>): a Google Benchmark program.
# Built by default; never registered with ctest.
find_package(benchmark REQUIRED)

function(tb_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark_main ${B_LINKS})
  set_target_properties(${name} PROPERTIES CXX_EXTENSIONS OFF RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  tb_apply_warnings(${name})
endfunction()
