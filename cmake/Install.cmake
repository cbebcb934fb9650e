# What `cmake --install build/<preset> --prefix DIR` puts in DIR: the program
# in bin/, libsweepcore.so.1 with its libsweepcore.so link in the library
# folder, sweepcore.h in include/ and sweepcore.pc for pkg-config. The
# emulator, the tests and the benchmarks are never installed.
include(GNUInstallDirs)

# The library, its header and its pkg-config file (sweepcore/CMakeLists.txt).
# The .pc file finds its prefix from its own place, so it stays right under
# whatever --prefix the install is given.
function(tb_install_library target header version)
  # version: pkg-config's Version field
  install(TARGETS ${target}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  file(RELATIVE_PATH _up /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
  string(REGEX REPLACE "/$" "" _up "${_up}")
  file(RELATIVE_PATH _libdir /root /root/${CMAKE_INSTALL_LIBDIR})
  file(RELATIVE_PATH _includedir /root /root/${CMAKE_INSTALL_INCLUDEDIR})
  set(TB_PC_PREFIX "\${pcfiledir}/${_up}")
  set(TB_PC_LIBDIR "\${prefix}/${_libdir}")
  set(TB_PC_INCLUDEDIR "\${prefix}/${_includedir}")
  set(TB_PC_NAME ${target})
  set(TB_PC_VERSION ${version})
  configure_file(${PROJECT_SOURCE_DIR}/cmake/library.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${target}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()

# A program to bin/, finding the installed library beside it ($ORIGIN).
function(tb_install_program target)
  file(RELATIVE_PATH _tolib /root/${CMAKE_INSTALL_BINDIR} /root/${CMAKE_INSTALL_LIBDIR})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "\$ORIGIN/${_tolib}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endfunction()
