#ifndef RIRAEASETYPE_H
#define RIRAEASETYPE_H

#include "RIRALuaClass.h"

// Publishes the ease modes to scripts as constants of its class table.
class RIRAEaseType : public RIRAGlobalClass<RIRAEaseType, RIRALuaObject> {
  RIRA_LUA_SINGLETON(RIRAEaseType)

 public:
  RIRAEaseType();

  void RegisterLuaClass(RIRALuaState& state) override;
};

#endif
