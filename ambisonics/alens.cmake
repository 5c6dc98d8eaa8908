# The focus-matrix generator of a first-order bus with height.
orvane_add_plugin(alens_p1 SOURCE ${CMAKE_CURRENT_LIST_DIR}/alens_p1.cpp)
