# tb_require_targets(<who> <targets>...): stops the configure when a target
# that <who> builds on is not defined, instead of leaving <who> out quietly.
function(tb_require_targets who)
  foreach(_t IN LISTS ARGN)
    if(NOT TARGET ${_t})
      message(FATAL_ERROR "${who} needs the target '${_t}', which is not defined")
    endif()
  endforeach()
endfunction()
