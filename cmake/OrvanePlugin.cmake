# orvane_add_plugin(<class name> SOURCE <file> [MEMBER <member>] [FOLDER <folder>]
#                   [SOURCES <more files>...] [LIBRARIES <static libraries>...])
#
# Builds one plug-in, <build>/plugins/<class name>.so, from a class source with
# the common library (and any static LIBRARIES of its own) compiled in.  A
# family source is compiled once per member: MEMBER selects the member's row
# (the macro ORVANE_MEMBER, a string literal).
# Without MEMBER the class name is the member.  A second build of a class name
# goes into another plug-in folder, <build>/<folder> (a name starting with
# "plugins"); the host's plug-in path picks one.
define_property(GLOBAL PROPERTY ORVANE_PLUGINS BRIEF_DOCS "plug-in targets" FULL_DOCS "plug-in targets")

function(orvane_add_plugin class_name)
  cmake_parse_arguments(P "" "SOURCE;MEMBER;FOLDER" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT P_SOURCE)
    message(FATAL_ERROR "orvane_add_plugin(${class_name}): SOURCE is required")
  endif()
  if(NOT P_MEMBER)
    set(P_MEMBER ${class_name})
  endif()
  # Target names may not hold '~'.
  string(REPLACE "~" "_sig" target ${class_name})
  string(REPLACE "-" "_" target ${target})
  set(target "plugin_${target}")
  set(folder ${ORVANE_PLUGIN_DIR})
  if(P_FOLDER)
    set(target "${target}_${P_FOLDER}")
    string(REPLACE "-" "_" target ${target})
    set(folder ${CMAKE_BINARY_DIR}/${P_FOLDER})
  endif()
  add_library(${target} MODULE ${P_SOURCE} ${P_SOURCES})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME "${class_name}"
    PREFIX ""
    SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${folder}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_definitions(${target} PRIVATE ORVANE_MEMBER="${P_MEMBER}")
  target_link_libraries(${target} PRIVATE ${P_LIBRARIES} orvane_common orvane_host)
  # Only the entry is exported; everything else stays inside the plug-in.
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
  set_property(GLOBAL APPEND PROPERTY ORVANE_PLUGINS ${target})
endfunction()
