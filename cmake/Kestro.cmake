# Shared compile settings of every target of the project, and the two layers.
#
# Core libraries hold the logic and link Qt Core, Network and Sql only; ui
# libraries hold windows. The split keeps logic testable without a display, so
# the build proves it: a core target whose link closure reaches a ui target or
# Qt Gui/Widgets/WebEngine fails the configure (kestro_check_layers), a core
# source that includes a widget header fails to compile (even in the long form
# <QtWidgets/QWidget>), and the include check test finds a "room/header.h"
# whose library the including target does not link.
add_library(kestro_settings INTERFACE)
set_property(TARGET kestro_settings PROPERTY KESTRO_LAYER core)
target_compile_features(kestro_settings INTERFACE cxx_std_20)
target_compile_options(kestro_settings INTERFACE -Wall -Wextra -Wpedantic)
option(KESTRO_WERROR "Treat compiler warnings as errors (CI does)" OFF)
if(KESTRO_WERROR)
  target_compile_options(kestro_settings INTERFACE -Werror)
endif()
target_compile_definitions(kestro_settings INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CONTEXTLESS_CONNECT
    QT_USE_QSTRINGBUILDER
    QT_NO_KEYWORDS)
configure_file(${CMAKE_CURRENT_LIST_DIR}/ProjectVersion.h.in
               ${CMAKE_BINARY_DIR}/generated/ProjectVersion.h @ONLY)
target_include_directories(kestro_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)

# Qt modules that only ui targets may reach.
set(KESTRO_UI_QT_PATTERN "^Qt6?::(Gui|Widgets|OpenGL|OpenGLWidgets|WebEngine.*|Quick.*|Qml.*)$")

# Headers of the ui modules, shadowed for core targets by ones that stop the
# compile: Qt's include root (which every Qt target carries) would otherwise
# let <QtWidgets/QWidget> through without a link to Widgets.
function(kestro_make_core_include_guard)
  set(guard "${CMAKE_BINARY_DIR}/core-include-guard")
  set_property(GLOBAL PROPERTY KESTRO_CORE_INCLUDE_GUARD "${guard}")
  if(EXISTS "${guard}/.made")
    return()
  endif()
  foreach(module Gui Widgets OpenGL OpenGLWidgets WebEngineCore WebEngineWidgets)
    if(NOT TARGET Qt6::${module})
      continue()
    endif()
    get_target_property(dirs Qt6::${module} INTERFACE_INCLUDE_DIRECTORIES)
    foreach(dir IN LISTS dirs)
      if(NOT dir MATCHES "/Qt${module}$" OR NOT IS_DIRECTORY "${dir}")
        continue()
      endif()
      file(GLOB headers RELATIVE "${dir}" "${dir}/*")
      foreach(header IN LISTS headers)
        if(NOT IS_DIRECTORY "${dir}/${header}")
          file(WRITE "${guard}/Qt${module}/${header}"
               "#error \"a core library may not include Qt${module}/${header}: move the code to a ui library\"\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
  file(WRITE "${guard}/.made" "")
endfunction()

function(kestro_mark_layer name layer)
  set_property(TARGET ${name} PROPERTY KESTRO_LAYER ${layer})
  set_property(GLOBAL APPEND PROPERTY KESTRO_TARGETS ${name})
endfunction()

function(kestro_guard_core_includes name)
  get_property(guard GLOBAL PROPERTY KESTRO_CORE_INCLUDE_GUARD)
  target_include_directories(${name} BEFORE PRIVATE "${guard}")
endfunction()

function(kestro_core_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC kestro_settings ${ARG_LIBS})
  kestro_mark_layer(${name} core)
  kestro_guard_core_includes(${name})
endfunction()

function(kestro_ui_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC kestro_settings Qt6::Widgets ${ARG_LIBS})
  kestro_mark_layer(${name} ui)
endfunction()

# The names one entry of a link list can link. A generator expression may
# link what it names under a condition ($<LINK_ONLY:X>, $<$<CONFIG:Debug>:X>,
# $<TARGET_NAME_IF_EXISTS:X>): it is taken to link every target or Qt module
# it names, whatever the condition, so no condition hides a link from the
# layer check.
function(kestro_links_in entry out)
  if(NOT entry MATCHES "\\$<")
    set(${out} ${entry} PARENT_SCOPE)
    return()
  endif()
  string(REGEX MATCHALL "[A-Za-z0-9_.+-]+(::[A-Za-z0-9_.+-]+)?" words "${entry}")
  set(named "")
  foreach(word IN LISTS words)
    if(TARGET ${word} OR word MATCHES "${KESTRO_UI_QT_PATTERN}")
      list(APPEND named ${word})
    endif()
  endforeach()
  set(${out} ${named} PARENT_SCOPE)
endfunction()

# The targets that `name` links, directly or through others, as far as the
# build knows them (imported Qt targets included).
function(kestro_link_closure name out)
  set(seen "")
  set(todo ${name})
  while(todo)
    list(POP_FRONT todo current)
    if(NOT TARGET ${current})
      continue()
    endif()
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      set(current ${aliased})
    endif()
    set(links "")
    get_target_property(type ${current} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(iface ${current} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND links ${iface})
    endif()
    foreach(link IN LISTS links)
      kestro_links_in(${link} named)
      foreach(one IN LISTS named)
        if(one IN_LIST seen)
          continue()
        endif()
        list(APPEND seen ${one})
        list(APPEND todo ${one})
      endforeach()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Every target the project defines, below dir.
function(kestro_targets_below dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    kestro_targets_below(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# A target that builds code and says no layer is checked by nothing, so it
# fails the configure. The object libraries Qt makes for a target's resources
# are part of that target.
function(kestro_require_layers)
  kestro_targets_below(${CMAKE_SOURCE_DIR} all)
  foreach(name IN LISTS all)
    get_target_property(type ${name} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|INTERFACE_LIBRARY)$"
       OR name MATCHES "_resources_[0-9]+$")
      continue()
    endif()
    get_target_property(layer ${name} KESTRO_LAYER)
    if(NOT layer)
      message(FATAL_ERROR "${name} declares no layer: make it with kestro_core_library, "
                          "kestro_ui_library or kestro_add_test, or mark it with "
                          "kestro_executable(${name} core|ui)")
    endif()
  endforeach()
endfunction()

# Called once, after every target is defined.
function(kestro_check_layers)
  kestro_require_layers()
  get_property(targets GLOBAL PROPERTY KESTRO_TARGETS)
  set(manifest "")
  foreach(name IN LISTS targets)
    kestro_link_closure(${name} closure)
    get_target_property(layer ${name} KESTRO_LAYER)
    if(layer STREQUAL "core")
      foreach(link IN LISTS closure)
        set(reason "")
        if(link MATCHES "${KESTRO_UI_QT_PATTERN}")
          set(reason "the Qt module ${link}")
        elseif(TARGET ${link})
          get_target_property(link_layer ${link} KESTRO_LAYER)
          if(link_layer STREQUAL "ui")
            set(reason "the ui library ${link}")
          endif()
        endif()
        if(reason)
          message(FATAL_ERROR "${name} is core, but its links reach ${reason}")
        endif()
      endforeach()
    endif()
    # one line a target for the include check: name|dir|sources|linked targets
    get_target_property(dir ${name} SOURCE_DIR)
    get_target_property(sources ${name} SOURCES)
    set(own "")
    foreach(source IN LISTS sources)
      if(NOT IS_ABSOLUTE "${source}")
        set(source "${dir}/${source}")
      endif()
      list(APPEND own "${source}")
    endforeach()
    set(linked "")
    foreach(link IN LISTS closure)
      if(link IN_LIST targets)
        list(APPEND linked ${link})
      endif()
    endforeach()
    list(JOIN own "," own)
    list(JOIN linked "," linked)
    string(APPEND manifest "${name}|${own}|${linked}\n")
  endforeach()
  file(WRITE "${CMAKE_BINARY_DIR}/kestro-targets.txt" "${manifest}")
  add_test(NAME check_includes
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
            -DMANIFEST=${CMAKE_BINARY_DIR}/kestro-targets.txt
            -P ${CMAKE_SOURCE_DIR}/cmake/CheckIncludes.cmake)
endfunction()

# One QtTest executable per area, run by CTest under the offscreen platform.
# CORE marks a test of core code: it links no widgets and runs without a
# QApplication (QTEST_GUILESS_MAIN), so the layering holds at link time too.
# CASES_APART leaves the CTest entries to the caller (cases run side by side).
# WEB marks a test that drives the web view: those run one at a time, since a
# few browser engines side by side starve each other on a small machine.
function(kestro_add_test name)
  cmake_parse_arguments(ARG "WEB;CORE;CASES_APART" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kestro_settings Qt6::Test ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE
      KESTRO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      KESTRO_BINARY_DIR="${CMAKE_BINARY_DIR}"
      KESTRO_DIST_DIR="${KESTRO_DIST_DIR}"
      KESTRO_TOOLS_DIR="${KESTRO_TOOLS_DIR}")
  if(ARG_CORE)
    kestro_mark_layer(${name} core)
    kestro_guard_core_includes(${name})
  else()
    kestro_mark_layer(${name} ui)
  endif()
  if(ARG_CASES_APART)
    return() # the caller registers the program's cases as entries of their own
  endif()
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      TIMEOUT ${ARG_TIMEOUT})
  if(ARG_WEB)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK web-view LABELS web)
  endif()
endfunction()

# Executables and tools that are no library of a layer are still checked for
# their includes.
function(kestro_executable name layer)
  kestro_mark_layer(${name} ${layer})
  if(layer STREQUAL "core")
    kestro_guard_core_includes(${name})
  endif()
endfunction()

kestro_make_core_include_guard()
