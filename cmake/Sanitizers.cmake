# TB_SANITIZE: "" | address | thread | fuzzer. Applied to every target of the build.
#   address  AddressSanitizer with UndefinedBehaviorSanitizer
#   thread   ThreadSanitizer
#   fuzzer   as address, plus libFuzzer's coverage hooks in every library
#            (clang only; see the fuzz preset and cmake/Fuzz.cmake)
set(TB_SANITIZE "" CACHE STRING "Sanitizer: address (with undefined), thread, or fuzzer (clang)")

if(TB_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(TB_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # Qt's own QMutex is invisible to TSan; our locker announces it (see mutex_locker.h).
  add_compile_definitions(TB_TSAN=1)
elseif(TB_SANITIZE STREQUAL "fuzzer")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TB_SANITIZE=fuzzer needs clang (use the fuzz preset)")
  endif()
  # The libraries under test need the coverage hooks too, or libFuzzer sees
  # only the few lines of each target's own file. Only the fuzz programs link
  # libFuzzer itself (-fsanitize=fuzzer, cmake/Fuzz.cmake).
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # A shared library's coverage hooks and sanitizer entry points come from
  # the program that loads it (libFuzzer and the static runtimes export
  # them), so its link may not insist on resolving everything. Given as a
  # library item, it lands after any -Wl,--no-undefined a target sets.
  link_libraries(-Wl,-z,undefs)
elseif(NOT TB_SANITIZE STREQUAL "")
  message(FATAL_ERROR "Unknown TB_SANITIZE value '${TB_SANITIZE}'")
endif()

# Programs under AddressSanitizer link as fixed-position executables: built
# position-independent, a test program carries millions of relative
# relocations (the sanitizers' type and global descriptors), and applying them
# cost each of the suite's test processes more start-up time than most tests
# take. Code is still compiled position-independent, so the shared libraries
# are unchanged.
if(TB_SANITIZE STREQUAL "address")
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()
