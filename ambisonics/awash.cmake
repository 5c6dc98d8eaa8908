# Diffuse-field encoders: four signals into a channel set with fixed gains.
foreach(member awash_h1~ awash_p1~ awash_h2~ awash_h2v~)
  orvane_add_plugin(${member} SOURCE ${CMAKE_CURRENT_LIST_DIR}/awash.cpp)
endforeach()
