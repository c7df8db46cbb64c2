#ifndef RIRASTREAMREADER_H
#define RIRASTREAMREADER_H

#include "RIRALuaClass.h"
#include "RIRALuaSharedPtr.h"
#include "RIRAStream.h"
#include "USBase64Reader.h"
#include "USDeflateReader.h"

// Decodes base64 or inflates what it reads from another Lua stream.
class RIRAStreamReader : public virtual RIRAStream {
  RIRA_LUA_FACTORY(RIRAStreamReader)

 public:
  RIRAStreamReader();
  ~RIRAStreamReader() override;

  bool OpenBase64(RIRAStream& source);
  bool OpenDeflate(RIRAStream& source, int windowBits);
  void Close();

  RIRAStream* GetChainedStream() const override { return mSource.Get(); }

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  bool OpenAdapter(USStreamReader& adapter, RIRAStream& source);

  static int _close(lua_State* L);
  static int _openBase64(lua_State* L);
  static int _openDeflate(lua_State* L);

  // Both adapters live as long as the object: a stream chained behind this
  // one may still point at the adapter after a close, and then reads nothing.
  USBase64Reader mBase64Reader;
  USDeflateReader mDeflateReader;
  USStreamReader* mReader = nullptr;
  RIRALuaSharedPtr<RIRAStream> mSource;
};

#endif
