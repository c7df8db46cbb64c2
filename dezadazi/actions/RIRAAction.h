/*
 * Declares the action node: its Lua-visible interface, the per-type pause table, and the fields
 * that tie an action to its parent, its children and the manager's passes. An action is active
 * while it has a parent. The Lua bindings are static and take their action from the first stack
 * slot.
 */
#ifndef RIRAACTION_H
#define RIRAACTION_H

#include "RIRABlocker.h"
#include "RIRAEventSource.h"
#include "RIRALuaClass.h"
#include "USLeanList.h"

#include <cstdint>

class RIRAActionMgr;

// A node of the action tree: everything that runs over time. Each step the
// tree is updated depth first from its root; an action whose work is done
// leaves the tree by itself.
class RIRAAction : public virtual RIRABlocker, public virtual RIRAInstanceEventSource {
  RIRA_LUA_FACTORY(RIRAAction)

 public:
  // Listener id that OnStop fires.
  enum : uint32_t { EVENT_STOP = 0 };
  // TOTAL_ACTIONTYPES is a count, not a type: it sizes the pause table.
  enum : uint32_t { ACTIONTYPE_DEFAULT, ACTIONTYPE_GAMEPLAY, TOTAL_ACTIONTYPES };

  RIRAAction();
  ~RIRAAction() override;

  void OnUnblock() override;
  virtual void OnStart();
  virtual void OnStop();
  virtual void OnUpdate(float step);
  virtual const char* GetActionName() const;
  virtual bool IsDone();

  void Attach(RIRAAction* parent);
  void Start();
  void Stop();
  void ClearChildren();
  void Update(float step, uint32_t pass, bool checkPass);

  // The root has no parent, so it is never active or busy.
  bool IsActive() const { return mParent != nullptr; }
  // True for this action and every action in its subtree.
  bool Contains(const RIRAAction* action) const;
  bool IsBusy() { return IsActive() && !IsDone(); }
  bool IsPaused() const;
  bool IsCurrent() const;
  bool IsNew() const { return mNew; }
  RIRAAction* GetParent() const { return mParent; }
  uint8_t GetActionType() const { return mActionType; }
  void SetActionType(uint8_t type) { mActionType = type; }
  float GetThrottle() const { return mThrottle; }
  void SetThrottle(float throttle) { mThrottle = throttle; }
  // Only the flag changes: no OnStart or OnStop follows.
  void SetPaused(bool paused) { mIsPaused = paused; }

  static bool IsTypePaused(uint32_t type);
  static void SetTypePaused(uint32_t type, bool paused);

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  // Used on links of mChildren, each of which is some action's mLink carrying that action.
  static RIRAAction* ActionOf(USLeanLink* link) { return static_cast<RIRAAction*>(link->mData); }
  void Detach();
  void StepOwnBehaviour(RIRAActionMgr& mgr, float& step, uint32_t pass, bool& checkPass);
  void UpdateChildren(float step, uint32_t pass, bool checkPass);
  void ReportSlowUpdate(double start, float step);

  static int _addChild(lua_State* L);
  static int _attach(lua_State* L);
  static int _clear(lua_State* L);
  static int _detach(lua_State* L);
  static int _isActive(lua_State* L);
  static int _isBusy(lua_State* L);
  static int _isDone(lua_State* L);
  static int _pause(lua_State* L);
  static int _setType(lua_State* L);
  static int _start(lua_State* L);
  static int _stop(lua_State* L);
  static int _throttle(lua_State* L);

  static bool sTypePaused[TOTAL_ACTIONTYPES];

  // Starts true, so the first update after attaching takes a zero step.
  bool mNew = true;
  // Pass in which a new or unblocked action may first run; 0 once it has been stepped.
  uint32_t mPass = 0;
  RIRAAction* mParent = nullptr;
  USLeanList mChildren;
  USLeanLink mLink;
  // Cursor of a walk over the children, pointing at the child to visit next; Detach moves it on.
  USLeanLink* mChildIt = nullptr;
  uint8_t mActionType = ACTIONTYPE_DEFAULT;
  // Multiplies every step given to this action and, through it, to its subtree.
  float mThrottle = 1.0f;
  bool mIsPaused = false;
};

#endif
