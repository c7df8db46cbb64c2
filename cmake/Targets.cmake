# Shared target helpers: every library and test program is declared through these.

# rira_add_library(<name> [ROOMS <dir>...] [SOURCES <file>...] [LINKS <target>...])
# A static library of the given sources plus every *.cpp in each room (folders
# relative to the current source folder; "." for the folder itself). Each room
# is on the include path, so includes stay short.
function(rira_add_library name)
  cmake_parse_arguments(LIB "" "" "ROOMS;SOURCES;LINKS" ${ARGN})
  set(sources ${LIB_SOURCES})
  set(includes ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(room IN LISTS LIB_ROOMS)
    file(GLOB room_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${room}/*.cpp)
    list(APPEND sources ${room_sources})
    list(APPEND includes ${CMAKE_CURRENT_SOURCE_DIR}/${room})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${includes})
  target_compile_options(${name} PRIVATE ${RIRA_WARNINGS})
  target_link_libraries(${name} PUBLIC ${LIB_LINKS})
endfunction()

# rira_add_test(<name> [SOURCES <file>...] [LINKS <target>...])
# A GoogleTest program; without SOURCES it takes every *.cpp of the current folder.
function(rira_add_test name)
  cmake_parse_arguments(TEST "" "" "SOURCES;LINKS" ${ARGN})
  set(sources ${TEST_SOURCES})
  if(NOT sources)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${TEST_LINKS} GTest::gtest_main)
  # A test program spends its time in the libraries it tests: built without
  # optimisation, over a precompiled test framework, it builds in a fifth of the time.
  target_compile_options(${name} PRIVATE ${RIRA_WARNINGS} -O0)
  target_precompile_headers(${name} PRIVATE
    <gtest/gtest.h> <cmath> <cstring> <filesystem> <fstream> <functional> <memory> <string> <vector>)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
