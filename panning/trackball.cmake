# The trackball display: a sphere in a window of its own, turned with the mouse.
orvane_add_plugin(Trackball SOURCE ${CMAKE_CURRENT_LIST_DIR}/trackball.cpp)
