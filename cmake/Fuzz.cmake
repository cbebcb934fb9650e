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

# Each file is compiled once: a target's own file serves its replay and its
# libFuzzer program, and a helper file (SOURCES) every target naming it.
function(tb_fuzz_objects target)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  tb_apply_warnings(${target})
endfunction()

function(tb_add_fuzz_target name)
  cmake_parse_arguments(F "GUI" "" "LINKS;SOURCES" ${ARGN})
  # A GUI target's replay main creates a QApplication on the offscreen platform.
  set(_qt Qt5::Core)
  set(_main fuzz_replay_main)
  if(F_GUI)
    find_package(Qt5 5.15 REQUIRED COMPONENTS Widgets)
    set(_qt Qt5::Widgets)
    set(_main fuzz_replay_main_gui)
  endif()
  if(NOT TARGET ${_main})
    add_library(${_main} OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/replay_main.cpp)
    target_link_libraries(${_main} PUBLIC ${_qt})
    if(F_GUI)
      target_compile_definitions(${_main} PRIVATE TB_FUZZ_GUI=1)
    endif()
    tb_fuzz_objects(${_main})
  endif()
  set(_objects fuzz_objects_${name})
  add_library(${_objects} OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  target_link_libraries(${_objects} PUBLIC ${F_LINKS} ${_qt})
  tb_fuzz_objects(${_objects})
  # Object files reach only the programs that link their library directly.
  set(_parts ${_objects})
  foreach(_helper IN LISTS F_SOURCES)
    get_filename_component(_stem ${_helper} NAME_WE)
    set(_helper_target fuzz_helper_${_stem})
    if(NOT TARGET ${_helper_target})
      add_library(${_helper_target} OBJECT ${CMAKE_CURRENT_SOURCE_DIR}/${_helper})
      target_link_libraries(${_helper_target} PUBLIC ${F_LINKS} Qt5::Core)
      tb_fuzz_objects(${_helper_target})
    endif()
    list(APPEND _parts ${_helper_target})
  endforeach()

  add_executable(fuzz_replay_${name})
  target_link_libraries(fuzz_replay_${name} PRIVATE ${_parts} ${_main})
  # The fake bus's kvemu_sleep_scale must be visible to the device library's
  # dlsym, as the emulator's is.
  target_link_options(fuzz_replay_${name} PRIVATE -Wl,--export-dynamic-symbol=kvemu_sleep_scale)
  add_dependencies(fuzz_replays fuzz_replay_${name})
  add_test(NAME fuzz_replay.${name}
    COMMAND fuzz_replay_${name} ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  set_tests_properties(fuzz_replay.${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  if(TB_BUILD_LIBFUZZER)
    add_executable(fuzz_${name})
    target_link_libraries(fuzz_${name} PRIVATE ${_parts})
    set_target_properties(fuzz_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer -Wl,--export-dynamic-symbol=kvemu_sleep_scale)
    add_dependencies(fuzz_targets fuzz_${name})
  endif()
endfunction()
