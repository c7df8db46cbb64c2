/* Compiled inside the Lua core unit, where the stack lookup of the API is visible. */
#include "zl_lua_userdata.h"

void* zl_lua_userdata_of_size(lua_State* L, int index, size_t size) {
  StkId value = index2adr(L, index);
  if (!ttisuserdata(value) || uvalue(value)->len != size) return NULL;
  return rawuvalue(value) + 1;
}
