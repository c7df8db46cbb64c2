/*
 * Lets a Lua script read decoded base64 or inflated bytes from another Lua stream. Each open first
 * closes, then opens the chosen adapter over the source's byte stream, holds the source through a
 * shared reference and exposes the adapter as this object's stream for the shared read methods.
 * Close undoes all three steps, and the destructor calls it.
 */
#include "RIRAStreamReader.h"

RIRAStreamReader::RIRAStreamReader() {
  RTTI_BEGIN(RIRAStreamReader)
    RTTI_EXTEND(RIRAStream)
  RTTI_END
}

RIRAStreamReader::~RIRAStreamReader() {
  // Closing here shuts the adapter and drops the source reference before the adapter members are
  // destroyed.
  Close();
}

bool RIRAStreamReader::OpenBase64(RIRAStream& source) {
  return OpenAdapter(mBase64Reader, source);
}

bool RIRAStreamReader::OpenDeflate(RIRAStream& source, int windowBits) {
  // Closed first so that the window size is never changed on the deflate adapter while it is still
  // open.
  Close();
  mDeflateReader.SetWindowBits(windowBits);
  return OpenAdapter(mDeflateReader, source);
}

// A source that reads, however indirectly, from this reader would loop for
// ever on the first read, so it is refused.
bool RIRAStreamReader::OpenAdapter(USStreamReader& adapter, RIRAStream& source) {
  Close();
  USStream* stream = source.GetUSStream();
  // The stream, adapter and source are only set after the adapter opens, so any refusal leaves the
  // reader closed and holding no source.
  if (!stream || IsChainedFrom(source) || !adapter.Open(*stream)) return false;
  mSource.Set(*this, &source);
  mReader = &adapter;
  SetUSStream(&adapter);
  return true;
}

void RIRAStreamReader::Close() {
  if (mReader) mReader->Close();
  mReader = nullptr;
  SetUSStream(nullptr);
  mSource.Set(*this, nullptr);
}

void RIRAStreamReader::RegisterLuaClass(RIRALuaState& state) {
  RIRAStream::RegisterLuaClass(state);
  state.SetConstants({{"DEFAULT_WBITS", USDeflateReader::DEFAULT_WBITS}});
}

void RIRAStreamReader::RegisterLuaFuncs(RIRALuaState& state) {
  RIRAStream::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"close", _close},
    {"openBase64", _openBase64},
    {"openDeflate", _openDeflate},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRAStreamReader::_close(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  if (RIRAStreamReader* self = state.GetLuaObject<RIRAStreamReader>(1, true)) self->Close();
  return 0;
}

int RIRAStreamReader::_openBase64(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  RIRAStreamReader* self = state.GetLuaObject<RIRAStreamReader>(1, true);
  if (!self) return 0;
  // Closed before the source is checked, so a call whose second argument is not a stream still
  // leaves the reader closed and returns no result.
  self->Close();
  RIRAStream* source = state.GetLuaObject<RIRAStream>(2, true);
  if (!source) return 0;
  state.Push(self->OpenBase64(*source));
  return 1;
}

int RIRAStreamReader::_openDeflate(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  RIRAStreamReader* self = state.GetLuaObject<RIRAStreamReader>(1, true);
  if (!self) return 0;
  self->Close();
  RIRAStream* source = state.GetLuaObject<RIRAStream>(2, true);
  if (!source) return 0;
  state.Push(self->OpenDeflate(*source, state.GetValue<int>(3, USDeflateReader::DEFAULT_WBITS)));
  return 1;
}
