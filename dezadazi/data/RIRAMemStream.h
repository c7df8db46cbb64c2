#ifndef RIRAMEMSTREAM_H
#define RIRAMEMSTREAM_H

#include "RIRALuaClass.h"
#include "RIRAStream.h"
#include "USMemStream.h"

// A growable stream in memory; it must be opened before use, and closing it
// drops its content.
class RIRAMemStream : public virtual RIRAStream {
  RIRA_LUA_FACTORY(RIRAMemStream)

 public:
  RIRAMemStream();
  ~RIRAMemStream() override;

  bool Open(uint32_t reserve, uint32_t chunkSize);
  void Close();

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _close(lua_State* L);
  static int _open(lua_State* L);

  USMemStream mMemStream;
};

#endif
