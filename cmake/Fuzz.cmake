# tb_add_fuzz_target(<name> LINKS <libs>)
# <name>.cpp defines LLVMFuzzerTestOneInput. Always built as a replay program
# that ctest runs over corpus/<name>/; also as a libFuzzer program when the
# compiler supports -fsanitize=fuzzer (clang).
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
check_cxx_source_compiles(
  "#include <cstdint>\n#include <cstddef>\nextern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }"
  TB_HAVE_LIBFUZZER)
unset(CMAKE_REQUIRED_FLAGS)

function(tb_add_fuzz_target name)
  cmake_parse_arguments(F "" "" "LINKS" ${ARGN})
  set(_src ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  add_executable(fuzz_replay_${name} ${_src} ${CMAKE_CURRENT_SOURCE_DIR}/replay_main.cpp)
  target_link_libraries(fuzz_replay_${name} PRIVATE ${F_LINKS} Qt5::Core)
  set_target_properties(fuzz_replay_${name} PROPERTIES CXX_EXTENSIONS OFF)
  tb_apply_warnings(fuzz_replay_${name})
  add_test(NAME fuzz_replay.${name}
    COMMAND fuzz_replay_${name} ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  set_tests_properties(fuzz_replay.${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(TB_HAVE_LIBFUZZER)
    add_executable(fuzz_${name} ${_src})
    target_link_libraries(fuzz_${name} PRIVATE ${F_LINKS} Qt5::Core)
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  endif()
endfunction()
