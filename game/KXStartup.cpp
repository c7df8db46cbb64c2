/*
 * Runs the game's start-up. It mounts pack files when the command line asks for them, makes sure
 * two game singletons exist, registers every game Lua class, sets an environment string and
 * installs the file redirect.
 */
#include "KXStartup.h"

#include "KXAnimController.h"
#include "KXAnimData.h"
#include "KXBezierCurveDeck.h"
#include "KXConeDeck.h"
#include "KXCreditsProp.h"
#include "KXDynamicMesh.h"
#include "KXFileRedirect.h"
#include "KXLightEnvironment.h"
#include "KXLightProbe.h"
#include "KXLuaTag.h"
#include "KXNavMesh.h"
#include "KXPackFiles.h"
#include "KXReflectionLayer.h"
#include "KXRigData.h"
#include "KXShadowBlob.h"
#include "KXStructuredDocument.h"
#include "KXSyncTimer.h"
#include "KXVyl.h"
#include "RIRAEnvironment.h"

#include <cstring>

namespace {

// The game's Lua classes, in the order every context registers them.
const auto kGameClasses = {
  Register<KXAnimController>,
  Register<KXAnimData>,
  Register<KXBezierCurveDeck>,
  Register<KXConeDeck>,
  Register<KXCreditsProp>,
  Register<KXVyl>,
  Register<KXDynamicMesh>,
  Register<KXLightEnvironment>,
  Register<KXLightProbe>,
  Register<KXLuaTag>,
  Register<KXNavMesh>,
  Register<KXReflectionLayer>,
  Register<KXRigData>,
  Register<KXShadowBlob>,
  Register<KXStructuredDocument>,
  Register<KXSyncAnim>,
  Register<KXSyncTimer>,
};

}  // namespace

void KXStartup(int count, const char** arguments) {
  // Argument 0 is skipped, and only the first "-p" counts; packfileStatus is set only when
  // mounting succeeds.
  for (int i = 1; i < count; ++i) {
    if (std::strcmp(arguments[i], "-p") == 0) {
      if (MountPackFiles()) RIRAEnvironment::Get()->SetValue("packfileStatus", true);
      break;
    }
  }
  KXVyl::Affirm();
  KXLightEnvironment::Affirm();
  // This runs after the two Affirm calls, so both singletons exist before any class is registered.
  for (auto registerClass : kGameClasses) registerClass();
  RIRAEnvironment::Get()->SetString("dropbox_AppName", "QuillmoorDev");
  InstallFileRedirect();
}
