# The reverberators: one family source, compiled once per member.
foreach(member tail8m-x8~ tail8m~ tail8~ tail6m~ tail6~ tail4m~ tail4~ tailbank8-x8~ tailbank16-x16~)
  orvane_add_plugin(${member} SOURCE ${CMAKE_CURRENT_LIST_DIR}/tail.cpp MEMBER ${member})
endforeach()
