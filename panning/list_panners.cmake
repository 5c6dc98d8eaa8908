# Signal panners that take their N gains in one list.
foreach(member rect4~ rect5~ rect6~ rect7~ rect8~ rect12~ gains8~ gains10~ gains16~)
  orvane_add_plugin(${member} SOURCE ${CMAKE_CURRENT_LIST_DIR}/list_panners.cpp)
endforeach()
