# Permission tables and the URL patterns of their scopes (included by CMakeLists.txt).

add_library(kavri_url_pattern STATIC ${CMAKE_CURRENT_SOURCE_DIR}/url_pattern.cpp)
target_include_directories(kavri_url_pattern PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kavri_url_pattern PUBLIC kavri_platform_core)

add_library(kavri_permissions STATIC ${CMAKE_CURRENT_SOURCE_DIR}/permissions.cpp)
target_include_directories(kavri_permissions PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kavri_permissions PUBLIC kavri_platform_core kavri_url_pattern)

kavri_test(url_pattern_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/url_pattern_test.cpp
  LIBS kavri_url_pattern)
kavri_test(permissions_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/permissions_test.cpp
  LIBS kavri_permissions)

kavri_fuzz(url_pattern_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/url_pattern_fuzz.cpp
  LIBS kavri_url_pattern)
