# B-format transformers: a 3 x 3 matrix on X Y Z, W passed on.
foreach(member bxform bxformsum)
  orvane_add_plugin(${member} SOURCE ${CMAKE_CURRENT_LIST_DIR}/bxform.cpp)
endforeach()
