/*
 * Holds the register count that each plugin reports to Lua through getSize. Also holds a plugin
 * whose init and render steps are host function pointers, installed together with its size by
 * Init.
 */
#include "RIRAParticlePlugin.h"

RIRAParticlePlugin::RIRAParticlePlugin() {
  RTTI_BEGIN(RIRAParticlePlugin)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

void RIRAParticlePlugin::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"getSize", _getSize},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRAParticlePlugin::_getSize(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  RIRAParticlePlugin* self = state.GetLuaObject<RIRAParticlePlugin>(1, true);
  if (!self) return 0;
  state.Push(self->mSize);
  return 1;
}

RIRAParticleCallbackPlugin::RIRAParticleCallbackPlugin() {
  RTTI_BEGIN(RIRAParticleCallbackPlugin)
    RTTI_EXTEND(RIRAParticlePlugin)
  RTTI_END
}

// Calling Init again replaces both callbacks and the size; a null callback turns that step off.
void RIRAParticleCallbackPlugin::Init(RIRAParticleInitFunc initFunc, RIRAParticleRenderFunc renderFunc, uint32_t size) {
  mInitFunc = initFunc;
  mRenderFunc = renderFunc;
  mSize = size;
}

// With no init callback, the registers stay as they were.
void RIRAParticleCallbackPlugin::OnInit(float* particle, float* user) {
  if (mInitFunc) mInitFunc(particle, user);
}

bool RIRAParticleCallbackPlugin::OnRender(float* particle, float* user, RIRAParticleSprite& sprite, float t0, float t1,
                                          float term) {
  if (!mRenderFunc) return false;
  mRenderFunc(particle, user, &sprite, t0, t1, term);
  return true;
}
