# One static library per program area, named tb_<folder>, linked only downwards.
#
#   tb_add_area(<folder> [QT <Qt5 components>] [LINKS <lower areas>]
#               [LIBS <other libraries>] [SOURCES <extra files>] [RESOURCES <qrc files>])
#
# Sources are every *.cpp and *.h in the area's folder. Only that folder is
# published as include directory, so a header of a higher area is not found.

include(Pch)

# The layer order, lowest first. A link to an area not lower than the linking
# one is refused at configure time.
set(TB_AREA_ORDER
  platform_dsp
  tb_services
  tb_model
  tb_calibration
  tb_equations
  tb_acquisition
  tb_remote
  tb_widgets
  tb_display
  tb_calwizards
  tb_mainwindow)

function(tb_area_rank name out)
  list(FIND TB_AREA_ORDER "${name}" _rank)
  set(${out} ${_rank} PARENT_SCOPE)
endfunction()

function(tb_check_area_links target)
  tb_area_rank(${target} _own)
  if(_own EQUAL -1)
    message(FATAL_ERROR "${target} is not in the area order")
  endif()
  foreach(_dep IN LISTS ARGN)
    tb_area_rank(${_dep} _rank)
    if(_rank EQUAL -1)
      message(FATAL_ERROR "${target}: '${_dep}' is not an area; pass other libraries as LIBS")
    endif()
    if(NOT _rank LESS _own)
      message(FATAL_ERROR "${target} may not link ${_dep}: it is not a lower area")
    endif()
  endforeach()
endfunction()

function(tb_add_area folder)
  cmake_parse_arguments(A "" "" "QT;LINKS;LIBS;SOURCES;RESOURCES" ${ARGN})
  set(target tb_${folder})
  tb_check_area_links(${target} ${A_LINKS})

  file(GLOB _src CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT _src AND NOT A_SOURCES)
    message(FATAL_ERROR "${target}: no sources in ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  add_library(${target} STATIC ${_src} ${A_SOURCES} ${A_RESOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_features(${target} PUBLIC cxx_std_17)
  set_target_properties(${target} PROPERTIES
    CXX_EXTENSIONS OFF
    POSITION_INDEPENDENT_CODE ON)

  if(A_QT)
    find_package(Qt5 5.15 REQUIRED COMPONENTS ${A_QT})
    set(_qt)
    foreach(_c IN LISTS A_QT)
      list(APPEND _qt Qt5::${_c})
    endforeach()
    target_link_libraries(${target} PUBLIC ${_qt})
    set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON AUTOUIC OFF)
  endif()
  target_link_libraries(${target} PUBLIC ${A_LINKS} ${A_LIBS})
  if(COMMAND tb_apply_warnings)
    tb_apply_warnings(${target})
  endif()
endfunction()
