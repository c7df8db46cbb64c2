#ifndef RIRALUARUNTIME_H
#define RIRALUARUNTIME_H

#include "RIRALuaState.h"
#include "RIRAObject.h"

#include <cstdint>

// Owns the main Lua state, its counting allocator and the traceback function
// that every protected call uses as its error handler.
class RIRALuaRuntime : public RIRAObject {
 public:
  RIRALuaRuntime();
  ~RIRALuaRuntime() override;
  const char* TypeName() const override { return "RIRALuaRuntime"; }

  RIRAScopedLuaState OpenLuaState();
  void LoadRuntimeLibs(const char* moduleName);
  RIRAScopedLuaState State() { return RIRAScopedLuaState(mMainState); }
  const RIRALuaState& GetMainState() const { return mMainState; }

  // Pushes the traceback handler; false (nothing pushed) until the runtime libs are loaded.
  bool PushTraceback(const RIRALuaState& state) const;
  void SetCustomTraceback(const RIRALuaState& state, int index);
  bool PushCustomTraceback(const RIRALuaState& state) const;

  uint32_t GetTotalBytes() const { return mTotalBytes; }
  uint32_t GetObjectCount() const { return mObjectCount; }
  void ForceFullCollect();
  void SetAllocLogEnabled(bool enabled) { mAllocLogEnabled = enabled; }

 private:
  static void* LuaAlloc(void* user, void* block, size_t oldSize, size_t newSize);
  static int LuaPanic(lua_State* L);
  void CloseLuaState();

  RIRALuaState mMainState;
  int mTracebackRef = LUA_NOREF;
  int mCustomTracebackRef = LUA_NOREF;
  uint32_t mTotalBytes = 0;
  uint32_t mObjectCount = 0;
  bool mAllocLogEnabled = false;
};

#endif
