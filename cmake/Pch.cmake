# Precompiled Qt headers for a program area: tb_precompile_qt_headers(<target>)
#
# Every file of an area parses the same Qt headers; the area parses them once.
# An area that links Qt5::Widgets gets the widget headers too. The headers are
# only added, never relied on: every file still includes what it uses.
#
# With ccache as the compiler launcher the compiles stay cacheable, also for a
# clean clone in another folder: ccache must be told that the precompiled
# header's macros and time stamps are not its concern (sloppiness), and GCC
# must name the header in its preprocessed output (-fpch-preprocess) so that
# ccache hashes the header's contents rather than refusing the compile.
set(TB_PCH_CORE_HEADERS
  <QByteArray>
  <QDebug>
  <QList>
  <QObject>
  <QString>
  <QStringList>
  <QVariant>
  <QVector>)
set(TB_PCH_WIDGET_HEADERS
  <QColor>
  <QFontMetrics>
  <QHBoxLayout>
  <QLabel>
  <QPainter>
  <QPushButton>
  <QVBoxLayout>
  <QWidget>)

# Off by default: measured on the sanitizer builds, the areas (2 to 18 files
# each) spend more CPU time loading an 80-100 MB precompiled header per file
# than they spent parsing the headers.
option(TB_PRECOMPILE_HEADERS "Precompile the Qt headers of each program area" OFF)

function(tb_precompile_qt_headers target)
  if(NOT TB_PRECOMPILE_HEADERS)
    return()
  endif()
  get_target_property(_links ${target} LINK_LIBRARIES)
  set(_headers ${TB_PCH_CORE_HEADERS})
  if(Qt5::Widgets IN_LIST _links)
    list(APPEND _headers ${TB_PCH_WIDGET_HEADERS})
  endif()
  target_precompile_headers(${target} PRIVATE ${_headers})

  if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
      "env;CCACHE_SLOPPINESS=pch_defines,time_macros;${CMAKE_CXX_COMPILER_LAUNCHER}")
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -fpch-preprocess)
    endif()
  endif()
endfunction()
