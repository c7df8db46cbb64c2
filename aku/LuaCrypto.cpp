/*
 * Exposes OpenSSL message digests and HMAC to Lua as the crypto module. Each object is a full
 * userdata holding one OpenSSL context pointer, typed by a registry metatable whose __index holds
 * the methods and whose __gc frees the context. Both families, crypto.digest and crypto.hmac,
 * offer new for an object fed through update and a one-shot digest, and the family table itself is
 * callable as the one-shot. final works on a copy, so an object keeps accepting data after it;
 * results are lowercase hex unless the raw flag is truthy.
 */
#include "LuaCrypto.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <openssl/evp.h>
#include <openssl/params.h>

#include <string>

namespace {

// Registry keys of the two metatables; luaopen_crypto creates both before any object is made.
const char* const kDigestClass = "crypto.evp";
const char* const kHmacClass = "crypto.hmac";

const EVP_MD* CheckMethod(lua_State* L, int index) {
  const char* name = luaL_checkstring(L, index);
  const EVP_MD* md = EVP_get_digestbyname(name);
  // luaL_error does not return, so callers always get a non-null method.
  if (!md) luaL_error(L, "crypto: unknown digest method '%s'", name);
  return md;
}

// Hex doubles the length: a 32-byte digest becomes 64 characters, the byte 0xAB becoming "ab".
void PushResult(lua_State* L, const unsigned char* bytes, unsigned int size, bool raw) {
  if (raw) {
    lua_pushlstring(L, reinterpret_cast<const char*>(bytes), size);
    return;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    hex += kHex[bytes[i] >> 4];
    hex += kHex[bytes[i] & 15];
  }
  lua_pushlstring(L, hex.data(), hex.size());
}

EVP_MD_CTX** CheckDigest(lua_State* L) {
  return static_cast<EVP_MD_CTX**>(luaL_checkudata(L, 1, kDigestClass));
}

EVP_MAC_CTX** CheckHmac(lua_State* L) {
  return static_cast<EVP_MAC_CTX**>(luaL_checkudata(L, 1, kHmacClass));
}

template <typename T>
T** NewHandle(lua_State* L, const char* className) {
  // The slot is null before the metatable is attached, so __gc on an object whose context was
  // never stored frees nothing. The userdata stays on top for the caller to return.
  T** handle = static_cast<T**>(lua_newuserdata(L, sizeof(T*)));
  *handle = nullptr;
  luaL_getmetatable(L, className);
  lua_setmetatable(L, -2);
  return handle;
}

int DigestNew(lua_State* L) {
  const EVP_MD* md = CheckMethod(L, 1);
  EVP_MD_CTX** handle = NewHandle<EVP_MD_CTX>(L, kDigestClass);
  *handle = EVP_MD_CTX_new();
  EVP_DigestInit_ex(*handle, md, nullptr);
  return 1;
}

int DigestUpdate(lua_State* L) {
  EVP_MD_CTX* ctx = *CheckDigest(L);
  size_t length;
  const char* data = luaL_checklstring(L, 2, &length);
  EVP_DigestUpdate(ctx, data, length);
  // Keeps only the object and returns it, so calls chain as d:update(a):update(b).
  lua_settop(L, 1);
  return 1;
}

int DigestFinal(lua_State* L) {
  EVP_MD_CTX* ctx = *CheckDigest(L);
  // An optional last piece of data; lua_isstring accepts numbers as well.
  if (lua_isstring(L, 2)) {
    size_t length;
    const char* data = lua_tolstring(L, 2, &length);
    EVP_DigestUpdate(ctx, data, length);
  }
  // Finishing a copy leaves ctx open, so update and final may be called again.
  EVP_MD_CTX* copy = EVP_MD_CTX_new();
  EVP_MD_CTX_copy_ex(copy, ctx);
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(copy, bytes, &size);
  EVP_MD_CTX_free(copy);
  PushResult(L, bytes, size, lua_toboolean(L, 3) != 0);
  return 1;
}

int DigestReset(lua_State* L) {
  EVP_MD_CTX* ctx = *CheckDigest(L);
  // The method is read before the reset clears it, then the context restarts with it.
  const EVP_MD* md = EVP_MD_CTX_get0_md(ctx);
  EVP_MD_CTX_reset(ctx);
  EVP_DigestInit_ex(ctx, md, nullptr);
  lua_settop(L, 1);
  return 1;
}

int DigestClone(lua_State* L) {
  EVP_MD_CTX* ctx = *CheckDigest(L);
  EVP_MD_CTX** handle = NewHandle<EVP_MD_CTX>(L, kDigestClass);
  *handle = EVP_MD_CTX_new();
  EVP_MD_CTX_copy_ex(*handle, ctx);
  return 1;
}

int DigestGc(lua_State* L) {
  EVP_MD_CTX** handle = CheckDigest(L);
  EVP_MD_CTX_free(*handle);
  *handle = nullptr;
  return 0;
}

// Arguments: method, data, optional raw flag.
int DigestOnce(lua_State* L) {
  const EVP_MD* md = CheckMethod(L, 1);
  size_t length;
  const char* data = luaL_checklstring(L, 2, &length);
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data, length, bytes, &size, md, nullptr);
  PushResult(L, bytes, size, lua_toboolean(L, 3) != 0);
  return 1;
}

EVP_MAC_CTX* NewHmacContext(lua_State* L, int methodIndex, int keyIndex) {
  const EVP_MD* md = CheckMethod(L, methodIndex);
  size_t keyLength;
  const char* key = luaL_checklstring(L, keyIndex, &keyLength);
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  // The context holds its own reference to the fetched HMAC, so the fetch reference is dropped at
  // once.
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  EVP_MAC_free(mac);
  OSSL_PARAM params[] = {
    OSSL_PARAM_construct_utf8_string("digest", const_cast<char*>(EVP_MD_get0_name(md)), 0),
    OSSL_PARAM_construct_end(),
  };
  EVP_MAC_init(ctx, reinterpret_cast<const unsigned char*>(key), keyLength, params);
  return ctx;
}

void PushHmacResult(lua_State* L, EVP_MAC_CTX* ctx, bool raw) {
  // Finalizing a duplicate keeps ctx usable, as for digests.
  EVP_MAC_CTX* copy = EVP_MAC_CTX_dup(ctx);
  unsigned char bytes[EVP_MAX_MD_SIZE];
  size_t size = 0;
  EVP_MAC_final(copy, bytes, &size, sizeof(bytes));
  EVP_MAC_CTX_free(copy);
  PushResult(L, bytes, static_cast<unsigned int>(size), raw);
}

int HmacNew(lua_State* L) {
  EVP_MAC_CTX* ctx = NewHmacContext(L, 1, 2);
  *NewHandle<EVP_MAC_CTX>(L, kHmacClass) = ctx;
  return 1;
}

int HmacUpdate(lua_State* L) {
  EVP_MAC_CTX* ctx = *CheckHmac(L);
  size_t length;
  const char* data = luaL_checklstring(L, 2, &length);
  EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(data), length);
  lua_settop(L, 1);
  return 1;
}

int HmacFinal(lua_State* L) {
  EVP_MAC_CTX* ctx = *CheckHmac(L);
  if (lua_isstring(L, 2)) {
    size_t length;
    const char* data = lua_tolstring(L, 2, &length);
    EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(data), length);
  }
  PushHmacResult(L, ctx, lua_toboolean(L, 3) != 0);
  return 1;
}

int HmacClone(lua_State* L) {
  EVP_MAC_CTX* ctx = *CheckHmac(L);
  *NewHandle<EVP_MAC_CTX>(L, kHmacClass) = EVP_MAC_CTX_dup(ctx);
  return 1;
}

int HmacGc(lua_State* L) {
  EVP_MAC_CTX** handle = CheckHmac(L);
  EVP_MAC_CTX_free(*handle);
  *handle = nullptr;
  return 0;
}

int HmacOnce(lua_State* L) {
  // Unlike new (method, key), the one-shot form takes method, data, key, then the raw flag.
  EVP_MAC_CTX* ctx = NewHmacContext(L, 1, 3);
  size_t length;
  const char* data = luaL_checklstring(L, 2, &length);
  EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(data), length);
  PushHmacResult(L, ctx, lua_toboolean(L, 4) != 0);
  EVP_MAC_CTX_free(ctx);
  return 1;
}

// Calling the table itself (crypto.digest(...)) runs the one-shot form.
int CallOneShot(lua_State* L) {
  // Argument 1 is the called family table; it is replaced by the one-shot in upvalue 1 and the
  // rest pass through, so crypto.hmac("sha256", data, key) runs HmacOnce("sha256", data, key).
  lua_remove(L, 1);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, 1);
  return 1;
}

// Pops the metatable, leaving the stack as it found it.
void RegisterClass(lua_State* L, const char* className, const luaL_Reg* methods, lua_CFunction gc) {
  luaL_newmetatable(L, className);
  lua_newtable(L);
  luaL_register(L, nullptr, methods);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, gc);
  lua_setfield(L, -2, "__gc");
  lua_pop(L, 1);
}

// Expects the crypto table on top and adds the family under field there; the one-shot sits both
// under "digest" and behind __call.
void RegisterFamily(lua_State* L, const char* field, lua_CFunction create, lua_CFunction once) {
  lua_newtable(L);
  lua_pushcfunction(L, create);
  lua_setfield(L, -2, "new");
  lua_pushcfunction(L, once);
  lua_setfield(L, -2, "digest");
  lua_newtable(L);
  lua_pushcfunction(L, once);
  lua_pushcclosure(L, CallOneShot, 1);
  lua_setfield(L, -2, "__call");
  lua_setmetatable(L, -2);
  lua_setfield(L, -2, field);
}

const luaL_Reg kDigestMethods[] = {
  {"update", DigestUpdate}, {"final", DigestFinal}, {"reset", DigestReset},
  {"clone", DigestClone}, {nullptr, nullptr},
};

const luaL_Reg kHmacMethods[] = {
  {"update", HmacUpdate}, {"final", HmacFinal}, {"clone", HmacClone}, {nullptr, nullptr},
};

// Empty list: luaL_register only makes or reuses the global crypto table and leaves it on top for
// RegisterFamily.
const luaL_Reg kNoFunctions[] = {{nullptr, nullptr}};

}  // namespace

int luaopen_crypto(lua_State* L) {
  // The metatables must exist before any new or clone looks them up.
  RegisterClass(L, kDigestClass, kDigestMethods, DigestGc);
  RegisterClass(L, kHmacClass, kHmacMethods, HmacGc);
  luaL_register(L, "crypto", kNoFunctions);
  RegisterFamily(L, "digest", DigestNew, DigestOnce);
  RegisterFamily(L, "hmac", HmacNew, HmacOnce);
  return 1;
}
