#include "RIRASystem.h"

#include "RIRAGlobals.h"
#include "RIRALuaRuntime.h"
#include "zl_util.h"

#include <cstdlib>
#include <ctime>
#include <curl/curl.h>

void SystemInit() {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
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
  RIRALuaRuntime* runtime = RIRAGlobals::AffirmGlobal<RIRALuaRuntime>();
  runtime->OpenLuaState();
  runtime->LoadRuntimeLibs("rira");
}
