# The relative-position converter.
orvane_add_plugin(relsource SOURCE ${CMAKE_CURRENT_LIST_DIR}/relsource.cpp)
