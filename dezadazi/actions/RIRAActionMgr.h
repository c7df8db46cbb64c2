#ifndef RIRAACTIONMGR_H
#define RIRAACTIONMGR_H

#include "RIRAAction.h"
#include "RIRALuaClass.h"
#include "RIRALuaSharedPtr.h"

#include <cstdint>

// Owns the root of the action tree and runs it once per simulation step, in
// as many passes as it takes for actions attached during the step to run.
class RIRAActionMgr : public RIRAGlobalClass<RIRAActionMgr, RIRALuaObject> {
  RIRA_LUA_SINGLETON(RIRAActionMgr)

 public:
  static constexpr uint32_t NO_PASS = 0xFFFFFFFF;

  RIRAActionMgr();
  ~RIRAActionMgr() override;

  RIRAAction* AffirmRoot();
  RIRAAction* GetRoot() const { return mRoot.Get(); }
  void SetRoot(RIRAAction* root);
  uint32_t GetNextPass();
  void Update(float step);

  RIRAAction* GetCurrentAction() const { return mCurrentAction; }
  void SetCurrentAction(RIRAAction* action) { mCurrentAction = action; }
  bool IsProfilingEnabled() const { return mProfilingEnabled; }
  void SetProfilingEnabled(bool enabled) { mProfilingEnabled = enabled; }
  bool IsThreadInfoEnabled() const { return mThreadInfoEnabled; }
  void SetThreadInfoEnabled(bool enabled) { mThreadInfoEnabled = enabled; }

  void RegisterLuaClass(RIRALuaState& state) override;

 private:
  static int _getRoot(lua_State* L);
  static int _pauseByType(lua_State* L);
  static int _setProfilingEnabled(lua_State* L);
  static int _setRoot(lua_State* L);
  static int _setThreadInfoEnabled(lua_State* L);

  uint32_t mCurrentPass = NO_PASS;
  uint32_t mPassCount = 0;
  bool mProfilingEnabled = false;
  bool mThreadInfoEnabled = false;
  RIRALuaSharedPtr<RIRAAction> mRoot;
  RIRAAction* mCurrentAction = nullptr;
};

#endif
