/*
 * Draws diagnostic overlay props measured in screen pixels. Draw reads the blend factors and saves
 * the device's vertex and UV transforms. It then installs a pixel projection built from the buffer
 * size and the orientation, and calls DrawOverlay once a glyph set for the font size is found.
 * Leaving the inner scope restores the transforms through SavedTransforms, and the blend factors
 * are restored after that. The memory box fills one row and writes one line of figures. The Lua
 * bindings get and set the colours, font, size, orientation, rect and a user memory number.
 */
#include "RIRAProfileReportBox.h"

#include "RIRADraw.h"
#include "RIRAFont.h"
#include "RIRAGLCalls.h"
#include "RIRAGfxDevice.h"
#include "RIRALuaRuntime.h"
#include "RIRAProfiler.h"
#include "RIRARenderState.h"
#include "USColor.h"
#include "zl_system.h"

#include <algorithm>
#include <cstdio>

namespace {

// Width in pixels of the filled row behind the text.
constexpr float kRowWidth = 600.0f;
// Pixels added to the glyph set's height to get the row height.
constexpr float kLinePadding = 4.0f;
// Close to pi / 2 radians.
constexpr float kQuarterTurn = 1.57f;
// Holds the formatted memory line; snprintf cuts anything longer.
constexpr size_t kLineSize = 132;

// What the overlay changes of the device, put back afterwards so that props
// drawn after the box keep their camera.
struct SavedTransforms {
  // Captures every vertex transform, the vertex matrix span, the UV matrix and the UV mode when
  // constructed.
  explicit SavedTransforms(RIRAGfxDevice& device) : mDevice(device) {
    for (uint32_t i = 0; i < RIRAGfxDevice::TOTAL_VTX_TRANSFORMS; ++i) mVertex[i] = device.GetVertexTransform(i);
    device.GetVertexMtxSpan(mSpanFirst, mSpanEnd);
    mUV = device.GetUVTransform();
    device.GetUVTransformMode(mUVInput, mUVOutput);
  }
  ~SavedTransforms() {
    // Flushes first, while the overlay transforms are still set, and only then puts the saved ones
    // back.
    mDevice.FlushBuffer();
    for (uint32_t i = 0; i < RIRAGfxDevice::TOTAL_VTX_TRANSFORMS; ++i) mDevice.SetVertexTransform(i, mVertex[i]);
    mDevice.SetVertexMtxSpan(mSpanFirst, mSpanEnd);
    mDevice.SetUVMtx(mUV);
    mDevice.SetUVTransformMode(mUVInput, mUVOutput);
  }
  SavedTransforms(const SavedTransforms&) = delete;
  SavedTransforms& operator=(const SavedTransforms&) = delete;

  RIRAGfxDevice& mDevice;
  USMatrix4x4 mVertex[RIRAGfxDevice::TOTAL_VTX_TRANSFORMS];
  uint32_t mSpanFirst = 0;
  uint32_t mSpanEnd = 0;
  USMatrix4x4 mUV;
  uint32_t mUVInput = 0;
  uint32_t mUVOutput = 0;
};

void PushColor(RIRALuaState& state, uint32_t color) {
  // Pushes the four bytes from the lowest up as values in 0..1, so 0x80 becomes 128 / 255, about
  // 0.502.
  for (uint32_t shift = 0; shift < 32; shift += 8) state.Push(static_cast<float>((color >> shift) & 0xFF) / 255.0f);
}

RIRAReportBoxBase* Self(RIRALuaState& state, const char* signature) {
  // A failed parameter check gives null, and the bindings then return no results.
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRAReportBoxBase>(1, true);
}

}  // namespace

RIRAReportBoxBase::RIRAReportBoxBase()
    : mRowColor(USColor::PackFloatRGBA(0.2f, 0.2f, 0.2f, 0.5f)),
      mTextColor(USColor::PackFloatRGBA(1.0f, 1.0f, 1.0f, 1.0f)),
      mBackgroundColor(USColor::PackFloatRGBA(0.0f, 0.0f, 0.0f, 0.25f)) {
  RTTI_BEGIN(RIRAReportBoxBase)
    RTTI_EXTEND(RIRAProp)
  RTTI_END
  SetQueryMask(1);
  // The default blend is source alpha over the destination.
  SetBlendMode(RIRABlendMode(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
}

uint32_t RIRAReportBoxBase::GetPropBounds(USBox& bounds) {
  bounds.Init(mRect.mXMin, mRect.mYMax, mRect.mXMax, mRect.mYMin, 0.0f, 0.0f);
  bounds.Bless();
  return BOUNDS_OK;
}

// Pixel (0, 0) at the top-left corner of the buffer, y down.
USMatrix4x4 RIRAReportBoxBase::GetOverlayProjection() const {
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  // Clamped to 1 so that a zero-sized buffer does not cause a division by zero.
  float width = static_cast<float>(std::max(device->GetWidth(), 1u));
  float height = static_cast<float>(std::max(device->GetHeight(), 1u));
  USMatrix4x4 projection;
  // For an 800 x 600 buffer, pixel (800, 600) scales to (2, -2) and the shift moves it to (1, -1),
  // the bottom-right corner.
  projection.Ortho(2.0f / width, -2.0f / height, 0.0f, 1.0f);
  USMatrix4x4 shift;
  shift.Translate(-1.0f, 1.0f, 0.0f);
  projection.Append(shift);
  // Orientation 1 turns one way and 2 the other; any other value leaves the overlay unrotated.
  if (mOrientation == 1 || mOrientation == 2) {
    USMatrix4x4 turn;
    turn.RotateZ(mOrientation == 1 ? kQuarterTurn : -kQuarterTurn);
    projection.Append(turn);
  }
  return projection;
}

void RIRAReportBoxBase::Draw(int32_t) {
  RIRAFont* font = mFont.Get();
  if (!font) return;
  RIRAGfxDevice& device = *RIRAGfxDevice::Get();
  int32_t blendSource = GL_ONE;
  int32_t blendDest = GL_ZERO;
  // Read up front because the blend mode is changed inside the scope and restored after it.
  RIRARenderState::GetIntegerv(GL_BLEND_SRC, &blendSource);
  RIRARenderState::GetIntegerv(GL_BLEND_DST, &blendDest);
  {
    // Restores the transforms when the scope closes, which happens before the blend factors are
    // reset below.
    SavedTransforms saved(device);
    device.SetVertexMtxSpan(RIRAGfxDevice::VTX_VIEW_TRANSFORM, RIRAGfxDevice::TOTAL_VTX_TRANSFORMS);
    // The text starts at the world transform's image of (0, 0): whatever the prop before left there.
    device.ResetVertexTransform(RIRAGfxDevice::VTX_WORLD_TRANSFORM);
    device.ResetVertexTransform(RIRAGfxDevice::VTX_VIEW_TRANSFORM);
    device.SetVertexTransform(RIRAGfxDevice::VTX_PROJ_TRANSFORM, GetOverlayProjection());
    RIRADraw::Bind();
    // The row is see-through: the box's own blend mode, which no deck state loads for it.
    device.SetBlendMode(GetBlendMode());
    // A size of 0 or less takes the font's default and is written back, so getFontSize then
    // returns that default.
    if (mFontSize <= 0.0f) mFontSize = font->GetDefaultSize();
    // A font with no glyphs of any size has no line to show.
    if (RIRAGlyphSet* set = font->GetGlyphSet(mFontSize)) {
      // DrawOverlay uses this as the height of its row.
      mLineHeight = set->mHeight + kLinePadding;
      DrawOverlay(*font, mFontSize);
    }
  }
  // The factors read at the start go back only after the saved transforms have been restored.
  device.SetBlendModeFactors(static_cast<uint32_t>(blendSource), static_cast<uint32_t>(blendDest));
}

// The base overlay draws nothing of its own.
void RIRAReportBoxBase::DrawOverlay(RIRAFont&, float) {}

void RIRAReportBoxBase::RegisterLuaFuncs(RIRALuaState& state) {
  RIRAProp::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"disableProfiling", _disableProfiling},
    {"enableProfiling", _enableProfiling},
    {"getBackgroundColor", _getBackgroundColor},
    {"getFont", _getFont},
    {"getFontSize", _getFontSize},
    {"getOrientation", _getOrientation},
    {"getRect", _getRect},
    {"getRowColor", _getRowColor},
    {"getTextColor", _getTextColor},
    {"setBackgroundColor", _setBackgroundColor},
    {"setFont", _setFont},
    {"setFontSize", _setFontSize},
    {"setOrientation", _setOrientation},
    {"setRect", _setRect},
    {"setRowColor", _setRowColor},
    {"setTextColor", _setTextColor},
    {"setUserMemory", _setUserMemory},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRAReportBoxBase::_disableProfiling(lua_State* L) {
  RIRALuaState state(L);
  // Checks the self argument and does nothing more.
  Self(state, "U");
  return 0;
}

int RIRAReportBoxBase::_enableProfiling(lua_State* L) {
  RIRALuaState state(L);
  Self(state, "U");
  return 0;
}

int RIRAReportBoxBase::_getBackgroundColor(lua_State* L) {
  RIRALuaState state(L);
  RIRAReportBoxBase* self = Self(state, "U");
  if (!self) return 0;
  PushColor(state, self->mBackgroundColor);
  // Returns the four channels in the order PushColor pushes them.
  return 4;
}

int RIRAReportBoxBase::_getFont(lua_State* L) {
  RIRALuaState state(L);
  RIRAReportBoxBase* self = Self(state, "U");
  // Returns nothing when no font is set or the font is gone.
  if (!self || !self->GetFont()) return 0;
  state.Push(self->GetFont());
  return 1;
}

int RIRAReportBoxBase::_getFontSize(lua_State* L) {
  RIRALuaState state(L);
  RIRAReportBoxBase* self = Self(state, "U");
  if (!self) return 0;
  state.Push(self->mFontSize);
  return 1;
}

int RIRAReportBoxBase::_getOrientation(lua_State* L) {
  RIRALuaState state(L);
  RIRAReportBoxBase* self = Self(state, "U");
  if (!self) return 0;
  state.Push(static_cast<uint32_t>(self->mOrientation));
  return 1;
}

int RIRAReportBoxBase::_getRect(lua_State* L) {
  RIRALuaState state(L);
  RIRAReportBoxBase* self = Self(state, "U");
  if (!self) return 0;
  USRect rect = self->mRect;
  // Blessed on a copy, so the stored rect stays exactly as it was set.
  rect.Bless();
  state.Push(rect.mXMin);
  state.Push(rect.mYMin);
  state.Push(rect.mXMax);
  state.Push(rect.mYMax);
  return 4;
}

int RIRAReportBoxBase::_getRowColor(lua_State* L) {
  RIRALuaState state(L);
  RIRAReportBoxBase* self = Self(state, "U");
  if (!self) return 0;
  PushColor(state, self->mRowColor);
  return 4;
}

int RIRAReportBoxBase::_getTextColor(lua_State* L) {
  RIRALuaState state(L);
  RIRAReportBoxBase* self = Self(state, "U");
  if (!self) return 0;
  PushColor(state, self->mTextColor);
  return 4;
}

int RIRAReportBoxBase::_setBackgroundColor(lua_State* L) {
  RIRALuaState state(L);
  // The signature requires self and three numbers.
  if (RIRAReportBoxBase* self = Self(state, "UNNN")) self->mBackgroundColor = state.GetColor32(2, 0, 0, 0, 1);
  return 0;
}

int RIRAReportBoxBase::_setFont(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAReportBoxBase* self = Self(state, "U")) self->SetFont(state.GetLuaObject<RIRAFont>(2, false));
  return 0;
}

int RIRAReportBoxBase::_setFontSize(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAReportBoxBase* self = Self(state, "UN")) self->mFontSize = state.GetValue<float>(2, 0.0f);
  return 0;
}

int RIRAReportBoxBase::_setOrientation(lua_State* L) {
  RIRALuaState state(L);
  // Stored as a byte, and only 1 and 2 change the projection.
  if (RIRAReportBoxBase* self = Self(state, "UN")) self->mOrientation = state.GetValue<uint8_t>(2, 0);
  return 0;
}

int RIRAReportBoxBase::_setRect(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAReportBoxBase* self = Self(state, "UNNNN")) {
    self->mRect.Init(state.GetValue<float>(2, 0.0f), state.GetValue<float>(3, 0.0f), state.GetValue<float>(4, 0.0f),
                     state.GetValue<float>(5, 0.0f));
  }
  return 0;
}

int RIRAReportBoxBase::_setRowColor(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAReportBoxBase* self = Self(state, "UNNN")) self->mRowColor = state.GetColor32(2, 0, 0, 0, 1);
  return 0;
}

int RIRAReportBoxBase::_setTextColor(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAReportBoxBase* self = Self(state, "UNNN")) self->mTextColor = state.GetColor32(2, 0, 0, 0, 1);
  return 0;
}

int RIRAReportBoxBase::_setUserMemory(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAReportBoxBase* self = Self(state, "UN")) self->mUserMemory = state.GetValue<uint32_t>(2, 0);
  return 0;
}

RIRAProfileReportBox::RIRAProfileReportBox() {
  RTTI_BEGIN(RIRAProfileReportBox)
    RTTI_EXTEND(RIRAReportBoxBase)
  RTTI_END
  RIRAProfiler::Get()->AddReportBox(this);
}

std::string RIRAProfileReportBox::FormatMemoryLine(uint32_t luaBytes, uint32_t userBytes, uint32_t usedMB,
                                                   uint32_t availableMB) {
  char line[kLineSize];
  // Bytes are shifted down by 10 to whole kilobytes, so 1536 bytes shows as 1kb.
  std::snprintf(line, sizeof(line), "Mem - lua:%ukb usr:%ukb used:%umb avail:%umb", luaBytes >> 10, userBytes >> 10,
                usedMB, availableMB);
  return line;
}

// The process's resident set and what the system could still hand out.
void RIRAProfileReportBox::DrawOverlay(RIRAFont& font, float fontSize) {
  ZLProcessMemory process = zl_process_memory();
  int64_t available = zl_available_memory();
  // A negative reading means unknown. If either reading is unknown, both megabyte figures show 0.
  bool known = process.mResident >= 0 && available >= 0;
  // Shifting by 20 gives whole megabytes, rounded down.
  uint32_t usedMB = known ? static_cast<uint32_t>(process.mResident >> 20) : 0;
  uint32_t availableMB = known ? static_cast<uint32_t>(available >> 20) : 0;
  RIRALuaRuntime* runtime = RIRALuaRuntime::GetIfOpen();
  // Shows 0 when no Lua runtime is open.
  uint32_t luaBytes = runtime ? runtime->GetTotalBytes() : 0;

  RIRAGfxDevice& device = *RIRAGfxDevice::Get();
  USColorVec row(mRowColor);
  // The row alpha is halved, so the default 0.5 draws at 0.25.
  row.mA *= 0.5f;
  device.SetPenColor(row);
  // Fills from pixel (0, 0) to (600, mLineHeight) under the overlay projection.
  RIRADraw::DrawRectFill(0.0f, 0.0f, kRowWidth, mLineHeight, true);
  device.SetPenColorPacked(mTextColor);
  std::string line = FormatMemoryLine(luaBytes, mUserMemory, usedMB, availableMB);
  RIRADraw::BeginDrawString(font, 1.0f, fontSize, 0.0f, 0.0f);
  RIRADraw::DrawString(line.c_str(), 0.0f, 0.0f, 0.0f, 0.0f);
  RIRADraw::EndDrawString();
}

void RIRAProfileReportBox::RegisterLuaFuncs(RIRALuaState& state) {
  RIRAReportBoxBase::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"toggleTimingCapture", _toggleTimingCapture},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int RIRAProfileReportBox::_toggleTimingCapture(lua_State* L) {
  RIRALuaState state(L);
  // Only checks the self argument.
  state.CheckParams(1, "U");
  return 0;
}

RIRAGpuProfileReportBox::RIRAGpuProfileReportBox() {
  RTTI_BEGIN(RIRAGpuProfileReportBox)
    RTTI_EXTEND(RIRAReportBoxBase)
  RTTI_END
}
