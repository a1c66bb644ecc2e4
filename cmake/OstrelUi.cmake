# One Qt library per subsystem's ui/ folder: ostrel_ui_library(NAME SOURCES ... DEPS ...).
# AUTOMOC is on, so controllers may be Q_OBJECTs with signals.
function(ostrel_ui_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Qt6::Widgets Qt6::Concurrent)
  ostrel_warnings(${name})
endfunction()
