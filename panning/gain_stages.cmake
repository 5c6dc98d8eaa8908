# Gain stages: one to eight signals under one gliding gain.
foreach(member sqgain~ sqgain_4~ sqgain_6~ sqgain_8~ lingain~ lingain_2~ lingain_3~ lingain_4~ lingain_8~)
  orvane_add_plugin(${member} SOURCE ${CMAKE_CURRENT_LIST_DIR}/gain_stages.cpp)
endforeach()
