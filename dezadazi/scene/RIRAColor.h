#ifndef RIRACOLOR_H
#define RIRACOLOR_H

#include "RIRANode.h"
#include "USColorVec.h"

// A node holding an RGBA colour and the final colour that drawing reads: the
// own colour times a colour inherited through a link, plus one added
// through a link. COLOR_TRAIT delivers a const USColorVec* to the final colour.
class RIRAColor : public virtual RIRANode, public USColorVec {
  RIRA_LUA_FACTORY(RIRAColor)

 public:
  enum : uint32_t {
    ATTR_R_COL,
    ATTR_G_COL,
    ATTR_B_COL,
    ATTR_A_COL,
    ADD_COLOR,
    INHERIT_COLOR,
    COLOR_TRAIT,
    TOTAL_ATTRS,
  };

  static uint32_t AttrID(uint32_t index) { return RIRAAttrClass<RIRAColor>::Pack(index); }

  RIRAColor();

  const USColorVec& GetFinalColor() const { return mFinalColor; }

  bool ApplyAttrOp(uint32_t attrID, RIRAAttrOp& op, uint32_t opCode) override;
  void OnDepNodeUpdate() override;

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  float* Channel(uint32_t index);
  const USColorVec* PullColor(uint32_t index);
  static int MoveOrSeek(lua_State* L, bool seek);

  static int _getColor(lua_State* L);
  static int _moveColor(lua_State* L);
  static int _seekColor(lua_State* L);
  static int _setColor(lua_State* L);
  static int _setParent(lua_State* L);

  USColorVec mFinalColor = {1.0f, 1.0f, 1.0f, 1.0f};
};

#endif
