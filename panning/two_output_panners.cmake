# Two-output panners: mid/side and a pair of cardioids.
foreach(member midside~ cardio2~)
  orvane_add_plugin(${member} SOURCE ${CMAKE_CURRENT_LIST_DIR}/two_output_panners.cpp)
endforeach()
