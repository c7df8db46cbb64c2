#ifndef RIRAEVENTSOURCE_H
#define RIRAEVENTSOURCE_H

#include "RIRALuaObject.h"
#include "RIRALuaRef.h"

#include <cstdint>

// A Lua-bound object that scripts give listener functions, one per event id.
class RIRAEventSource : public virtual RIRALuaObject {
 public:
  RIRAEventSource();

  virtual void AffirmListenerTable(RIRALuaState& state) = 0;
  virtual bool PushListenerTable(RIRALuaState& state) = 0;

  bool PushListener(uint32_t eventID, RIRALuaState& state);
  bool PushListenerAndSelf(uint32_t eventID, RIRALuaState& state);
  void SetListener(lua_State* L, int index);
};

// An event source whose listener table belongs to one instance.
class RIRAInstanceEventSource : public virtual RIRAEventSource {
 public:
  RIRAInstanceEventSource();

  void AffirmListenerTable(RIRALuaState& state) override;
  bool PushListenerTable(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _setListener(lua_State* L);

  RIRALuaLocalRef mListenerTable;
};

// An event source whose listener table belongs to a singleton.
class RIRAGlobalEventSource : public virtual RIRAEventSource {
 public:
  RIRAGlobalEventSource();
  ~RIRAGlobalEventSource() override;

  // The class function setListener of a singleton, called with "." (id, listener)
  // or with ":" (class table, id, listener); nothing without a singleton.
  static int SetClassListener(lua_State* L, RIRAGlobalEventSource* source);

  void AffirmListenerTable(RIRALuaState& state) override;
  bool PushListenerTable(RIRALuaState& state) override;

 private:
  RIRALuaRef mListenerTable;
};

#endif
