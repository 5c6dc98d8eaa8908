# The perceptual-factor controller in its two builds under one class name: the
# one with the state dump in the ordinary plug-in folder, the pass-through one
# in a folder of its own.
orvane_add_plugin(perceptor SOURCE ${CMAKE_CURRENT_LIST_DIR}/perceptor.cpp)
orvane_add_plugin(perceptor SOURCE ${CMAKE_CURRENT_LIST_DIR}/perceptor.cpp
                  MEMBER perceptor_passthrough FOLDER plugins-passthrough)
