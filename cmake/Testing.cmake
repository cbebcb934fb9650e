# One GoogleTest executable per area:
#   tb_add_tests(<area> [FLAVOUR core|gui] [LINKS <libs>] [SOURCES <extra>])
# Globs tests/<area>/*.cpp; the shared main comes from tests/support.
# A DISABLED_ test is a helper that another test of the program starts in a
# child process: ctest does not list it (TB_GTEST_DISCOVERY_FILTER).
include(GoogleTest)

# The sanitizer presets build the code under tests/ at TB_TEST_OPTIMIZE
# (-O0): the test programs' own code is most of those builds' compile time,
# and the sanitizers check it at any level. The code under test keeps the
# build type's flags. Given after them, this flag wins.
set(TB_TEST_OPTIMIZE "" CACHE STRING "Optimisation flag for the code under tests/ (empty: the build type's)")
if(TB_TEST_OPTIMIZE)
  add_compile_options(${TB_TEST_OPTIMIZE})
endif()
set(TB_GTEST_DISCOVERY_FILTER "-DISABLED_*:*.DISABLED_*")

# The sanitizer presets run each GoogleTest suite in one process (a ctest
# named "<Suite>.*"): a sanitized program costs up to a second to start and
# to end with its leak scan, which over some 1500 tests is minutes of a
# two-core CI run. Other builds run one test per process.
option(TB_TEST_PER_SUITE "One ctest per GoogleTest suite instead of one per test" OFF)

# Registers the tests of a GoogleTest program, listed when ctest runs:
#   tb_discover_tests(<target> [PROPERTIES <name> <value>...])
function(tb_discover_tests target)
  cmake_parse_arguments(D "" "" "PROPERTIES" ${ARGN})
  if(NOT TB_TEST_PER_SUITE)
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_FILTER "${TB_GTEST_DISCOVERY_FILTER}"
      PROPERTIES ${D_PROPERTIES})
    return()
  endif()
  set(_props "")
  foreach(_item IN LISTS D_PROPERTIES)
    string(APPEND _props " [==[${_item}]==]")
  endforeach()
  set(_list "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(_include "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  file(GENERATE OUTPUT "${_include}" CONTENT
"set(_exe [==[$<TARGET_FILE:${target}>]==])
set(_list [==[${_list}]==])
if(NOT EXISTS \"\${_exe}\")
  # A build of some folders only (make tsan-test): a test that fails if run.
  add_test([==[${target}_NOT_BUILT]==] \"\${_exe}\")
else()
  if(NOT EXISTS \"\${_list}\" OR \"\${_exe}\" IS_NEWER_THAN \"\${_list}\")
    include([==[${PROJECT_SOURCE_DIR}/cmake/TestSuites.cmake]==])
    tb_write_suite_tests(\"\${_exe}\" \"\${_list}\" [==[${TB_GTEST_DISCOVERY_FILTER}]==] [=[${_props}]=])
  endif()
  include(\"\${_list}\")
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_include}")
endfunction()

# Labels every test of a folder and of its subfolders with <label>, so that
# ctest -L picks a test folder whole (make tsan-test runs several at once).
# ctest applies a folder's labels to that folder's own tests only.
function(tb_label_test_folder dir label)
  set_property(DIRECTORY ${dir} PROPERTY LABELS ${label})
  get_property(_subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_sub IN LISTS _subs)
    tb_label_test_folder(${_sub} ${label})
  endforeach()
endfunction()

function(tb_add_tests area)
  cmake_parse_arguments(T "" "FLAVOUR" "LINKS;SOURCES" ${ARGN})
  if(NOT T_FLAVOUR)
    set(T_FLAVOUR core)
  endif()
  set(target test_${area})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT _src AND NOT T_SOURCES)
    message(FATAL_ERROR "${target}: no test sources in ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  add_executable(${target} ${_src} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE tb_test_main_${T_FLAVOUR} ${T_LINKS})
  set_target_properties(${target} PROPERTIES AUTOMOC ON CXX_EXTENSIONS OFF)
  tb_apply_warnings(${target})
  tb_discover_tests(${target} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
