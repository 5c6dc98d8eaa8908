# List weighting: four numbers by two factors.
orvane_add_plugin(spkweight SOURCE ${CMAKE_CURRENT_LIST_DIR}/spkweight.cpp)
