# Ambisonic encoders: one source into a channel set, ramped and unramped, with
# their second-instance classes.
foreach(member aenc_h1~ aflank_h1~ aenc_p1~ aflank_p1~ aenc_h2~ aflank_h2~ aenc_h2v~ aflank_h2v~)
  orvane_add_plugin(${member} SOURCE ${CMAKE_CURRENT_LIST_DIR}/aenc.cpp)
endforeach()
