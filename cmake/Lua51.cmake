# Lua 5.1 from Debian's source package, built into the engine. Its library files
# take the platform layer's file functions through a forced include, and its
# collector is compiled by zl_lua_gc.c, which supplies the budgeted step.
# zl_lua_userdata.c reads the stack the way the API does, so it is compiled with the core.
set(LUA51_SRC ${LUA51_DIR}/src)
set(LUA51_CORE lapi lcode ldebug ldo ldump lfunc llex lmem lobject lopcodes
    lparser lstate lstring ltable ltm lundump lvm lzio lmathlib lstrlib ltablib linit)
set(LUA51_FILE_USERS lauxlib lbaselib ldblib liolib loslib loadlib)

set(LUA51_GENERATED ${CMAKE_BINARY_DIR}/lua51)

# The core is compiled as one unit, so that the interpreter's calls into the
# table, call and metamethod code can be inlined. The standard input header goes
# first: the debug header defines a macro named like one of its functions.
set(lua51_core_unit "#include <stdio.h>\n")
foreach(name IN LISTS LUA51_CORE)
  string(APPEND lua51_core_unit "#include \"${name}.c\"\n")
endforeach()
string(APPEND lua51_core_unit "#include \"zl_lua_gc.c\"\n#include \"zl_lua_userdata.c\"\n")
file(CONFIGURE OUTPUT ${LUA51_GENERATED}/lua_core.c CONTENT "${lua51_core_unit}")

set(lua51_sources ${LUA51_GENERATED}/lua_core.c)
foreach(name IN LISTS LUA51_FILE_USERS)
  list(APPEND lua51_sources ${LUA51_SRC}/${name}.c)
endforeach()

# Debian's luaconf.h takes the multiarch triplet from a header its build makes.
# Written only when it changes, so a new configure recompiles nothing.
file(CONFIGURE OUTPUT ${LUA51_GENERATED}/lua5.1-deb-multiarch.h
  CONTENT "#define DEB_HOST_MULTIARCH \"${CMAKE_LIBRARY_ARCHITECTURE}\"\n")

add_library(lua51 STATIC ${lua51_sources})
target_include_directories(lua51 PUBLIC ${LUA51_SRC} ${LUA51_GENERATED} ${CMAKE_SOURCE_DIR}/zlcore/lua
                           PRIVATE ${CMAKE_SOURCE_DIR}/zlcore)
target_compile_definitions(lua51 PUBLIC LUA_USE_LINUX)
# Stock Lua steps past the lowest integer in its table code: let it wrap in every build,
# as the release build does, so the sanitizer build behaves the same.
target_compile_options(lua51 PRIVATE -w -fwrapv)
# Its table code also casts any number key to int, which clang's checks stop on.
if(RIRA_SANITIZE AND CMAKE_C_COMPILER_ID MATCHES "Clang")
  target_compile_options(lua51 PRIVATE -fno-sanitize=float-cast-overflow)
endif()
target_link_libraries(lua51 PUBLIC m ${CMAKE_DL_LIBS})
foreach(name IN LISTS LUA51_FILE_USERS)
  set_source_files_properties(${LUA51_SRC}/${name}.c PROPERTIES
    COMPILE_OPTIONS "-include;${CMAKE_SOURCE_DIR}/zlcore/lua/zl_lua_files.h")
endforeach()
