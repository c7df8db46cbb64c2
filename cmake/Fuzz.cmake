# rira_add_fuzz_target(<name> SOURCES <file>... [LINKS <target>...] [CORPUS <dir>] [SECONDS <n>]
#                      [DEPENDS <target>...])
# A fuzz target (LLVMFuzzerTestOneInput). With clang it is a libFuzzer
# program; with other compilers it gets the engine's own driver, which
# mutates the corpus for a bounded time. Either way a test runs it over the
# corpus for SECONDS (default 3), so the sanitizer build fuzzes on every run.
function(rira_add_fuzz_target name)
  cmake_parse_arguments(FUZZ "" "CORPUS;SECONDS" "SOURCES;LINKS;DEPENDS" ${ARGN})
  if(NOT FUZZ_SECONDS)
    set(FUZZ_SECONDS 3)
  endif()
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(${name} ${FUZZ_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${name} ${FUZZ_SOURCES} ${CMAKE_SOURCE_DIR}/tools/fuzz/FuzzDriver.cpp)
  endif()
  target_compile_options(${name} PRIVATE ${RIRA_WARNINGS})
  target_link_libraries(${name} PRIVATE ${FUZZ_LINKS})
  if(FUZZ_DEPENDS)
    add_dependencies(${name} ${FUZZ_DEPENDS})
  endif()
  if(RIRA_BUILD_TESTS)
    # libFuzzer writes what it finds into the first folder: a scratch one, never the corpus.
    set(scratch ${CMAKE_CURRENT_BINARY_DIR}/${name}-found)
    file(MAKE_DIRECTORY ${scratch})
    add_test(NAME ${name}
      COMMAND $<TARGET_FILE:${name}> -max_total_time=${FUZZ_SECONDS} -rss_limit_mb=1024 ${scratch} ${FUZZ_CORPUS})
    set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
endfunction()
