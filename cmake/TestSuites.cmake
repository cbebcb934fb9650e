# Included by ctest (see tb_discover_tests): lists the suites of a GoogleTest
# program and writes one test per suite, "<Suite>.*", into <out>.
function(tb_write_suite_tests exe out filter properties)
  execute_process(COMMAND "${exe}" --gtest_list_tests "--gtest_filter=${filter}"
    OUTPUT_VARIABLE _listing ERROR_VARIABLE _errors RESULT_VARIABLE _rc TIMEOUT 60)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${exe} --gtest_list_tests failed (${_rc}): ${_errors}")
  endif()
  string(REPLACE ";" "\\;" _listing "${_listing}")
  string(REPLACE "\n" ";" _lines "${_listing}")
  set(_text "")
  foreach(_line IN LISTS _lines)
    # A suite line starts at the margin and ends with a dot, before any
    # "# TypeParam = ..." comment; its tests follow indented.
    if(_line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      set(_name "${CMAKE_MATCH_1}.*")
      string(APPEND _text "add_test([==[${_name}]==] [==[${exe}]==] [==[--gtest_filter=${_name}]==])\n")
      if(NOT properties STREQUAL "")
        string(APPEND _text "set_tests_properties([==[${_name}]==] PROPERTIES${properties})\n")
      endif()
    endif()
  endforeach()
  file(WRITE "${out}.new" "${_text}")
  file(RENAME "${out}.new" "${out}")
endfunction()
