#ifndef LUACRYPTO_H
#define LUACRYPTO_H

struct lua_State;

// The Lua module "crypto": message digests and HMAC over OpenSSL.
int luaopen_crypto(lua_State* L);

#endif
