# The 4 x 4 signal matrix whose gains glide.
orvane_add_plugin(grid4x4~ SOURCE ${CMAKE_CURRENT_LIST_DIR}/grid4x4.cpp)
