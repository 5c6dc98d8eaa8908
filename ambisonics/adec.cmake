# Ambisonic decoders.  The any-layout and cube decoders compute their gains by
# a pseudo-inverse; the regular-layout decoders have closed-form gains.
foreach(member adec_h1n~ adec_h2n~)
  orvane_add_plugin(${member} SOURCE ${CMAKE_CURRENT_LIST_DIR}/adec_anylayout.cpp)
endforeach()
orvane_add_plugin(adec_p1x8~ SOURCE ${CMAKE_CURRENT_LIST_DIR}/adec_p1x8.cpp)
foreach(member adec_h1x4~ adec_h1x5~ adec_h1x6~ adec_h1x7~ adec_h1x8~ adec_h2x6~ adec_h2x7~ adec_h2x8~)
  orvane_add_plugin(${member} SOURCE ${CMAKE_CURRENT_LIST_DIR}/adec_regular.cpp)
endforeach()
