#ifndef RIRADATAIOACTION_H
#define RIRADATAIOACTION_H

#include "RIRAAction.h"
#include "RIRALuaSharedPtr.h"
#include "USString.h"

class RIRADataBuffer;
class USDataIOTask;

// Loads or saves a data buffer on the IO thread and then calls the script
// back with the buffer and whether the file work succeeded.
class RIRADataIOAction : public virtual RIRAAction {
  RIRA_LUA_FACTORY(RIRADataIOAction)

 public:
  enum : uint32_t { STATE_IDLE, STATE_LOAD, STATE_SAVE, STATE_BUSY, STATE_DONE };

  RIRADataIOAction();
  ~RIRADataIOAction() override;

  void Init(const char* fileName, RIRADataBuffer& buffer);
  void StartLoad();
  void StartSave();

  void OnUpdate(float step) override;
  bool IsDone() override;

  uint32_t GetState() const { return mState; }

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  void StartTask();
  void OnTaskFinished(USDataIOTask* task);

  static int _setCallback(lua_State* L);

  USString mFileName;
  RIRALuaSharedPtr<RIRADataBuffer> mBuffer;
  RIRALuaLocalRef mCallback;
  uint32_t mState = STATE_IDLE;
};

#endif
