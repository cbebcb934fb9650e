# tb_add_fuzz_target(<name> [GUI] LINKS <libs> [SOURCES <extra files>])
# <name>.cpp defines LLVMFuzzerTestOneInput. GUI: the reader builds widgets;
# the replay program then makes a QApplication on the offscreen platform
# (<name>.cpp makes its own in LLVMFuzzerInitialize for libFuzzer). Always built as a replay program
# that ctest runs over corpus/<name>/. In the fuzz preset (clang,
# TB_SANITIZE=fuzzer, coverage in every library) it is also built as the
# libFuzzer program <build>/fuzzers/fuzz_<name>; the target fuzz_targets builds
# them all (`make fuzz`).
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
check_cxx_source_compiles(
  "#include <cstdint>\n#include <cstddef>\nextern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }"
  TB_HAVE_LIBFUZZER)
unset(CMAKE_REQUIRED_FLAGS)

# fuzz_replays builds every replay program (the sanitizer runs use it).
if(NOT TARGET fuzz_replays)
  add_custom_target(fuzz_replays)
endif()

set(TB_BUILD_LIBFUZZER OFF)
if(TB_HAVE_LIBFUZZER AND TB_SANITIZE STREQUAL "fuzzer")
  set(TB_BUILD_LIBFUZZER ON)
  if(NOT TARGET fuzz_targets)
    add_custom_target(fuzz_targets)
  endif()
endif()

function(tb_add_fuzz_target name)
  cmake_parse_arguments(F "GUI" "" "LINKS;SOURCES" ${ARGN})
  set(_src ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp ${F_SOURCES})
  set(_qt Qt5::Core)
  if(F_GUI)
    find_package(Qt5 5.15 REQUIRED COMPONENTS Widgets)
    set(_qt Qt5::Widgets)
  endif()
  add_executable(fuzz_replay_${name} ${_src} ${CMAKE_CURRENT_SOURCE_DIR}/replay_main.cpp)
  target_link_libraries(fuzz_replay_${name} PRIVATE ${F_LINKS} ${_qt})
  if(F_GUI)
    target_compile_definitions(fuzz_replay_${name} PRIVATE TB_FUZZ_GUI=1)
  endif()
  set_target_properties(fuzz_replay_${name} PROPERTIES CXX_EXTENSIONS OFF)
  tb_apply_warnings(fuzz_replay_${name})
  add_dependencies(fuzz_replays fuzz_replay_${name})
  add_test(NAME fuzz_replay.${name}
    COMMAND fuzz_replay_${name} ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  set_tests_properties(fuzz_replay.${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(TB_BUILD_LIBFUZZER)
    add_executable(fuzz_${name} ${_src})
    target_link_libraries(fuzz_${name} PRIVATE ${F_LINKS} ${_qt})
    set_target_properties(fuzz_${name} PROPERTIES CXX_EXTENSIONS OFF RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz_targets fuzz_${name})
  endif()
endfunction()

