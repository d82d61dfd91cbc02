# kavri_test(NAME SOURCES a_test.cpp ... LIBS lib ... [RESOURCE_LOCK name])
# Builds one GoogleTest executable and registers its tests with CTest. Tests that share a
# RESOURCE_LOCK never run at the same time (the keyring: one test locks it for a while).
# A test that hangs fails after five minutes instead of holding up the run.
if(KAVRI_TESTS)
  enable_testing()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

function(kavri_test name)
  if(NOT KAVRI_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "RESOURCE_LOCK" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(properties LABELS unit TIMEOUT 300)
  if(T_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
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
