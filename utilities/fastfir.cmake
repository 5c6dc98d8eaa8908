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
  # The vector loops are built twice (AVX2 and the x86-64 baseline) and this
  # machine runs one of them: the FFT tests also run on the baseline alone.
  if(TARGET utilities_fastfir_fft_test)
    find_package(GTest REQUIRED)
    set(name utilities_fastfir_fft_baseline_test)
    add_executable(${name} ${CMAKE_SOURCE_DIR}/tests/utilities_fastfir_fft_test.cpp
                           ${CMAKE_SOURCE_DIR}/utilities/fastfir_data.cpp ${CMAKE_SOURCE_DIR}/utilities/fastfir_fft.cpp)
    target_compile_definitions(${name} PRIVATE FASTFIR_BASELINE_ONLY=1)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/utilities)
    target_link_libraries(${name} PRIVATE orvane_test_support orvane_common GTest::gtest_main GTest::gmock)
    # Its cases run one per process and all in one, as every test program's,
    # under names of their own.
    include(GoogleTest)
    gtest_discover_tests(${name} TEST_PREFIX "baseline." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         NO_PRETTY_VALUES PROPERTIES TIMEOUT 600)
    add_test(NAME ${name}.whole COMMAND ${name})
    set_tests_properties(${name}.whole PROPERTIES TIMEOUT 600 LABELS whole)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL orvane_fastfir_module_tests)
