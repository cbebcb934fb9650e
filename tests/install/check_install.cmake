# Installs the build into WORK_DIR/prefix, compares the installed files with
# the deliverables, then builds probe.c with `pkg-config --cflags --libs
# sweepcore` and runs it against the emulator.
set(_prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${_rc}):\n${_out}\n${_err}")
  endif()
  set(OUT "${_out}" PARENT_SCOPE)
endfunction()

run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${_prefix})

file(GLOB_RECURSE _installed LIST_DIRECTORIES false RELATIVE ${_prefix} ${_prefix}/*)
set(_expected
  ${INCLUDEDIR}/sweepcore.h
  ${LIBDIR}/libsweepcore.so
  ${LIBDIR}/libsweepcore.so.1
  ${LIBDIR}/libsweepcore.so.${VERSION}
  ${LIBDIR}/pkgconfig/sweepcore.pc)
if(PROGRAM)
  list(APPEND _expected ${BINDIR}/tracebench)
endif()
list(SORT _installed)
list(SORT _expected)
if(NOT _installed STREQUAL _expected)
  message(FATAL_ERROR "installed:\n  ${_installed}\nexpected:\n  ${_expected}")
endif()
if(NOT IS_SYMLINK ${_prefix}/${LIBDIR}/libsweepcore.so)
  message(FATAL_ERROR "libsweepcore.so is not a link")
endif()

file(WRITE ${WORK_DIR}/probe.c [=[
#include <stdio.h>
#include <sweepcore.h>
int main(void) { int serials[4], count = 4; VNAStatusCode s = vnaGetDeviceList(serials, &count); printf("%s %d %d %d\n", vnaGetAPIVersion(), (int)s, count, count > 0 ? serials[0] : 0); return s != vnaNoError; }
]=])

run("pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${_prefix}/${LIBDIR}/pkgconfig
    ${PKG_CONFIG} --cflags --libs sweepcore)
string(STRIP "${OUT}" _flags)
# The .pc file names folders relative to its own place.
string(REGEX MATCH "-I([^ ]+)" _ "${_flags}")
file(REAL_PATH "${CMAKE_MATCH_1}" _include)
file(REAL_PATH "${_prefix}/${INCLUDEDIR}" _want)
if(NOT _include STREQUAL _want)
  message(FATAL_ERROR "pkg-config does not point into the prefix: ${_flags}")
endif()
separate_arguments(_flags UNIX_COMMAND "${_flags}")
run("build of probe.c" ${CC} ${WORK_DIR}/probe.c ${_flags} -o ${WORK_DIR}/probe)

run("probe" ${CMAKE_COMMAND} -E env
    LD_LIBRARY_PATH=${EMU_DIR}:${_prefix}/${LIBDIR} KV7100_EMU_SPEED=0
    ${WORK_DIR}/probe)
string(STRIP "${OUT}" _line)
if(NOT _line MATCHES "^[0-9][^ ]* 0 1 10000001$")
  message(FATAL_ERROR "probe printed '${_line}', expected the API version, 0, and the one emulated device 10000001")
endif()
message(STATUS "probe: ${_line}")

run("pkg-config --modversion" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${_prefix}/${LIBDIR}/pkgconfig
    ${PKG_CONFIG} --modversion sweepcore)
string(STRIP "${OUT}" _modversion)
if(NOT _line MATCHES "^${_modversion} ")
  message(FATAL_ERROR "pkg-config gives version ${_modversion}, the library reports '${_line}'")
endif()
