#ifndef RIRASCRIPTNODE_H
#define RIRASCRIPTNODE_H

#include "RIRANode.h"
#include "USLeanArray.h"

// Lets a script take part in the dependency graph: a script-sized array of
// float attributes, addressed by plain index, and a Lua callback run on
// every update of the node.
class RIRAScriptNode : public virtual RIRANode {
  RIRA_LUA_FACTORY(RIRAScriptNode)

 public:
  RIRAScriptNode();

  void ReserveAttrs(uint32_t count);
  uint32_t GetAttrCount() const { return mAttributes.Size(); }

  bool ApplyAttrOp(uint32_t attrID, RIRAAttrOp& op, uint32_t opCode) override;
  void OnDepNodeUpdate() override;

  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  static int _reserveAttrs(lua_State* L);
  static int _setCallback(lua_State* L);

  RIRALuaLocalRef mCallback;
  USLeanArray<float> mAttributes;
};

#endif
