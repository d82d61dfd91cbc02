# Permission tables (included by CMakeLists.txt). Their URL patterns are the facilities'
# own (platform/facilities/url_pattern.h).

add_library(kavri_permissions STATIC ${CMAKE_CURRENT_SOURCE_DIR}/permissions.cpp)
target_include_directories(kavri_permissions PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(kavri_permissions PUBLIC kavri_platform_core kavri_url_pattern)

kavri_test(permissions_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/permissions_test.cpp
  LIBS kavri_permissions)
