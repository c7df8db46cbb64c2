#ifndef RIRACOROUTINE_H
#define RIRACOROUTINE_H

#include "RIRAAction.h"
#include "USString.h"

#include <cstdint>
#include <functional>

// Runs a Lua function in its own Lua thread as an action: the thread is
// resumed once per step, and each yield returns the step length.
class RIRACoroutine : public virtual RIRAAction {
  RIRA_LUA_FACTORY(RIRACoroutine)

 public:
  // Told of every new Lua thread; the index is where the thread sits on the state's stack.
  using ThreadHook = void (*)(lua_State* state, int index, const char* name);

  RIRACoroutine();

  void OnStop() override;
  void OnUpdate(float step) override;
  const char* GetActionName() const override;
  bool IsDone() override;

  static void SetThreadHook(ThreadHook hook) { sThreadHook = hook; }

  // Calls use with the thread a coroutine update is resuming now (null when
  // none), which cannot end while use runs; for a thread other than the main
  // one, which must not touch the thread's stack.
  static void WithResumingThread(const std::function<void(lua_State*)>& use);

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  void Run(RIRALuaState& state);
  int Resume(lua_State* thread, float step);
  static int ResumeTracked(lua_State* thread, int argCount);
  void ReportError(lua_State* thread);
  void ForgetThread();
  void DescribeFunction(RIRALuaState& state, int index);

  static int _blockOnAction(lua_State* L);
  static int _currentThread(lua_State* L);
  static int _getLuaCoroutine(lua_State* L);
  static int _run(lua_State* L);
  static int _setName(lua_State* L);

  static ThreadHook sThreadHook;

  // The engine's own hold on the thread, for as long as it can run: the
  // script's reference lives in the per-instance table, which goes with the
  // userdata even while the engine still runs the coroutine.
  RIRALuaRef mThreadHold;
  RIRALuaLocalRef mThreadRef;
  RIRALuaLocalRef mErrorRef;
  lua_State* mThreadState = nullptr;
  int32_t mArgCount = 0;
  USString mName;
  bool mFirstResume = true;
};

#endif
