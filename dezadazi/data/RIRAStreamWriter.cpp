/*
 * Lets a Lua script write bytes that are encoded as base64 or compressed into another Lua stream.
 * Each open first closes, then opens the chosen adapter over the target's byte stream, holds the
 * target through a shared reference and exposes the adapter as this object's stream for the shared
 * write methods. Close undoes all three steps, and the destructor calls it.
 */
#include "RIRAStreamWriter.h"

RIRAStreamWriter::RIRAStreamWriter() {
  RTTI_BEGIN(RIRAStreamWriter)
    RTTI_EXTEND(RIRAStream)
  RTTI_END
}

RIRAStreamWriter::~RIRAStreamWriter() {
  // Closing here shuts the adapter and drops the target reference before the adapter members are
  // destroyed.
  Close();
}

bool RIRAStreamWriter::OpenBase64(RIRAStream& target) {
  return OpenAdapter(mBase64Writer, target);
}

// A level or window size that the compressor refuses fails the open.
bool RIRAStreamWriter::OpenDeflate(RIRAStream& target, int level, int windowBits) {
  // Closed first so that level and window size are never changed on the deflate adapter while it
  // is still open.
  Close();
  mDeflateWriter.SetCompressionLevel(level);
  mDeflateWriter.SetWindowBits(windowBits);
  return OpenAdapter(mDeflateWriter, target);
}

// A target that writes, however indirectly, into this writer would loop for
// ever on the first write, so it is refused.
bool RIRAStreamWriter::OpenAdapter(USStreamWriter& adapter, RIRAStream& target) {
  Close();
  USStream* stream = target.GetUSStream();
  // The stream, adapter and target are only set after the adapter opens, so any refusal leaves the
  // writer closed and holding no target.
  if (!stream || IsChainedFrom(target) || !adapter.Open(*stream)) return false;
  mTarget.Set(*this, &target);
  mWriter = &adapter;
  SetUSStream(&adapter);
  return true;
}

void RIRAStreamWriter::Close() {
  if (mWriter) mWriter->Close();
  mWriter = nullptr;
  SetUSStream(nullptr);
  mTarget.Set(*this, nullptr);
}

void RIRAStreamWriter::RegisterLuaClass(RIRALuaState& state) {
  RIRAStream::RegisterLuaClass(state);
  state.SetConstants({
    {"DEFAULT_LEVEL", USDeflateWriter::DEFAULT_LEVEL},
    {"DEFAULT_WBITS", USDeflateWriter::DEFAULT_WBITS},
  });
}

void RIRAStreamWriter::RegisterLuaFuncs(RIRALuaState& state) {
  RIRAStream::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"close", _close},
    {"openBase64", _openBase64},
    {"openDeflate", _openDeflate},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRAStreamWriter::_close(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  if (RIRAStreamWriter* self = state.GetLuaObject<RIRAStreamWriter>(1, true)) self->Close();
  return 0;
}

int RIRAStreamWriter::_openBase64(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  RIRAStreamWriter* self = state.GetLuaObject<RIRAStreamWriter>(1, true);
  if (!self) return 0;
  // Closed before the target is checked, so a call whose second argument is not a stream still
  // leaves the writer closed and returns no result.
  self->Close();
  RIRAStream* target = state.GetLuaObject<RIRAStream>(2, true);
  if (!target) return 0;
  state.Push(self->OpenBase64(*target));
  return 1;
}

int RIRAStreamWriter::_openDeflate(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  RIRAStreamWriter* self = state.GetLuaObject<RIRAStreamWriter>(1, true);
  if (!self) return 0;
  self->Close();
  RIRAStream* target = state.GetLuaObject<RIRAStream>(2, true);
  if (!target) return 0;
  // The level is the third argument and the window size the fourth; a missing one takes the same
  // default that RegisterLuaClass publishes.
  int level = state.GetValue<int>(3, USDeflateWriter::DEFAULT_LEVEL);
  state.Push(self->OpenDeflate(*target, level, state.GetValue<int>(4, USDeflateWriter::DEFAULT_WBITS)));
  return 1;
}
