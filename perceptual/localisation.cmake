# The source-distance controller: distance law, air distance, Doppler delay.
orvane_add_plugin(localisation SOURCE ${CMAKE_CURRENT_LIST_DIR}/localisation.cpp)
