# Decoder-gain generators: the weights per order of the basic, max-rE and
# in-phase laws, for first order, first order with height and second order.
foreach(member aweights_h1 aweights_p1 aweights_h2)
  orvane_add_plugin(${member} SOURCE ${CMAKE_CURRENT_LIST_DIR}/aweights.cpp)
endforeach()
