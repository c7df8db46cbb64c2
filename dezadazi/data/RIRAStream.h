#ifndef RIRASTREAM_H
#define RIRASTREAM_H

#include "RIRALuaObject.h"
#include "USStream.h"

// The methods that every Lua stream class shares, over one byte stream that
// the concrete class owns and opens. Each method has a set answer while no
// stream is active, so scripts may hold closed streams safely.
class RIRAStream : public virtual RIRALuaObject {
 public:
  RIRAStream();

  // Null while the stream is closed.
  USStream* GetUSStream() const { return mStream; }
  // The stream that this one reads from or writes into, if it is an adapter.
  virtual RIRAStream* GetChainedStream() const { return nullptr; }
  // Whether this stream is the given one or lies behind it in its chain.
  bool IsChainedFrom(const RIRAStream& stream) const;

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 protected:
  void SetUSStream(USStream* stream) { mStream = stream; }

 private:
  static RIRAStream* Self(RIRALuaState& state, const char* signature);
  template <typename T>
  static int ReadValues(lua_State* L);
  template <typename T>
  static int WriteValues(lua_State* L);

  static int _flush(lua_State* L);
  static int _getCursor(lua_State* L);
  static int _getLength(lua_State* L);
  static int _read(lua_State* L);
  static int _readFormat(lua_State* L);
  static int _seek(lua_State* L);
  static int _write(lua_State* L);
  static int _writeFormat(lua_State* L);
  static int _writeStream(lua_State* L);

  USStream* mStream = nullptr;
};

#endif
