# kavri_test(NAME SOURCES a_test.cpp ... LIBS lib ...)
# Builds one GoogleTest executable and registers its tests with CTest.
if(KAVRI_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

function(kavri_test name)
  if(NOT KAVRI_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
endfunction()

# kavri_fuzz(NAME SOURCES f_fuzz.cpp ... LIBS lib ...)
# A libFuzzer target, built only with KAVRI_FUZZ=ON and clang (see scripts/fuzz-smoke.sh).
# The libraries it links must be built with the same sanitizer flags, so fuzz builds
# set them globally.
function(kavri_fuzz name)
  if(NOT KAVRI_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set_property(GLOBAL APPEND PROPERTY KAVRI_FUZZ_TARGETS ${name})
endfunction()
