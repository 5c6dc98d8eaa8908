# Control pan laws: a position to loudspeaker power fractions, one float per
# outlet.  The rect objects are one family source.
foreach(member rect4 rect5 rect6 rect7 rect8 rect12)
  orvane_add_plugin(${member} SOURCE ${CMAKE_CURRENT_LIST_DIR}/pan_laws.cpp)
endforeach()
orvane_add_plugin(linpair SOURCE ${CMAKE_CURRENT_LIST_DIR}/linpair.cpp)
orvane_add_plugin(split3 SOURCE ${CMAKE_CURRENT_LIST_DIR}/split3.cpp)
