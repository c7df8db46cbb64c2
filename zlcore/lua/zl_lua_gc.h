#ifndef ZL_LUA_GC_H
#define ZL_LUA_GC_H

/* Time-budget hooks of the Lua collector step; empty slots mean stock behaviour. */

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*zl_lua_gc_hook)(void);
typedef void (*zl_lua_gc_end_hook)(void);

void zl_lua_gc_set_frame_hooks(zl_lua_gc_hook begin, zl_lua_gc_hook cont, zl_lua_gc_end_hook end);
void zl_lua_gc_set_duration_hook(zl_lua_gc_hook duration);

#ifdef __cplusplus
}
#endif

#endif
