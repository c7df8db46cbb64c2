#ifndef RIRADATABUFFERSTREAM_H
#define RIRADATABUFFERSTREAM_H

#include "RIRALuaClass.h"
#include "RIRALuaSharedPtr.h"
#include "RIRAStream.h"
#include "USByteStream.h"

class RIRADataBuffer;

// A stream over the bytes of a data buffer, which it keeps locked while it
// is open: writes change the bytes in place and never resize the buffer.
class RIRADataBufferStream : public virtual RIRAStream {
  RIRA_LUA_FACTORY(RIRADataBufferStream)

 public:
  RIRADataBufferStream();
  ~RIRADataBufferStream() override;

  bool Open(RIRADataBuffer& buffer);
  void Close();

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _close(lua_State* L);
  static int _open(lua_State* L);

  USByteStream mByteStream;
  RIRALuaSharedPtr<RIRADataBuffer> mBuffer;
};

#endif
