# The filters and mixers of the signal utilities.  Each family is one source
# compiled once per member.

# The crossfading biquad filters.
foreach(member sos2x~ sos12x~ sos20x~ recur12x~)
  orvane_add_plugin(${member} SOURCE ${CMAKE_CURRENT_LIST_DIR}/sos.cpp MEMBER ${member})
endforeach()

# The switching recursive filters.
foreach(member recur6~ recur12~ recur20~)
  orvane_add_plugin(${member} SOURCE ${CMAKE_CURRENT_LIST_DIR}/recur.cpp MEMBER ${member})
endforeach()

# The three-band shelving equaliser, installed under two class names.
orvane_add_plugin(tilt3x~ SOURCE ${CMAKE_CURRENT_LIST_DIR}/tilt3.cpp)
orvane_add_plugin(tilt3~ SOURCE ${CMAKE_CURRENT_LIST_DIR}/tilt3.cpp MEMBER tilt3x~)

# The oversampled state-variable filter.
orvane_add_plugin(statevar2 SOURCE ${CMAKE_CURRENT_LIST_DIR}/statevar.cpp)

# The Hadamard and shuffle mixers.
foreach(member walsh2~ walsh4~ walsh8~ permix4~ permix6~ permix8~)
  orvane_add_plugin(${member} SOURCE ${CMAKE_CURRENT_LIST_DIR}/mixers.cpp MEMBER ${member})
endforeach()
