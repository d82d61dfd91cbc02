# The program: start-up plus every subsystem.
add_library(kavri_startup STATIC ${CMAKE_SOURCE_DIR}/shell/startup.cpp)
target_include_directories(kavri_startup PUBLIC ${CMAKE_SOURCE_DIR}/shell ${CMAKE_SOURCE_DIR}/platform
                                                ${CMAKE_SOURCE_DIR}/bridge)
target_link_libraries(kavri_startup PUBLIC kavri_webview kavri_config kavri_facilities kavri_dispatch kavri_bridge)

add_executable(kavri ${CMAKE_SOURCE_DIR}/shell/main.cpp)
target_link_libraries(kavri PRIVATE kavri_startup)
set_target_properties(kavri PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

kavri_test(startup_test SOURCES ${CMAKE_SOURCE_DIR}/shell/startup_test.cpp LIBS kavri_startup)
