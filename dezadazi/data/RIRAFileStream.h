#ifndef RIRAFILESTREAM_H
#define RIRAFILESTREAM_H

#include "RIRALuaClass.h"
#include "RIRAStream.h"
#include "USFileStream.h"

// A stream over a file of the virtual file system. After a failed open the
// stream stays active over no file: reads and writes move nothing.
class RIRAFileStream : public virtual RIRAStream {
  RIRA_LUA_FACTORY(RIRAFileStream)

 public:
  RIRAFileStream();
  ~RIRAFileStream() override;

  bool Open(const char* fileName, uint32_t mode);
  void Close();

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _close(lua_State* L);
  static int _open(lua_State* L);

  USFileStream mFileStream;
};

#endif
