#ifndef ZL_LUA_USERDATA_H
#define ZL_LUA_USERDATA_H

#include <stddef.h>

#include "lua.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The block of the full userdata at the index when its size is exactly the
   given one, else NULL: what lua_touserdata and lua_objlen answer together, in
   one stack lookup, for the binding of every engine method call. */
void* zl_lua_userdata_of_size(lua_State* L, int index, size_t size);

#ifdef __cplusplus
}
#endif

#endif
