# Shared compile settings of every target of the project.
add_library(kestro_settings INTERFACE)
target_compile_features(kestro_settings INTERFACE cxx_std_20)
target_compile_options(kestro_settings INTERFACE -Wall -Wextra -Wpedantic)
target_compile_definitions(kestro_settings INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CONTEXTLESS_CONNECT
    QT_USE_QSTRINGBUILDER
    QT_NO_KEYWORDS)
configure_file(${CMAKE_CURRENT_LIST_DIR}/ProjectVersion.h.in
               ${CMAKE_BINARY_DIR}/generated/ProjectVersion.h @ONLY)
target_include_directories(kestro_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)

# A library of core logic may link Qt Core, Network and Sql only; one with
# windows adds Gui and Widgets. Keeping the two apart keeps logic testable.
function(kestro_core_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC kestro_settings ${ARG_LIBS})
  get_target_property(libs ${name} LINK_LIBRARIES)
  foreach(lib IN LISTS libs)
    if(lib MATCHES "Qt6?::(Gui|Widgets|WebEngine)")
      message(FATAL_ERROR "${name} is a core library and may not link ${lib}")
    endif()
  endforeach()
endfunction()

function(kestro_ui_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC kestro_settings Qt6::Widgets ${ARG_LIBS})
endfunction()

# One QtTest executable per area, run by CTest under the offscreen platform.
# WEB marks a test that drives the web view: those run one at a time, since a
# few browser engines side by side starve each other on a small machine.
function(kestro_add_test name)
  cmake_parse_arguments(ARG "WEB" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kestro_settings Qt6::Test ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE
      KESTRO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      KESTRO_BINARY_DIR="${CMAKE_BINARY_DIR}"
      KESTRO_DIST_DIR="${KESTRO_DIST_DIR}"
      KESTRO_TOOLS_DIR="${KESTRO_TOOLS_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      TIMEOUT ${ARG_TIMEOUT})
  if(ARG_WEB)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK web-view)
  endif()
endfunction()
