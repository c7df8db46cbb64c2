/*
 * Sets up and tears down the process-wide libraries and fills each new globals context. The core
 * singletons come first, then the Lua runtime's state and libraries, then the default log
 * messages. The engine's Lua classes are registered last, into that state.
 */
#include "RIRASystem.h"

#include "RIRAFoo.h"
#include "RIRAGlobals.h"
#include "RIRALogMessages.h"
#include "RIRALogMgr.h"
#include "RIRALuaRuntime.h"
#include "USFloat.h"
#include "zl_util.h"

#include <cstdlib>
#include <ctime>
#include <curl/curl.h>
#include <initializer_list>

namespace {

template <typename T>
void Affirm() {
  T::Affirm();
}

template <typename T>
void Register() {
  T::LuaClass::Get()->Register();
}

// The core singletons, in the order every context makes them.
const auto kCoreSingletons = {
  Affirm<RIRALuaRuntime>,
  Affirm<RIRALogMgr>,
};

// The engine's Lua classes, in the order every context registers them.
const auto kEngineClasses = {
  Register<RIRAFoo>,
  Register<RIRAFooMgr>,
  Register<RIRALogMgr>,
};

}  // namespace

void SystemInit() {
  // Both generators are seeded from the same clock second.
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  USFloat::SeedRand(static_cast<uint32_t>(std::time(nullptr)));
  zl_init();
  curl_global_init(CURL_GLOBAL_ALL);
}

void SystemFinalize() {
  RIRAGlobalsMgr::Finalize();
  curl_global_cleanup();
  zl_cleanup();
}

void InitGlobals(RIRAGlobals* globals) {
  RIRAGlobalsMgr::Set(globals);
  // The runtime must be affirmed here, since it is fetched and opened right after.
  for (auto affirm : kCoreSingletons) affirm();
  RIRALuaRuntime* runtime = RIRALuaRuntime::Get();
  runtime->OpenLuaState();
  runtime->LoadRuntimeLibs("rira");
  RIRALogMessages::RegisterDefaultLogMessages();
  for (auto registerClass : kEngineClasses) registerClass();
}
