# rira_embed(<target> <symbol> <file>): compiles the bytes of a file into the
# target as `const unsigned char <symbol>[]` and `const unsigned int
# <symbol>_size`. Sources of the target declare every embedded symbol by
# including "<target>_embedded.h", which is written once the folder's
# CMakeLists has been read.
function(rira_embed target symbol file)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.c)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DSYMBOL=${symbol}
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedFile.cmake
    DEPENDS ${file} ${CMAKE_SOURCE_DIR}/cmake/EmbedFile.cmake
    VERBATIM)
  target_sources(${target} PRIVATE ${out})

  get_property(symbols TARGET ${target} PROPERTY RIRA_EMBEDDED_SYMBOLS)
  if(NOT symbols)
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/embedded)
    target_include_directories(${target} PRIVATE ${folder})
    # A deferred call reads its arguments when it runs: pass them as text.
    cmake_language(EVAL CODE
      "cmake_language(DEFER CALL rira_write_embed_header [[${target}]] [[${folder}/${target}_embedded.h]])")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY RIRA_EMBEDDED_SYMBOLS ${symbol})
endfunction()

# The declarations of a target's embedded files; rewritten only when they change.
function(rira_write_embed_header target header)
  get_property(symbols TARGET ${target} PROPERTY RIRA_EMBEDDED_SYMBOLS)
  string(MAKE_C_IDENTIFIER "${target}_EMBEDDED_H" guard)
  string(TOUPPER ${guard} guard)
  set(text "/* Written by rira_embed: the files compiled into ${target}. */\n")
  string(APPEND text "#ifndef ${guard}\n#define ${guard}\n\n#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n")
  foreach(symbol IN LISTS symbols)
    string(APPEND text "extern const unsigned char ${symbol}[];\nextern const unsigned int ${symbol}_size;\n")
  endforeach()
  string(APPEND text "\n#ifdef __cplusplus\n}\n#endif\n\n#endif\n")
  file(CONFIGURE OUTPUT ${header} CONTENT "${text}" @ONLY)
endfunction()
