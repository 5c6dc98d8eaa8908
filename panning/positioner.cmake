# Source-position controllers: one family source.
foreach(member positioner_ext positioner2 spreader)
  orvane_add_plugin(${member} SOURCE ${CMAKE_CURRENT_LIST_DIR}/positioner.cpp)
endforeach()
