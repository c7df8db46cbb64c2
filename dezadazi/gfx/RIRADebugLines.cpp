/*
 * Keeps one style per kind of debug line, indexed by the header's enum. Lua can set or toggle each
 * style, and draw code uses Bind to put a shown style's colour and width on the device's pen.
 */
#include "RIRADebugLines.h"

#include "RIRAGfxDevice.h"

RIRADebugLines::RIRADebugLines() {
  RTTI_BEGIN(RIRADebugLines)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

bool RIRADebugLines::Bind(uint32_t styleID) {
  // IsVisible also refuses ids at or past TOTAL_STYLES, so the array reads below stay in range.
  if (!IsVisible(styleID)) return false;
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  device->SetPenColorPacked(mStyles[styleID].mColor);
  device->SetPenWidth(mStyles[styleID].mWidth);
  return true;
}

bool RIRADebugLines::IsVisible(uint32_t styleID) const {
  return styleID < TOTAL_STYLES && mStyles[styleID].mVisible;
}

void RIRADebugLines::SetStyle(uint32_t styleID, float width, uint32_t color) {
  if (styleID >= TOTAL_STYLES) return;
  Style& style = mStyles[styleID];
  style.mWidth = width;
  style.mColor = color;
  // Setting a style also shows it.
  style.mVisible = true;
}

void RIRADebugLines::ShowStyle(uint32_t styleID, bool show) {
  if (styleID < TOTAL_STYLES) mStyles[styleID].mVisible = show;
}

void RIRADebugLines::RegisterLuaClass(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaClass(state);
  // Exposes the style ids so that Lua can name them when it calls setStyle and showStyle.
  state.SetConstants({
    {"PARTITION_CELLS", PARTITION_CELLS},
    {"PARTITION_PADDED_CELLS", PARTITION_PADDED_CELLS},
    {"PROP_MODEL_BOUNDS", PROP_MODEL_BOUNDS},
    {"PROP_WORLD_BOUNDS", PROP_WORLD_BOUNDS},
    {"TEXT_BOX", TEXT_BOX},
    {"TEXT_BOX_BASELINES", TEXT_BOX_BASELINES},
    {"TEXT_BOX_LAYOUT", TEXT_BOX_LAYOUT},
  });
  static const luaL_Reg kFunctions[] = {
    {"setStyle", _setStyle},
    {"showStyle", _showStyle},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRADebugLines::_setStyle(lua_State* L) {
  RIRALuaState state(L);
  // A first argument that is not a number does nothing; the width defaults to 1 and the colour to
  // opaque white.
  if (!state.IsType(1, LUA_TNUMBER)) return 0;
  uint32_t styleID = state.GetValue<uint32_t>(1, 0);
  float width = state.GetValue<float>(2, 1.0f);
  Get()->SetStyle(styleID, width, state.GetColor32(3, 1.0f, 1.0f, 1.0f, 1.0f));
  return 0;
}

int RIRADebugLines::_showStyle(lua_State* L) {
  RIRALuaState state(L);
  if (!state.IsType(1, LUA_TNUMBER)) return 0;
  // The flag defaults to true, so showStyle(id) on its own shows the style.
  Get()->ShowStyle(state.GetValue<uint32_t>(1, 0), state.GetValue<bool>(2, true));
  return 0;
}
