#ifndef RIRALUAREF_H
#define RIRALUAREF_H

#include "RIRALuaState.h"
#include "USUnclearedLeanArray.h"

#include <cstdint>

// One Lua table of the runtime that engine objects keep Lua values in, under
// integer ids handed out by its own allocator.
class RIRALuaRefTable {
 public:
  static constexpr uint32_t REFID_CHUNK_SIZE = 1024;
  static constexpr uint32_t MAX_REF_ID = 4294967295u;

  RIRALuaRefTable() = default;
  RIRALuaRefTable(const RIRALuaRefTable&) = delete;
  RIRALuaRefTable& operator=(const RIRALuaRefTable&) = delete;
  ~RIRALuaRefTable() { Clear(); }

  void InitStrong(lua_State* state) { Init(state, false); }
  void InitWeak(lua_State* state) { Init(state, true); }
  void Clear();
  // Drops the table without touching Lua: for a state that is being closed.
  void Forget();

  int Ref(const RIRALuaState& state, int index);
  void Unref(const RIRALuaState& state, int id);
  void PushRefID(const RIRALuaState& state, int id) const;
  bool IsInitialised() const { return mTableID != LUA_NOREF; }

 private:
  void Init(lua_State* state, bool weak);
  void MakeChunk();

  lua_State* mState = nullptr;
  int32_t mTableID = LUA_NOREF;
  USUnclearedLeanArray<uint32_t> mFreeIDs;
  uint32_t mFreeCount = 0;
};

// A reference from engine code to a Lua value, strong or weak.
class RIRALuaRef {
 public:
  RIRALuaRef() = default;
  RIRALuaRef(RIRALuaRef&& other) noexcept { Take(other); }
  RIRALuaRef& operator=(RIRALuaRef&& other) noexcept {
    if (this != &other) Take(other);
    return *this;
  }
  RIRALuaRef(const RIRALuaRef&) = delete;
  RIRALuaRef& operator=(const RIRALuaRef&) = delete;
  ~RIRALuaRef() { Clear(); }

  void SetRef(const RIRALuaState& state, int index, bool weak);
  void SetStrongRef(const RIRALuaState& state, int index) { SetRef(state, index, false); }
  void SetWeakRef(const RIRALuaState& state, int index) { SetRef(state, index, true); }
  void Clear();
  bool PushRef(const RIRALuaState& state);
  RIRAScopedLuaState PushRefOnRuntime();
  void MakeWeak();
  void MakeStrong();
  void Take(RIRALuaRef& other);
  void Alias(const RIRALuaRef& other);

  bool IsNil() const { return mRef == LUA_NOREF; }
  int32_t GetRef() const { return mRef; }
  bool IsWeak() const { return mWeak != 0; }

 private:
  void Move(bool toWeak);

  int32_t mRef = LUA_NOREF;
  uint8_t mOwns = 0;
  uint8_t mWeak = 0;
};

// An id in one object's per-instance table.
struct RIRALuaLocalRef {
  int32_t mRef = LUA_NOREF;
  bool IsSet() const { return mRef != LUA_NOREF; }
};

#endif
