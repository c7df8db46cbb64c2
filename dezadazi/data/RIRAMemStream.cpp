/*
 * Backs a script stream with an in-memory USMemStream. Open sets that buffer up and attaches it as
 * the underlying stream, and Close detaches and empties it. The destructor closes as well, so the
 * base is detached before the buffer goes away.
 */
#include "RIRAMemStream.h"

RIRAMemStream::RIRAMemStream() {
  RTTI_BEGIN(RIRAMemStream)
    RTTI_EXTEND(RIRAStream)
  RTTI_END
}

RIRAMemStream::~RIRAMemStream() {
  Close();
}

bool RIRAMemStream::Open(uint32_t reserve, uint32_t chunkSize) {
  // Closing first means a reopen discards earlier content, and a refused open (chunk size 0)
  // leaves the stream closed.
  Close();
  if (chunkSize == 0) return false;
  mMemStream.SetChunkSize(chunkSize);
  mMemStream.Reserve(reserve);
  SetUSStream(&mMemStream);
  return true;
}

void RIRAMemStream::Close() {
  SetUSStream(nullptr);
  mMemStream.Clear();
}

void RIRAMemStream::RegisterLuaClass(RIRALuaState& state) {
  RIRAStream::RegisterLuaClass(state);
  state.SetConstants({{"DEFAULT_CHUNK_SIZE", USMemStream::DEFAULT_CHUNK_SIZE}});
}

void RIRAMemStream::RegisterLuaFuncs(RIRALuaState& state) {
  RIRAStream::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"close", _close},
    {"open", _open},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRAMemStream::_close(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  if (RIRAMemStream* self = state.GetLuaObject<RIRAMemStream>(1, true)) self->Close();
  return 0;
}

int RIRAMemStream::_open(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  RIRAMemStream* self = state.GetLuaObject<RIRAMemStream>(1, true);
  if (!self) return 0;
  uint32_t reserve = state.GetValue<uint32_t>(2, 0);
  // Missing arguments mean no reservation and the library's default chunk size.
  uint32_t chunkSize = state.GetValue<uint32_t>(3, USMemStream::DEFAULT_CHUNK_SIZE);
  state.Push(self->Open(reserve, chunkSize));
  return 1;
}
