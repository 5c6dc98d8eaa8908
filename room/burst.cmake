# The reflection-cluster generators, one family source compiled once per
# member, and the early-reflection generator.
foreach(member burst8m-x8~ burst8m~ burst6m~ burst4m~ burst8~)
  orvane_add_plugin(${member} SOURCE ${CMAKE_CURRENT_LIST_DIR}/burst.cpp MEMBER ${member})
endforeach()
orvane_add_plugin(refl8m~ SOURCE ${CMAKE_CURRENT_LIST_DIR}/refl8m.cpp)
