/*
 * Binds a file of the virtual file system to the engine's stream class for scripts. Open always
 * closes the current file first, then attaches the member file stream whether or not it opened, so
 * the base stream's reads and writes go through it; Close detaches it again.
 */
#include "RIRAFileStream.h"

RIRAFileStream::RIRAFileStream() {
  RTTI_BEGIN(RIRAFileStream)
    RTTI_EXTEND(RIRAStream)
  RTTI_END
}

RIRAFileStream::~RIRAFileStream() {
  Close();
}

bool RIRAFileStream::Open(const char* fileName, uint32_t mode) {
  Close();
  bool opened = mFileStream.Open(fileName, mode);
  // It is attached even on failure, which keeps the stream active over no file.
  SetUSStream(&mFileStream);
  return opened;
}

void RIRAFileStream::Close() {
  mFileStream.Close();
  SetUSStream(nullptr);
}

void RIRAFileStream::RegisterLuaClass(RIRALuaState& state) {
  RIRAStream::RegisterLuaClass(state);
  state.SetConstants({
    {"READ", USFileStream::READ},
    {"READ_WRITE", USFileStream::READ_WRITE},
    {"READ_WRITE_AFFIRM", USFileStream::READ_WRITE_AFFIRM},
    {"READ_WRITE_NEW", USFileStream::READ_WRITE_NEW},
    {"WRITE", USFileStream::WRITE},
  });
}

void RIRAFileStream::RegisterLuaFuncs(RIRALuaState& state) {
  RIRAStream::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"close", _close},
    {"open", _open},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRAFileStream::_close(lua_State* L) {
  RIRALuaState state(L);
  // A call without the object as first argument does nothing.
  if (!state.CheckParams(1, "U")) return 0;
  if (RIRAFileStream* self = state.GetLuaObject<RIRAFileStream>(1, true)) self->Close();
  return 0;
}

int RIRAFileStream::_open(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "US")) return 0;
  RIRAFileStream* self = state.GetLuaObject<RIRAFileStream>(1, true);
  if (!self) return 0;
  const char* fileName = state.GetValue<const char*>(2, "");
  // Without a mode the file opens for reading only.
  uint32_t mode = state.GetValue<uint32_t>(3, USFileStream::READ);
  state.Push(self->Open(fileName, mode));
  return 1;
}
