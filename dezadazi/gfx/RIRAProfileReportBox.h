#ifndef RIRAPROFILEREPORTBOX_H
#define RIRAPROFILEREPORTBOX_H

#include "RIRAProp.h"
#include "USRect.h"

#include <cstdint>
#include <string>

class RIRAFont;

// An on-screen diagnostic row in screen pixels from the top-left corner,
// whatever camera the layer uses. The base draws the overlay's set-up only.
class RIRAReportBoxBase : public virtual RIRAProp {
 public:
  RIRAReportBoxBase();

  uint32_t GetPropBounds(USBox& bounds) override;
  void Draw(int32_t subPrimID) override;

  void SetFont(RIRAFont* font) { mFont.Set(font); }
  RIRAFont* GetFont() const { return mFont.Get(); }
  float GetFontSize() const { return mFontSize; }

  void RegisterLuaFuncs(RIRALuaState& state) override;

 protected:
  // Between the overlay's set-up and the restoring of what it changed.
  virtual void DrawOverlay(RIRAFont& font, float fontSize);

  uint32_t mRowColor;
  uint32_t mTextColor;
  uint32_t mUserMemory = 0;
  float mLineHeight = 0.0f;

 private:
  USMatrix4x4 GetOverlayProjection() const;

  static int _disableProfiling(lua_State* L);
  static int _enableProfiling(lua_State* L);
  static int _getBackgroundColor(lua_State* L);
  static int _getFont(lua_State* L);
  static int _getFontSize(lua_State* L);
  static int _getOrientation(lua_State* L);
  static int _getRect(lua_State* L);
  static int _getRowColor(lua_State* L);
  static int _getTextColor(lua_State* L);
  static int _setBackgroundColor(lua_State* L);
  static int _setFont(lua_State* L);
  static int _setFontSize(lua_State* L);
  static int _setOrientation(lua_State* L);
  static int _setRect(lua_State* L);
  static int _setRowColor(lua_State* L);
  static int _setTextColor(lua_State* L);
  static int _setUserMemory(lua_State* L);

  USRect mRect{};
  // Not held: the script keeps the font; a font that is gone reads as none.
  RIRAWeakPtr<RIRAFont> mFont;
  float mFontSize = 0.0f;
  uint32_t mBackgroundColor;
  uint8_t mOrientation = 0;
};

// The overlay with one line of memory figures.
class RIRAProfileReportBox : public RIRAReportBoxBase {
  RIRA_LUA_FACTORY(RIRAProfileReportBox)

 public:
  RIRAProfileReportBox();

  static std::string FormatMemoryLine(uint32_t luaBytes, uint32_t userBytes, uint32_t usedMB, uint32_t availableMB);

  void RegisterLuaFuncs(RIRALuaState& state) override;

 protected:
  void DrawOverlay(RIRAFont& font, float fontSize) override;

 private:
  static int _toggleTimingCapture(lua_State* L);
};

// The same overlay, with nothing drawn on it.
class RIRAGpuProfileReportBox : public RIRAReportBoxBase {
  RIRA_LUA_FACTORY(RIRAGpuProfileReportBox)

 public:
  RIRAGpuProfileReportBox();
};

#endif
