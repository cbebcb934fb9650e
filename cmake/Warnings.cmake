# Warnings for the project's own targets only (never for Qt or GoogleTest headers).
option(TB_WARNINGS_AS_ERRORS "Treat warnings as errors" OFF)

set(TB_WARNING_FLAGS
  -Wall -Wextra -Wpedantic
  $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local> $<$<CXX_COMPILER_ID:Clang>:-Wshadow-uncaptured-local> -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual
  -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
  -Wmisleading-indentation)

function(tb_apply_warnings target)
  target_compile_options(${target} PRIVATE ${TB_WARNING_FLAGS})
  if(TB_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
