#ifndef RIRATEXTSTYLE_H
#define RIRATEXTSTYLE_H

#include "RIRALuaClass.h"
#include "RIRALuaSharedPtr.h"
#include "RIRANode.h"

#include <cstdint>

class RIRAFont;

// What a text box copies of a style into each of its style entries.
struct RIRAStyleValues {
  RIRAFont* mFont = nullptr;
  float mSize = 0.0f;
  float mScale = 1.0f;
  uint32_t mColor = 0xFFFFFFFF;
};

// A font, a size, a scale and a colour that text boxes draw characters in.
// Boxes link the style as a dependency, so a node update reaches them. Scripts see
// only the style's own methods.
class RIRATextStyle : public virtual RIRANode {
  RIRA_LUA_FACTORY(RIRATextStyle)

 public:
  RIRATextStyle();
  ~RIRATextStyle() override;

  void SetFont(RIRAFont* font);
  void SetSize(float size);
  void SetScale(float scale) { mScale = scale; }
  void SetColor(uint32_t color) { mColor = color; }
  // Font, size and colour; the scale stays.
  void CopyFrom(const RIRATextStyle& other);
  // Nothing for a style without a font: its characters get no glyphs.
  void RequestGlyph(uint32_t code);

  RIRAFont* GetFont() const { return mFont.Get(); }
  float GetSize() const { return mSize; }
  float GetScale() const { return mScale; }
  uint32_t GetColor() const { return mColor; }
  RIRAStyleValues GetValues() const { return {mFont.Get(), mSize, mScale, mColor}; }

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _getColor(lua_State* L);
  static int _getFont(lua_State* L);
  static int _getScale(lua_State* L);
  static int _getSize(lua_State* L);
  static int _setColor(lua_State* L);
  static int _setFont(lua_State* L);
  static int _setScale(lua_State* L);
  static int _setSize(lua_State* L);

  RIRALuaSharedPtr<RIRAFont> mFont;
  float mSize = 0.0f;
  float mScale = 1.0f;
  uint32_t mColor = 0xFFFFFFFF;
};

#endif
