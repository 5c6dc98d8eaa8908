# A source position to the point of the square that the rect objects take.
orvane_add_plugin(sqxy SOURCE ${CMAKE_CURRENT_LIST_DIR}/sqxy.cpp)
