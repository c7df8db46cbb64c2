#include "RIRADataIOAction.h"

#include "RIRADataBuffer.h"
#include "RIRASim.h"
#include "USDataIOTask.h"

RIRADataIOAction::RIRADataIOAction() {
  RTTI_BEGIN(RIRADataIOAction)
    RTTI_EXTEND(RIRAAction)
  RTTI_END
}

RIRADataIOAction::~RIRADataIOAction() {
  mBuffer.Set(*this, nullptr);
}

void RIRADataIOAction::Init(const char* fileName, RIRADataBuffer& buffer) {
  if (mState != STATE_IDLE) return;
  mFileName = fileName;
  mBuffer.Set(*this, &buffer);
}

void RIRADataIOAction::StartLoad() {
  mState = STATE_LOAD;
  Start();
}

void RIRADataIOAction::StartSave() {
  mState = STATE_SAVE;
  Start();
}

void RIRADataIOAction::OnUpdate(float) {
  switch (mState) {
    case STATE_LOAD:
    case STATE_SAVE: StartTask(); break;
    case STATE_DONE: Stop(); break;
    default: break;
  }
}

bool RIRADataIOAction::IsDone() {
  return mState == STATE_DONE;
}

// The task knows the buffer and this action only by plain pointers, so both
// are held, the action's Lua side included, until the task has published.
void RIRADataIOAction::StartTask() {
  RIRADataBuffer* buffer = mBuffer.Get();
  if (!buffer) return;
  Retain();
  MakeStrongUserdata();
  auto* task = new USDataIOTask();
  task->SetThread(&RIRASim::Get()->GetIOThread());
  task->SetDelegate(this, &RIRADataIOAction::OnTaskFinished);
  bool load = mState == STATE_LOAD;
  mState = STATE_BUSY;
  if (load) {
    task->LoadData(mFileName.c_str(), *buffer);
  } else {
    task->SaveData(mFileName.c_str(), *buffer);
  }
}

// The action is done before the callback runs, so that a callback that
// fails does not keep it from ending.
void RIRADataIOAction::OnTaskFinished(USDataIOTask* task) {
  mState = STATE_DONE;
  if (RIRALuaRuntime* runtime = RIRALuaRuntime::GetIfOpen()) {
    RIRAScopedLuaState state = runtime->State();
    PushLocal(state, mCallback);
    if (state.IsType(-1, LUA_TFUNCTION)) {
      state.Push(static_cast<RIRALuaObject*>(mBuffer.Get()));
      state.Push(task->Succeeded());
      state.DebugCall(2, 0);
    }
  }
  Release();
}

void RIRADataIOAction::RegisterLuaFuncs(RIRALuaState& state) {
  RIRAAction::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"setCallback", _setCallback},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

// Checked whatever the type-check switch says: anything but a function
// would be called later, far from the mistake.
int RIRADataIOAction::_setCallback(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckLuaParams(1, "UF", true)) return 0;
  RIRADataIOAction* self = state.GetLuaObject<RIRADataIOAction>(1, true);
  if (self) self->SetLocal(state, 2, self->mCallback);
  return 0;
}
