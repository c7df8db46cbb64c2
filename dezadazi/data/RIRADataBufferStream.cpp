/*
 * Lets a Lua stream read and write a data buffer's bytes in place. Open locks the buffer and
 * points a byte stream at its memory, with capacity equal to size. Close detaches the stream and
 * unlocks the buffer; it runs before each open and in the destructor. The shared pointer holds the
 * buffer while the stream is open.
 */
#include "RIRADataBufferStream.h"

#include "RIRADataBuffer.h"

RIRADataBufferStream::RIRADataBufferStream() {
  RTTI_BEGIN(RIRADataBufferStream)
    RTTI_EXTEND(RIRAStream)
  RTTI_END
}

RIRADataBufferStream::~RIRADataBufferStream() {
  Close();
}

bool RIRADataBufferStream::Open(RIRADataBuffer& buffer) {
  Close();
  mBuffer.Set(*this, &buffer);
  void* bytes = nullptr;
  uint32_t size = 0;
  buffer.Lock(&bytes, &size);
  mByteStream.SetBuffer(bytes, size, size);
  SetUSStream(&mByteStream);
  return true;
}

// Detaching before Unlock means the stream never refers to bytes that are no longer locked.
void RIRADataBufferStream::Close() {
  RIRADataBuffer* buffer = mBuffer.Get();
  if (!buffer) return;
  mByteStream.SetBuffer(nullptr, 0, 0);
  SetUSStream(nullptr);
  buffer->Unlock();
  mBuffer.Set(*this, nullptr);
}

void RIRADataBufferStream::RegisterLuaFuncs(RIRALuaState& state) {
  RIRAStream::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"close", _close},
    {"open", _open},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRADataBufferStream::_close(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  if (RIRADataBufferStream* self = state.GetLuaObject<RIRADataBufferStream>(1, true)) self->Close();
  return 0;
}

int RIRADataBufferStream::_open(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "UU")) return 0;
  RIRADataBufferStream* self = state.GetLuaObject<RIRADataBufferStream>(1, true);
  if (!self) return 0;
  // The stream is closed even when argument 2 is not a buffer, and then nothing is returned.
  self->Close();
  RIRADataBuffer* buffer = state.GetLuaObject<RIRADataBuffer>(2, true);
  if (!buffer) return 0;
  state.Push(self->Open(*buffer));
  return 1;
}
