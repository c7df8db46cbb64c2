/*
 * Gives scripts a byte buffer backed by a byte store, with base64, deflate and inflate transforms,
 * string and file access, salting, asynchronous loads and saves through a data IO action, and C++
 * header text built from the bytes. The transforms and toCppHeader are registered on both the
 * class and the instance table, and they tell the two forms apart by whether argument 1 is a
 * string. Direct reads of the bytes sit between a Lock and the matching Unlock.
 */
#include "RIRADataBuffer.h"

#include "RIRADataIOAction.h"
#include "USDeflateWriter.h"

#include <cstdio>
#include <string>

namespace {

// Copies the locked bytes into a new Lua string before unlocking. A size of 0 passes a literal
// pointer instead of what Lock returned, so an empty store yields an empty string.
void PushBytes(lua_State* L, USByteStore& store) {
  void* bytes = nullptr;
  uint32_t size = 0;
  store.Lock(&bytes, &size);
  lua_pushlstring(L, size ? static_cast<const char*>(bytes) : "", size);
  store.Unlock();
}

// One transform of a byte store; its numeric arguments start at index 2 in
// both the class and the instance form.
using Coder = bool (*)(USByteStore& store, const RIRALuaState& state);

bool Base64DecodeStore(USByteStore& store, const RIRALuaState&) {
  return store.Base64Decode();
}

bool Base64EncodeStore(USByteStore& store, const RIRALuaState&) {
  return store.Base64Encode();
}

// Argument 2 is the compression level and argument 3 the window bits; each falls back to the
// deflate writer's default when absent.
bool DeflateStore(USByteStore& store, const RIRALuaState& state) {
  return store.Deflate(state.GetValue<int>(2, USDeflateWriter::DEFAULT_LEVEL),
                       state.GetValue<int>(3, USDeflateWriter::DEFAULT_WBITS));
}

// Inflate reads only the window bits, from argument 2.
bool InflateStore(USByteStore& store, const RIRALuaState& state) {
  return store.Inflate(state.GetValue<int>(2, USDeflateWriter::DEFAULT_WBITS));
}

// With a string first the class form: the transformed string, nothing for
// an empty string or undecodable input. Otherwise the instance form on the
// buffer: whether the content was transformed (it stays as it was if not).
int Transform(lua_State* L, Coder coder, bool setsString) {
  // The class form works on a temporary store, so the argument string is left as it is. For
  // example, base64Encode of a three-byte string returns a new four-character string, while an
  // empty string returns nothing before any coder runs.
  RIRALuaState state(L);
  if (state.IsType(1, LUA_TSTRING)) {
    size_t length = 0;
    const char* bytes = lua_tolstring(L, 1, &length);
    USByteStore store;
    if (!length || !store.Load(bytes, static_cast<uint32_t>(length)) || !coder(store, state)) return 0;
    PushBytes(L, store);
    return 1;
  }
  RIRADataBuffer* self = state.GetLuaObject<RIRADataBuffer>(1, true);
  if (!self) return 0;
  bool done = true;
  // Only the base64 pair may first replace the content from a string in argument 2; deflate and
  // inflate pass false because their argument 2 is a number. A failed load pushes false without
  // running the coder.
  if (setsString && state.IsType(2, LUA_TSTRING)) {
    size_t length = 0;
    const char* bytes = lua_tolstring(L, 2, &length);
    done = self->Load(bytes, static_cast<uint32_t>(length));
  }
  state.Push(done && coder(*self, state));
  return 1;
}

// Each byte is written as 0xHH plus a comma, with a space between bytes and a newline and tab
// before every multiple of columns. With columns 2 and four bytes the text is two rows of two, and
// the final newline is added because (4 - 1) % 2 is 1.
void AppendHeaderBytes(std::string& text, const uint8_t* bytes, uint32_t size, uint32_t columns) {
  static const char kHex[] = "0123456789ABCDEF";
  for (uint32_t i = 0; i < size; ++i) {
    if (i) text += i % columns == 0 ? "\n\t" : " ";
    text += "0x";
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 15];
    text += ',';
  }
  if ((size - 1) % columns != 0) text += "\n";
}

std::string MakeCppHeader(const std::string& name, const uint8_t* bytes, uint32_t size, uint32_t columns) {
  char sizeText[16];
  // The size is written as eight uppercase hex digits, so 300 bytes become 0x0000012C.
  std::snprintf(sizeText, sizeof(sizeText), "0x%08X", size);
  std::string text = "#ifndef _" + name + "_H\n#define _" + name + "_H\n\n";
  text += "#define " + name + "_SIZE " + sizeText + "\n\n";
  text += "unsigned char " + name + " [] = {\n\t";
  AppendHeaderBytes(text, bytes, size, columns);
  text += "};\n\n#endif\n";
  return text;
}

}  // namespace

RIRADataBuffer::RIRADataBuffer() {
  RTTI_BEGIN(RIRADataBuffer)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

void RIRADataBuffer::PushString(RIRALuaState& state) {
  PushBytes(state, *this);
}

// The class table gets only the functions that accept a string in argument 1 and need no instance.
void RIRADataBuffer::RegisterLuaClass(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaClass(state);
  static const luaL_Reg kFunctions[] = {
    {"base64Decode", _base64Decode},
    {"base64Encode", _base64Encode},
    {"deflate", _deflate},
    {"inflate", _inflate},
    {"toCppHeader", _toCppHeader},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

void RIRADataBuffer::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"base64Decode", _base64Decode},
    {"base64Encode", _base64Encode},
    {"deflate", _deflate},
    {"getSize", _getSize},
    {"getString", _getString},
    {"inflate", _inflate},
    {"load", _load},
    {"loadAsync", _loadAsync},
    {"salt", _salt},
    {"save", _save},
    {"saveAsync", _saveAsync},
    {"setString", _setString},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRADataBuffer::_base64Decode(lua_State* L) {
  return Transform(L, Base64DecodeStore, true);
}

int RIRADataBuffer::_base64Encode(lua_State* L) {
  return Transform(L, Base64EncodeStore, true);
}

int RIRADataBuffer::_deflate(lua_State* L) {
  return Transform(L, DeflateStore, false);
}

int RIRADataBuffer::_inflate(lua_State* L) {
  return Transform(L, InflateStore, false);
}

int RIRADataBuffer::_getSize(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  RIRADataBuffer* self = state.GetLuaObject<RIRADataBuffer>(1, true);
  if (!self) return 0;
  state.Push(self->GetSize());
  return 1;
}

int RIRADataBuffer::_getString(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  RIRADataBuffer* self = state.GetLuaObject<RIRADataBuffer>(1, true);
  if (!self) return 0;
  self->PushString(state);
  return 1;
}

int RIRADataBuffer::_load(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "US")) return 0;
  RIRADataBuffer* self = state.GetLuaObject<RIRADataBuffer>(1, true);
  if (!self) return 0;
  state.Push(self->Load(state.GetValue<const char*>(2, "")));
  return 1;
}

int RIRADataBuffer::_save(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "US")) return 0;
  RIRADataBuffer* self = state.GetLuaObject<RIRADataBuffer>(1, true);
  if (!self) return 0;
  state.Push(self->Save(state.GetValue<const char*>(2, "")));
  return 1;
}

int RIRADataBuffer::_loadAsync(lua_State* L) {
  return StartAsync(L, false);
}

int RIRADataBuffer::_saveAsync(lua_State* L) {
  return StartAsync(L, true);
}

// Returns the new action so the script can give it a callback with setCallback; the outcome
// arrives there rather than as a return value here.
int RIRADataBuffer::StartAsync(lua_State* L, bool save) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "US")) return 0;
  RIRADataBuffer* self = state.GetLuaObject<RIRADataBuffer>(1, true);
  if (!self) return 0;
  // Bound first, so that the action holds the buffer from Lua's side as well.
  auto* action = new RIRADataIOAction();
  state.Push(static_cast<RIRALuaObject*>(action));
  // Init keeps the path and the buffer, the start call sets the load or save state, and the file
  // work begins on a later action update.
  action->Init(state.GetValue<const char*>(2, ""), *self);
  if (save) {
    action->StartSave();
  } else {
    action->StartLoad();
  }
  return 1;
}

// Salting only obscures the bytes; it protects nothing.
int RIRADataBuffer::_salt(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  RIRADataBuffer* self = state.GetLuaObject<RIRADataBuffer>(1, true);
  // An absent argument 2 uses the class's default key.
  if (self) self->Salt(state.GetValue<uint32_t>(2, DEFAULT_SALT_KEY));
  return 0;
}

// The length comes from Lua, so bytes after an embedded zero are kept. The script gets no result,
// whether or not the load worked.
int RIRADataBuffer::_setString(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "US")) return 0;
  RIRADataBuffer* self = state.GetLuaObject<RIRADataBuffer>(1, true);
  if (!self || !state.IsType(2, LUA_TSTRING)) return 0;
  size_t length = 0;
  const char* bytes = lua_tolstring(L, 2, &length);
  self->Load(bytes, static_cast<uint32_t>(length));
  return 0;
}

// A column count of 0 is taken as 1.
int RIRADataBuffer::_toCppHeader(lua_State* L) {
  RIRALuaState state(L);
  // Without a non-empty name in argument 2, nothing is returned.
  const char* name = state.GetValue<const char*>(2, "");
  if (!*name) return 0;
  uint32_t columns = state.GetValue<uint32_t>(3, 12);
  if (columns == 0) columns = 1;
  std::string text;
  if (state.IsType(1, LUA_TSTRING)) {
    size_t length = 0;
    const char* bytes = lua_tolstring(L, 1, &length);
    text = MakeCppHeader(name, reinterpret_cast<const uint8_t*>(bytes), static_cast<uint32_t>(length), columns);
  } else if (RIRADataBuffer* buffer = state.GetLuaObject<RIRADataBuffer>(1, true)) {
    void* bytes = nullptr;
    uint32_t size = 0;
    buffer->Lock(&bytes, &size);
    text = MakeCppHeader(name, static_cast<const uint8_t*>(bytes), size, columns);
    buffer->Unlock();
  } else {
    return 0;
  }
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}
