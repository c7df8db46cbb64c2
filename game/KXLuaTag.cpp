/*
 * Each tag joins the KXVyl singleton's list when built and leaves it when destroyed, when the
 * singleton exists at that moment; scripts only set its name.
 */
#include "KXLuaTag.h"

#include "KXVyl.h"

KXLuaTag::KXLuaTag() {
  RTTI_BEGIN(KXLuaTag)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
  if (KXVyl* vyl = RIRAGlobals::GetPtr<KXVyl>()) vyl->AddLuaTag(this);
}

KXLuaTag::~KXLuaTag() {
  if (KXVyl* vyl = RIRAGlobals::GetPtr<KXVyl>()) vyl->RemoveLuaTag(this);
}

void KXLuaTag::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"setName", _setName},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int KXLuaTag::_setName(lua_State* L) {
  RIRALuaState state(L);
  // Without the tag and a string name nothing changes.
  if (!state.CheckParams(1, "US")) return 0;
  KXLuaTag* self = state.GetLuaObject<KXLuaTag>(1, true);
  if (self) self->mName = USHashedString(state.GetValue<const char*>(2, ""));
  return 0;
}
