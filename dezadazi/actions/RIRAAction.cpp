/*
 * Drives the tree of running actions. Attach moves an action between parents; it fires OnStart
 * when the action joins the tree fresh and OnStop when it leaves. Update steps an action and then
 * its children in list order, and detaches the action once it is done. The manager's passes and
 * each action's mPass make an action that joins mid-update wait for a later pass, where it gets a
 * zero first step.
 */
#include "RIRAAction.h"

#include "RIRAActionMgr.h"
#include "RIRALogMessages.h"
#include "USDeviceTime.h"

bool RIRAAction::sTypePaused[TOTAL_ACTIONTYPES] = {false, false};

RIRAAction::RIRAAction() : mLink(this) {
  RTTI_BEGIN(RIRAAction)
    RTTI_EXTEND(RIRABlocker)
    RTTI_EXTEND(RIRAInstanceEventSource)
  RTTI_END
}

RIRAAction::~RIRAAction() {
  BusyScope busy(*this);
  ClearChildren();
}

// An unblocked action is treated like a fresh one. GetNextPass adds a pass, so during pass 3 the
// action gets mPass 4 and the manager runs through pass 4, where it takes a zero step.
void RIRAAction::OnUnblock() {
  if (RIRAActionMgr* mgr = RIRAGlobals::GetPtr<RIRAActionMgr>()) {
    mNew = true;
    mPass = mgr->GetNextPass();
  }
}

void RIRAAction::OnStart() {}

void RIRAAction::OnStop() {
  RIRALuaRuntime* runtime = RIRALuaRuntime::GetIfOpen();
  if (!runtime) return;
  RIRAScopedLuaState state = runtime->State();
  if (PushListenerAndSelf(EVENT_STOP, state)) state.DebugCall(1, 0);
}

void RIRAAction::OnUpdate(float) {}

const char* RIRAAction::GetActionName() const {
  return TypeName();
}

// A childless plain action is done, so Update detaches it; the root has no parent, so its
// Attach(nullptr) returns at once and the root stays.
bool RIRAAction::IsDone() {
  return mChildren.mCount == 0;
}

bool RIRAAction::IsPaused() const {
  return mIsPaused || (mActionType < TOTAL_ACTIONTYPES && sTypePaused[mActionType]);
}

bool RIRAAction::IsCurrent() const {
  RIRAActionMgr* mgr = RIRAGlobals::GetPtr<RIRAActionMgr>();
  return mgr && mgr->GetCurrentAction() == this;
}

bool RIRAAction::IsTypePaused(uint32_t type) {
  ZL_ASSERT_MSG(type < TOTAL_ACTIONTYPES, "actionType < TOTAL_ACTIONTYPES");
  return sTypePaused[type];
}

// Types beyond the table are never paused.
void RIRAAction::SetTypePaused(uint32_t type, bool paused) {
  if (type < TOTAL_ACTIONTYPES) sTypePaused[type] = paused;
}

bool RIRAAction::Contains(const RIRAAction* action) const {
  // Walks up from the given action, so a null action gives false and Attach(nullptr) is never
  // refused.
  for (; action; action = action->mParent) {
    if (action == this) return true;
  }
  return false;
}

// The action is held while it moves. A parent walking its children keeps a
// hold on the child it visits next; leaving that parent moves the hold on.
// A parent inside the action's own subtree would close the tree into a loop
// that no update ever leaves, so it is refused.
void RIRAAction::Attach(RIRAAction* parent) {
  RIRAAction* oldParent = mParent;
  if (parent == oldParent || Contains(parent)) return;
  Retain();
  if (parent) parent->LuaRetain(this);
  if (oldParent) {
    Detach();
    if (parent) {
      // A move keeps mNew and mPass and fires neither OnStop nor OnStart.
      parent->mChildren.PushBack(mLink);
      mParent = parent;
    } else {
      OnStop();
    }
  } else if (parent) {
    parent->mChildren.PushBack(mLink);
    mParent = parent;
    mNew = true;
    RIRAActionMgr* mgr = RIRAGlobals::GetPtr<RIRAActionMgr>();
    mPass = mgr ? mgr->GetNextPass() : 0;
    if (!mIsPaused) OnStart();
  }
  Release();
}

void RIRAAction::Detach() {
  RIRAAction* parent = mParent;
  // UpdateChildren holds the child its cursor points at; if that child is this action, the cursor
  // and its hold pass to the next sibling and this action's hold is released.
  if (parent->mChildIt == &mLink) {
    parent->mChildIt = mLink.mNext;
    if (parent->mChildIt) ActionOf(parent->mChildIt)->Retain();
    Release();
  }
  parent->mChildren.Remove(mLink);
  // An action out of the tree neither waits nor is waited on; its waiters are let go without
  // OnUnblock.
  UnblockSelf();
  UnblockAll();
  mParent = nullptr;
  parent->LuaRelease(this);
}

void RIRAAction::Start() {
  // Pausing is cleared only after attaching, so a paused action joins without OnStart.
  Attach(RIRAActionMgr::Get()->AffirmRoot());
  mIsPaused = false;
}

void RIRAAction::Stop() {
  if (mParent) Attach(nullptr);
  mIsPaused = false;
}

// The children's stop listeners run while the list is walked.
void RIRAAction::ClearChildren() {
  BusyScope busy(*this);
  while (mChildren.mHead) ActionOf(mChildren.mHead)->Attach(nullptr);
}

void RIRAAction::Update(float step, uint32_t pass, bool checkPass) {
  // An action whose pass lies ahead is skipped along with its whole subtree.
  if (IsPaused() || IsBlocked() || (checkPass && pass < mPass)) return;
  RIRAActionMgr* mgr = RIRAActionMgr::Get();
  const bool profiling = mgr->IsProfilingEnabled();
  const double start = profiling ? USDeviceTime::GetTimeInSeconds() : 0.0;
  // Throttles compound down the tree: a step of 0.016 under a parent at 0.5 becomes 0.008, and
  // 0.004 for a child also at 0.5.
  step *= mThrottle;
  StepOwnBehaviour(*mgr, step, pass, checkPass);
  if (profiling) ReportSlowUpdate(start, step);
  // Once the action has been stepped, mPass 0 means no later pass holds it back; with passes
  // checked, OnUpdate from then on runs only in pass 0.
  mPass = 0;
  mNew = false;
  UpdateChildren(step, pass, checkPass);
  if (IsDone()) Attach(nullptr);
}

// A new action's first update is a zero step, for its whole subtree, and is
// not held back by the pass it was given.
void RIRAAction::StepOwnBehaviour(RIRAActionMgr& mgr, float& step, uint32_t pass, bool& checkPass) {
  // Step and checkPass are passed by reference, so the zero step and the lifted check reach the
  // children.
  if (mNew) {
    step = 0.0f;
    checkPass = false;
  } else if (checkPass && pass != mPass) {
    return;
  }
  // Set before OnUpdate so that bindings asking for the current action find this one.
  mgr.SetCurrentAction(this);
  OnUpdate(step);
}

void RIRAAction::ReportSlowUpdate(double start, float step) {
  const double elapsed = USDeviceTime::GetTimeInSeconds() - start;
  // Only updates of 5 ms or more are logged; the throttled step and the elapsed time are reported
  // in milliseconds.
  if (elapsed < 0.005) return;
  RIRALogMessageById(nullptr, RIRAAction_Profile_PSFF, static_cast<void*>(this), TypeName(), GetActionName(),
                     step * 1000.0, elapsed * 1000.0);
}

// Children attached during the walk are appended and reached by it; those
// that leave are stepped over, since leaving moves the cursor past them.
void RIRAAction::UpdateChildren(float step, uint32_t pass, bool checkPass) {
  mChildIt = mChildren.mHead;
  if (mChildIt) ActionOf(mChildIt)->Retain();
  while (mChildIt) {
    RIRAAction* child = ActionOf(mChildIt);
    mChildIt = mChildIt->mNext;
    if (mChildIt) ActionOf(mChildIt)->Retain();
    if (child->mParent) child->Update(step, pass, checkPass);
    // This balances the hold taken when the child became the cursor; that hold kept the child
    // alive through its own Update, even if that update detached it.
    child->Release();
  }
}

void RIRAAction::RegisterLuaClass(RIRALuaState& state) {
  RIRAInstanceEventSource::RegisterLuaClass(state);
  state.SetConstants({
    {"EVENT_STOP", EVENT_STOP},
    {"ACTIONTYPE_DEFAULT", ACTIONTYPE_DEFAULT},
    {"ACTIONTYPE_GAMEPLAY", ACTIONTYPE_GAMEPLAY},
  });
}

void RIRAAction::RegisterLuaFuncs(RIRALuaState& state) {
  RIRAInstanceEventSource::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"addChild", _addChild},
    {"attach", _attach},
    {"clear", _clear},
    {"detach", _detach},
    {"isActive", _isActive},
    {"isBusy", _isBusy},
    {"isDone", _isDone},
    {"pause", _pause},
    {"setType", _setType},
    {"start", _start},
    {"stop", _stop},
    {"throttle", _throttle},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

RIRAAction* CheckSelf(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRAAction>(1, true);
}

// An optional action argument: nil stands for none; anything else must be an action.
bool GetOptionalAction(RIRALuaState& state, int index, RIRAAction*& action) {
  action = nullptr;
  // A missing or nil argument means no action and still succeeds; any other value that is not an
  // action fails, and the binding returns nothing.
  if (lua_isnoneornil(state, index)) return true;
  action = state.GetLuaObject<RIRAAction>(index, true);
  return action != nullptr;
}

}  // namespace

int RIRAAction::_addChild(lua_State* L) {
  RIRALuaState state(L);
  RIRAAction* self = CheckSelf(state, "UU");
  RIRAAction* child = self ? state.GetLuaObject<RIRAAction>(2, true) : nullptr;
  if (!child) return 0;
  child->Attach(self);
  state.PushValue(1);
  return 1;
}

int RIRAAction::_attach(lua_State* L) {
  RIRALuaState state(L);
  RIRAAction* self = CheckSelf(state, "U");
  RIRAAction* parent;
  if (!self || !GetOptionalAction(state, 2, parent)) return 0;
  self->Attach(parent);
  state.PushValue(1);
  return 1;
}

int RIRAAction::_clear(lua_State* L) {
  RIRALuaState state(L);
  RIRAAction* self = CheckSelf(state, "U");
  if (!self) return 0;
  self->ClearChildren();
  state.PushValue(1);
  return 1;
}

int RIRAAction::_detach(lua_State* L) {
  RIRALuaState state(L);
  RIRAAction* self = CheckSelf(state, "U");
  if (!self) return 0;
  self->Attach(nullptr);
  state.PushValue(1);
  return 1;
}

int RIRAAction::_isActive(lua_State* L) {
  RIRALuaState state(L);
  RIRAAction* self = CheckSelf(state, "U");
  if (!self) return 0;
  state.Push(self->IsActive());
  return 1;
}

int RIRAAction::_isBusy(lua_State* L) {
  RIRALuaState state(L);
  RIRAAction* self = CheckSelf(state, "U");
  if (!self) return 0;
  state.Push(self->IsBusy());
  return 1;
}

int RIRAAction::_isDone(lua_State* L) {
  RIRALuaState state(L);
  RIRAAction* self = CheckSelf(state, "U");
  if (!self) return 0;
  state.Push(self->IsDone());
  return 1;
}

int RIRAAction::_pause(lua_State* L) {
  RIRALuaState state(L);
  RIRAAction* self = CheckSelf(state, "U");
  if (!self) return 0;
  // Called with no flag, pause pauses; it returns nothing and calls neither OnStart nor OnStop.
  self->SetPaused(state.GetValue<bool>(2, true));
  return 0;
}

int RIRAAction::_setType(lua_State* L) {
  RIRALuaState state(L);
  RIRAAction* self = CheckSelf(state, "UN");
  if (!self) return 0;
  // The type is not checked; a type beyond the table is never paused by type.
  self->SetActionType(state.GetValue<uint8_t>(2, ACTIONTYPE_DEFAULT));
  return 0;
}

// A paused action that is started stays quiet until it is attached: it gets no OnStart.
int RIRAAction::_start(lua_State* L) {
  RIRALuaState state(L);
  RIRAAction* self = CheckSelf(state, "U");
  RIRAAction* parent;
  if (!self || !GetOptionalAction(state, 2, parent)) return 0;
  // With no parent given, the action goes under the manager's root, which is created if needed.
  self->Attach(parent ? parent : RIRAActionMgr::Get()->AffirmRoot());
  self->SetPaused(false);
  state.PushValue(1);
  return 1;
}

int RIRAAction::_stop(lua_State* L) {
  RIRALuaState state(L);
  RIRAAction* self = CheckSelf(state, "U");
  if (!self) return 0;
  self->Stop();
  state.PushValue(1);
  return 1;
}

int RIRAAction::_throttle(lua_State* L) {
  RIRALuaState state(L);
  RIRAAction* self = CheckSelf(state, "U");
  if (!self) return 0;
  // Without a factor the throttle returns to 1; a factor of 0 gives this action and its subtree
  // zero steps but still calls their OnUpdate.
  self->SetThrottle(state.GetValue<float>(2, 1.0f));
  state.PushValue(1);
  return 1;
}
