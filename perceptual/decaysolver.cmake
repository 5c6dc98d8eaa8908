# The criteria-to-energy solver: room criteria to the powers of the direct
# sound, the early reflections, the cluster and the reverberation.
orvane_add_plugin(decaysolver SOURCE ${CMAKE_CURRENT_LIST_DIR}/decaysolver.cpp)
