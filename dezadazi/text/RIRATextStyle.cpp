/*
 * Holds a text style's font, size, scale and packed colour, and exposes them to Lua. The font is
 * held through a shared pointer set against this style. The Lua setters for font and size schedule
 * a node update so that dependent boxes rebuild; colour and scale change silently.
 */
#include "RIRATextStyle.h"

#include "RIRAFont.h"
#include "USColor.h"

RIRATextStyle::RIRATextStyle() {
  RTTI_BEGIN(RIRATextStyle)
    RTTI_EXTEND(RIRANode)
  RTTI_END
}

RIRATextStyle::~RIRATextStyle() {
  // Releasing the font through the same Set call as SetFont drops the hold that is tied to this
  // style.
  mFont.Set(*this, nullptr);
}

void RIRATextStyle::SetFont(RIRAFont* font) {
  mFont.Set(*this, font);
}

void RIRATextStyle::SetSize(float size) {
  mSize = size;
}

void RIRATextStyle::CopyFrom(const RIRATextStyle& other) {
  SetFont(other.GetFont());
  SetSize(other.mSize);
  mColor = other.mColor;
}

void RIRATextStyle::RequestGlyph(uint32_t code) {
  // Glyphs are requested at the style's size; the scale is applied only at layout.
  if (RIRAFont* font = GetFont()) font->AffirmGlyph(mSize, code);
}

void RIRATextStyle::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"getColor", _getColor},
    {"getFont", _getFont},
    {"getScale", _getScale},
    {"getSize", _getSize},
    {"setColor", _setColor},
    {"setFont", _setFont},
    {"setScale", _setScale},
    {"setSize", _setSize},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

// The packed colour is unpacked lowest byte first, each byte divided by 255: 0xFF8000FF pushes
// 1.0, 0.0, about 0.502 and 1.0.
int RIRATextStyle::_getColor(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  RIRATextStyle* self = state.GetLuaObject<RIRATextStyle>(1, true);
  if (!self) return 0;
  for (uint32_t shift = 0; shift < 32; shift += 8) {
    state.Push(static_cast<float>((self->mColor >> shift) & 0xFF) / 255.0f);
  }
  return 4;
}

int RIRATextStyle::_getFont(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  RIRATextStyle* self = state.GetLuaObject<RIRATextStyle>(1, true);
  // Without a font nothing is returned, which Lua reads as nil.
  if (!self || !self->GetFont()) return 0;
  state.Push(self->GetFont());
  return 1;
}

int RIRATextStyle::_getScale(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  RIRATextStyle* self = state.GetLuaObject<RIRATextStyle>(1, true);
  if (!self) return 0;
  state.Push(self->mScale);
  return 1;
}

int RIRATextStyle::_getSize(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  RIRATextStyle* self = state.GetLuaObject<RIRATextStyle>(1, true);
  if (!self) return 0;
  state.Push(self->mSize);
  return 1;
}

int RIRATextStyle::_setColor(lua_State* L) {
  RIRALuaState state(L);
  // Alpha may be left out and defaults to 1. No update is scheduled.
  if (!state.CheckParams(1, "UNNN")) return 0;
  if (RIRATextStyle* self = state.GetLuaObject<RIRATextStyle>(1, true)) {
    self->mColor = USColor::PackFloatRGBA(state.GetValue<float>(2, 0.0f), state.GetValue<float>(3, 0.0f),
                                          state.GetValue<float>(4, 0.0f), state.GetValue<float>(5, 1.0f));
  }
  return 0;
}

int RIRATextStyle::_setFont(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  if (RIRATextStyle* self = state.GetLuaObject<RIRATextStyle>(1, true)) {
    self->SetFont(state.GetLuaObject<RIRAFont>(2, true));
    self->ScheduleUpdate();
  }
  return 0;
}

int RIRATextStyle::_setScale(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  if (RIRATextStyle* self = state.GetLuaObject<RIRATextStyle>(1, true)) {
    // A missing value resets the scale to 1.
    self->mScale = state.GetValue<float>(2, 1.0f);
  }
  return 0;
}

int RIRATextStyle::_setSize(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "UN")) return 0;
  if (RIRATextStyle* self = state.GetLuaObject<RIRATextStyle>(1, true)) {
    // The optional third argument is a resolution measured against 72: size 12 at 144 becomes 24.
    // When it is left out, the size stays as given.
    self->SetSize(state.GetValue<float>(2, 0.0f) * state.GetValue<float>(3, 72.0f) / 72.0f);
    self->ScheduleUpdate();
  }
  return 0;
}
