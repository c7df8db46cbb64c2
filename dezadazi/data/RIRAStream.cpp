#include "RIRAStream.h"

#include <algorithm>
#include <string>

namespace {

static_assert(sizeof(int) == 4, "32-bit stream values are read and written as int");

// The kinds of value that the typed methods and the record formats move.
enum class Kind { S8, U8, S16, U16, S32, U32, FLOAT, DOUBLE, END };

// A C function has only a little stack of its own: room for the values and
// the byte count after them is made first, and a request too large for any
// Lua stack is refused.
bool AffirmResultRoom(lua_State* L, uint32_t values) {
  return values < LUAI_MAXCSTACK && lua_checkstack(L, static_cast<int>(values) + 1);
}

// One token of a record format. A sign letter applies to the size after it;
// "1" and "3" swallow the character after them (the "6" of "16", the "2" of
// "32"); commas right after a token belong to it; everything else is skipped.
Kind NextToken(const char*& cursor) {
  bool isSigned = true;
  while (char c = *cursor) {
    ++cursor;
    Kind kind;
    switch (c) {
      case 's': isSigned = true; continue;
      case 'u': isSigned = false; continue;
      case '8': kind = isSigned ? Kind::S8 : Kind::U8; break;
      case '1':
        if (*cursor) ++cursor;
        kind = isSigned ? Kind::S16 : Kind::U16;
        break;
      case '3':
        if (*cursor) ++cursor;
        kind = isSigned ? Kind::S32 : Kind::U32;
        break;
      case 'f': kind = Kind::FLOAT; break;
      case 'd': kind = Kind::DOUBLE; break;
      default: continue;
    }
    while (*cursor == ',') ++cursor;
    return kind;
  }
  return Kind::END;
}

uint32_t CountTokens(const char* format) {
  uint32_t count = 0;
  while (NextToken(format) != Kind::END) ++count;
  return count;
}

uint32_t KindSize(Kind kind) {
  switch (kind) {
    case Kind::S8:
    case Kind::U8: return 1;
    case Kind::S16:
    case Kind::U16: return 2;
    case Kind::DOUBLE: return 8;
    default: return 4;
  }
}

// Reads one value and pushes it, or nil when it did not come whole.
template <typename T>
bool ReadValue(lua_State* L, USStream& stream, uint32_t& total) {
  T value;
  uint32_t read = stream.ReadBytes(&value, sizeof(T));
  total += read;
  if (read != sizeof(T)) {
    lua_pushnil(L);
    return false;
  }
  lua_pushnumber(L, static_cast<lua_Number>(value));
  return true;
}

template <typename T>
uint32_t WriteValue(const RIRALuaState& state, int index, USStream& stream) {
  T value = state.GetValue<T>(index, 0);
  return stream.WriteBytes(&value, sizeof(T));
}

bool ReadKind(lua_State* L, Kind kind, USStream& stream, uint32_t& total) {
  switch (kind) {
    case Kind::S8: return ReadValue<int8_t>(L, stream, total);
    case Kind::U8: return ReadValue<uint8_t>(L, stream, total);
    case Kind::S16: return ReadValue<int16_t>(L, stream, total);
    case Kind::U16: return ReadValue<uint16_t>(L, stream, total);
    case Kind::S32: return ReadValue<int>(L, stream, total);
    case Kind::U32: return ReadValue<uint32_t>(L, stream, total);
    case Kind::FLOAT: return ReadValue<float>(L, stream, total);
    default: return ReadValue<double>(L, stream, total);
  }
}

void WriteKind(const RIRALuaState& state, int index, Kind kind, USStream& stream) {
  switch (kind) {
    case Kind::S8: WriteValue<int8_t>(state, index, stream); break;
    case Kind::U8: WriteValue<uint8_t>(state, index, stream); break;
    case Kind::S16: WriteValue<int16_t>(state, index, stream); break;
    case Kind::U16: WriteValue<uint16_t>(state, index, stream); break;
    case Kind::S32: WriteValue<int>(state, index, stream); break;
    case Kind::U32: WriteValue<uint32_t>(state, index, stream); break;
    case Kind::FLOAT: WriteValue<float>(state, index, stream); break;
    default: WriteValue<double>(state, index, stream); break;
  }
}

// Reads up to size bytes in blocks, so that a large size asks for no memory
// beyond what the stream delivers.
std::string ReadUpTo(USStream& stream, uint32_t size) {
  const uint32_t kBlock = 65536;
  std::string bytes;
  while (bytes.size() < size) {
    uint32_t wanted = std::min(kBlock, size - static_cast<uint32_t>(bytes.size()));
    size_t offset = bytes.size();
    bytes.resize(offset + wanted);
    uint32_t read = stream.ReadBytes(&bytes[offset], wanted);
    bytes.resize(offset + read);
    if (read < wanted) break;
  }
  return bytes;
}

}  // namespace

RIRAStream::RIRAStream() {
  RTTI_BEGIN(RIRAStream)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

bool RIRAStream::IsChainedFrom(const RIRAStream& stream) const {
  for (const RIRAStream* link = &stream; link; link = link->GetChainedStream()) {
    if (link == this) return true;
  }
  return false;
}

void RIRAStream::RegisterLuaClass(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaClass(state);
  state.SetConstants({{"SEEK_SET", 0}, {"SEEK_CUR", 1}, {"SEEK_END", 2}});
}

void RIRAStream::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"flush", _flush},
    {"getCursor", _getCursor},
    {"getLength", _getLength},
    {"read", _read},
    {"read8", ReadValues<int8_t>},
    {"read16", ReadValues<int16_t>},
    {"read32", ReadValues<int>},
    {"readDouble", ReadValues<double>},
    {"readFloat", ReadValues<float>},
    {"readFormat", _readFormat},
    {"readU8", ReadValues<uint8_t>},
    {"readU16", ReadValues<uint16_t>},
    {"readU32", ReadValues<uint32_t>},
    {"seek", _seek},
    {"write", _write},
    {"write8", WriteValues<int8_t>},
    {"write16", WriteValues<int16_t>},
    {"write32", WriteValues<int>},
    {"writeDouble", WriteValues<double>},
    {"writeFloat", WriteValues<float>},
    {"writeFormat", _writeFormat},
    {"writeStream", _writeStream},
    {"writeU8", WriteValues<uint8_t>},
    {"writeU16", WriteValues<uint16_t>},
    {"writeU32", WriteValues<uint32_t>},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

RIRAStream* RIRAStream::Self(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRAStream>(1, true);
}

template <typename T>
int RIRAStream::ReadValues(lua_State* L) {
  RIRALuaState state(L);
  RIRAStream* self = Self(state, "U");
  if (!self) return 0;
  uint32_t count = state.GetValue<uint32_t>(2, 1);
  if (!AffirmResultRoom(L, count)) return 0;
  uint32_t total = 0;
  bool complete = self->mStream != nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    if (complete) {
      complete = ReadValue<T>(L, *self->mStream, total);
    } else {
      lua_pushnil(L);
    }
  }
  state.Push(total);
  return static_cast<int>(count) + 1;
}

template <typename T>
int RIRAStream::WriteValues(lua_State* L) {
  RIRALuaState state(L);
  RIRAStream* self = Self(state, "U");
  if (!self) return 0;
  uint32_t total = 0;
  if (USStream* stream = self->mStream) {
    for (int index = 2, top = state.GetTop(); index <= top; ++index) {
      uint32_t written = WriteValue<T>(state, index, *stream);
      total += written;
      if (written < sizeof(T)) break;
    }
  }
  state.Push(total);
  return 1;
}

int RIRAStream::_flush(lua_State* L) {
  RIRALuaState state(L);
  RIRAStream* self = Self(state, "U");
  if (self && self->mStream) self->mStream->Flush();
  return 0;
}

int RIRAStream::_getCursor(lua_State* L) {
  RIRALuaState state(L);
  RIRAStream* self = Self(state, "U");
  if (!self || !self->mStream) return 0;
  state.Push(self->mStream->GetCursor());
  return 1;
}

int RIRAStream::_getLength(lua_State* L) {
  RIRALuaState state(L);
  RIRAStream* self = Self(state, "U");
  if (!self || !self->mStream) return 0;
  state.Push(self->mStream->GetLength());
  return 1;
}

// The default size is the whole length, so a read from the middle returns the rest.
int RIRAStream::_read(lua_State* L) {
  RIRALuaState state(L);
  RIRAStream* self = Self(state, "U");
  if (!self) return 0;
  USStream* stream = self->mStream;
  uint32_t size = stream ? state.GetValue<uint32_t>(2, stream->GetLength()) : 0;
  std::string bytes = size ? ReadUpTo(*stream, size) : std::string();
  if (bytes.empty()) {
    state.PushNil();
  } else {
    lua_pushlstring(L, bytes.data(), bytes.size());
  }
  state.Push(static_cast<uint32_t>(bytes.size()));
  return 2;
}

// A short read does not end the record: later values are tried and come as nil.
int RIRAStream::_readFormat(lua_State* L) {
  RIRALuaState state(L);
  RIRAStream* self = Self(state, "US");
  if (!self) return 0;
  const char* format = state.GetValue<const char*>(2, "");
  uint32_t count = CountTokens(format);
  if (!AffirmResultRoom(L, count)) return 0;
  uint32_t total = 0;
  for (Kind kind; (kind = NextToken(format)) != Kind::END;) {
    if (self->mStream) {
      ReadKind(L, kind, *self->mStream, total);
    } else {
      state.PushNil();
    }
  }
  state.Push(total);
  return static_cast<int>(count) + 1;
}

// The offset is taken unsigned, so that negative offsets wrap into backward moves.
int RIRAStream::_seek(lua_State* L) {
  RIRALuaState state(L);
  RIRAStream* self = Self(state, "U");
  if (!self || !self->mStream) return 0;
  uint32_t offset = state.GetValue<uint32_t>(2, 0);
  uint32_t origin = state.GetValue<uint32_t>(3, SEEK_SET);
  self->mStream->Seek(static_cast<int32_t>(offset), static_cast<int>(origin));
  return 0;
}

int RIRAStream::_write(lua_State* L) {
  RIRALuaState state(L);
  RIRAStream* self = Self(state, "US");
  if (!self || !self->mStream || !state.IsType(2, LUA_TSTRING)) return 0;
  size_t length = 0;
  const char* bytes = lua_tolstring(L, 2, &length);
  uint32_t size = std::min(state.GetValue<uint32_t>(3, static_cast<uint32_t>(length)), static_cast<uint32_t>(length));
  state.Push(self->mStream->WriteBytes(bytes, size));
  return 1;
}

// Each value's bytes are counted by the cursor's advance; the first value
// that does not go whole ends the record.
int RIRAStream::_writeFormat(lua_State* L) {
  RIRALuaState state(L);
  RIRAStream* self = Self(state, "US");
  if (!self) return 0;
  uint32_t total = 0;
  if (USStream* stream = self->mStream) {
    const char* format = state.GetValue<const char*>(2, "");
    int index = 3;
    for (Kind kind; (kind = NextToken(format)) != Kind::END; ++index) {
      uint32_t before = stream->GetCursor();
      WriteKind(state, index, kind, *stream);
      uint32_t advance = stream->GetCursor() - before;
      total += advance;
      if (advance != KindSize(kind)) break;
    }
  }
  state.Push(total);
  return 1;
}

// A stream copied into itself would grow for ever, so that is refused.
int RIRAStream::_writeStream(lua_State* L) {
  RIRALuaState state(L);
  RIRAStream* self = Self(state, "UU");
  if (!self) return 0;
  RIRAStream* source = state.GetLuaObject<RIRAStream>(2, true);
  uint32_t total = 0;
  if (self->mStream && source && source->mStream && source != self) {
    if (state.IsType(3, LUA_TNUMBER)) {
      total = self->mStream->WriteStreamBytes(*source->mStream, state.GetValue<uint32_t>(3, 0));
    } else {
      total = self->mStream->WriteStream(*source->mStream);
    }
  }
  state.Push(total);
  return 1;
}
