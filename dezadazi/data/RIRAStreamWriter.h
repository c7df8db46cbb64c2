#ifndef RIRASTREAMWRITER_H
#define RIRASTREAMWRITER_H

#include "RIRALuaClass.h"
#include "RIRALuaSharedPtr.h"
#include "RIRAStream.h"
#include "USBase64Writer.h"
#include "USDeflateWriter.h"

// Encodes as base64 or deflates what is written into another Lua stream;
// the encoding is complete once the writer is closed (or collected).
class RIRAStreamWriter : public virtual RIRAStream {
  RIRA_LUA_FACTORY(RIRAStreamWriter)

 public:
  RIRAStreamWriter();
  ~RIRAStreamWriter() override;

  bool OpenBase64(RIRAStream& target);
  bool OpenDeflate(RIRAStream& target, int level, int windowBits);
  void Close();

  RIRAStream* GetChainedStream() const override { return mTarget.Get(); }

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  bool OpenAdapter(USStreamWriter& adapter, RIRAStream& target);

  static int _close(lua_State* L);
  static int _openBase64(lua_State* L);
  static int _openDeflate(lua_State* L);

  // Both adapters live as long as the object: a stream chained behind this
  // one may still point at the adapter after a close, and then moves nothing.
  USBase64Writer mBase64Writer;
  USDeflateWriter mDeflateWriter;
  USStreamWriter* mWriter = nullptr;
  RIRALuaSharedPtr<RIRAStream> mTarget;
};

#endif
