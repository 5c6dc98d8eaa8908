# The partitioned convolver: the object, its convolution data and its FFT
# module, one plug-in.
orvane_add_plugin(fastfir~ SOURCE ${CMAKE_CURRENT_LIST_DIR}/fastfir.cpp
                  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fastfir_data.cpp ${CMAKE_CURRENT_LIST_DIR}/fastfir_fft.cpp)

# The tests of the FFT module and of the convolution data, and the FFT's
# benchmark, call them directly: once the whole tree is read, those programs
# get the module's sources.
function(orvane_fastfir_module_tests)
  foreach(name utilities_fastfir_fft_test utilities_fastfir_data_test utilities_fastfir_fft_bench)
    if(TARGET ${name})
      target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/utilities/fastfir_data.cpp
                                     ${CMAKE_SOURCE_DIR}/utilities/fastfir_fft.cpp)
      target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/utilities)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL orvane_fastfir_module_tests)
