// The game's start-up hook: the classes it registers.
#include "ClassOrder.h"
#include "GameDataTest.h"

namespace {

using KXStartupTest = GameDataTest;

// Their type ids follow the engine's, and the context releases them first.
TEST_F(KXStartupTest, ClassesAreRegisteredInTheirOrder) {
  const std::vector<std::string> expected = {
    "KXAnimController", "KXAnimData",         "KXBezierCurveDeck",
    "KXConeDeck",       "KXCreditsProp",      "KXVyl",
    "KXDynamicMesh",    "KXLightEnvironment", "KXLightProbe",
    "KXLuaTag",         "KXNavMesh",          "KXReflectionLayer",
    "KXRigData",        "KXShadowBlob",       "KXStructuredDocument",
    "KXSyncAnim",       "KXSyncTimer",
  };
  EXPECT_EQ(ClassNamesAfterTheEngine(*mGlobals, L()), expected);
}

}  // namespace
