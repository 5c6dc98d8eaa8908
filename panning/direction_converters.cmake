# Direction converters: rotations about one listener axis, a point to a
# direction, the four-corner warp and the square to an azimuth.
foreach(member turn_side turn_front turn_up)
  orvane_add_plugin(${member} SOURCE ${CMAKE_CURRENT_LIST_DIR}/turn.cpp)
endforeach()
orvane_add_plugin(Cart2Sph SOURCE ${CMAKE_CURRENT_LIST_DIR}/Cart2Sph.cpp)
orvane_add_plugin(quadwarp SOURCE ${CMAKE_CURRENT_LIST_DIR}/quadwarp.cpp)
orvane_add_plugin(flat2angle SOURCE ${CMAKE_CURRENT_LIST_DIR}/flat2angle.cpp)
