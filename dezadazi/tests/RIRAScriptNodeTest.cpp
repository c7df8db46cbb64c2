#include "MotionTest.h"

namespace {

class ScriptNodeTest : public MotionTest {};

TEST_F(ScriptNodeTest, AttributesAreAPlainArray) {
  Run("n = RIRAScriptNode.new() n:reserveAttrs(3) n:setAttr(2, 5)");
  EXPECT_EQ(Eval("n:getAttr(2)"), "5");
  EXPECT_EQ(Eval("select('#', n:getAttr(3))"), "0");
  // Links store ids with access bits; they name the same element.
  EXPECT_EQ(Eval("n:getAttr(2 + 0x40000000)"), "5");
  Run("n:reserveAttrs(0)");
  EXPECT_EQ(Eval("select('#', n:getAttr(0))"), "0");
}

// The callback runs in the node's update, after the linked values arrived.
TEST_F(ScriptNodeTest, CallbackSeesLinkedValuesInTheSameStep) {
  Run(R"(
    source = RIRAScriptNode.new()
    source:reserveAttrs(1)
    n = RIRAScriptNode.new()
    n:reserveAttrs(1)
    n:setAttrLink(0, source, 0)
    seen = {}
    n:setCallback(function(self) seen[#seen + 1] = self:getAttr(0) end)
    source:setAttr(0, 4)
  )");
  Step(1.0 / 60.0);
  Run("source:setAttr(0, 9)");
  Step(1.0 / 60.0);
  EXPECT_EQ(Eval("table.concat(seen, ' ')"), "4 9");
}

TEST_F(ScriptNodeTest, NodeWithoutCallbackUpdatesSilently) {
  Run("n = RIRAScriptNode.new() n:reserveAttrs(1) n:setAttr(0, 1) n:forceUpdate()");
  Step(1.0 / 60.0);
  EXPECT_EQ(Eval("n:getAttr(0)"), "1");
}

}  // namespace
