#ifndef RIRALUARUNTIME_H
#define RIRALUARUNTIME_H

#include "RIRAGlobals.h"
#include "RIRALuaRef.h"
#include "RIRALuaState.h"
#include "RIRAObject.h"
#include "USString.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class RIRALuaObject;

// Owns the main Lua state, its counting allocator, the traceback function of
// every protected call, the argument type-check switch, the strong and weak reference tables and the count of
// live Lua-bound objects with its histogram and leak tracking.
class RIRALuaRuntime : public RIRAGlobalClass<RIRALuaRuntime, RIRAObject> {
 public:
  RIRALuaRuntime();
  ~RIRALuaRuntime() override;

  // The current context's runtime while its Lua state is open, else null.
  static RIRALuaRuntime* GetIfOpen() {
    RIRALuaRuntime* runtime = RIRAGlobals::GetPtr<RIRALuaRuntime>();
    return runtime && runtime->mMainState.IsValid() ? runtime : nullptr;
  }

  RIRAScopedLuaState OpenLuaState();
  void LoadRuntimeLibs(const char* moduleName);
  RIRAScopedLuaState State() { return RIRAScopedLuaState(mMainState); }
  const RIRALuaState& GetMainState() const { return mMainState; }

  RIRALuaRefTable& GetWeakRefTable() { return mWeakRefTable; }
  RIRALuaRefTable& GetStrongRefTable() { return mStrongRefTable; }
  RIRALuaRef& GetTraceback() { return mTraceback; }
  RIRALuaRef& GetCustomTraceback() { return mCustomTraceback; }

  // Whether Lua methods check their arguments (RIRALogMgr.setTypeCheckLuaParams).
  bool IsTypeCheckLuaParams() const { return mTypeCheckLuaParams; }
  void SetTypeCheckLuaParams(bool check) { mTypeCheckLuaParams = check; }

  // Where every script error ends: the host's error-traceback callback, or
  // PrintErrorTraceback while the host has set none.
  static void ReportErrorTraceback(const char* message, lua_State* L, int level);
  // The same for an error its caller has printed: the host hears of it, but
  // PrintErrorTraceback does not print it again.
  static void ReportPrintedError(const char* message, lua_State* L, int level);
  // The message and the stack trace from the level, on the standard output.
  static void PrintErrorTraceback(const char* message, lua_State* L, int level);
  // Hands an error's message to the script's custom traceback, when one is set.
  void CallCustomTraceback(lua_State* L, const char* message);

  uint32_t GetTotalBytes() const { return mTotalBytes; }
  uint32_t GetObjectCount() const { return mObjectCount; }
  void ForceFullCollect();
  // Runs the collector for about this long, across cycles if need be; 0 does nothing.
  void GcStepForDuration(uint32_t microseconds);
  void SetAllocLogEnabled(bool enabled) { mAllocLogEnabled = enabled; }

  void RegisterLiveObject(RIRALuaObject* object);
  void DeregisterLiveObject(RIRALuaObject* object);
  void SetObjectStackTrace(RIRALuaObject* object);
  void ClearObjectStackTrace(RIRALuaObject* object);
  void ResetLeakTracking() { mLeakTraces.clear(); }
  void SetHistogramEnabled(bool enabled);
  void SetLeakTrackingEnabled(bool enabled) { mLeakTrackingEnabled = enabled; }

  void BuildHistogram(std::map<std::string, uint32_t>& histogram) const;
  void ReportHistogram(ZLFILE* file) const;
  void PushHistogram(RIRALuaState& state) const;
  void ReportLeaks(ZLFILE* file, bool printLuaRefs);

 private:
  static void* LuaAlloc(void* user, void* block, size_t oldSize, size_t newSize);
  static int LuaPanic(lua_State* L);
  void RunCollector(lua_CFunction collect);
  void CloseLuaState();
  void FindAndPrintLuaRefs(int visited, const std::string& path, ZLFILE* file,
                           const std::vector<RIRALuaObject*>& objects);

  bool mHistogramEnabled = false;
  std::set<RIRALuaObject*> mLiveObjects;
  bool mLeakTrackingEnabled = false;
  std::map<RIRALuaObject*, USString> mLeakTraces;
  RIRALuaRefTable mWeakRefTable;
  RIRALuaRefTable mStrongRefTable;
  RIRALuaRef mTraceback;
  RIRALuaRef mCustomTraceback;
  bool mInCustomTraceback = false;
  RIRALuaState mMainState;
  uint32_t mTotalBytes = 0;
  uint32_t mObjectCount = 0;
  bool mAllocLogEnabled = false;
  bool mTypeCheckLuaParams = true;
};

// Shares this much collector time among the steps that Lua takes on its own
// until the budget is set again; 0 lets the collector step as stock Lua does.
void SetGcFrameBudget(uint32_t microseconds);

#endif
