# The partitioned convolver.  Its engine (the FFT module and the convolution
# data with the perform routine) is a library of its own, which the plug-in
# links and the tests and benchmarks call directly.
function(orvane_add_fastfir_engine name)
  add_library(${name} STATIC EXCLUDE_FROM_ALL ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/fastfir_fft.cpp
              ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/fastfir_data.cpp)
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  target_link_libraries(${name} PUBLIC orvane_common)
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

orvane_add_fastfir_engine(orvane_fastfir)

orvane_add_plugin(fastfir~ SOURCE ${CMAKE_CURRENT_LIST_DIR}/fastfir.cpp LIBRARIES orvane_fastfir)
