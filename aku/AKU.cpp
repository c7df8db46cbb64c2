#include "AKU.h"

#include "RIRAGlobals.h"
#include "RIRALogMessages.h"
#include "RIRALuaRuntime.h"
#include "RIRASystem.h"
#include "USFileUtil.h"
#include "zl_assert.h"
#include "zl_tlsf.h"
#include "zl_util.h"

#include <cstdlib>
#include <map>

struct AKUContext {
  AKUEnterFullscreenFunc mEnterFullscreen;
  AKUErrorTracebackFunc mErrorTraceback;
  AKUExitFullscreenFunc mExitFullscreen;
  AKUOpenWindowFunc mOpenWindow;
  AKUSimStepFunc mSimStep;
  AKUShowCursorFunc mShowCursor;
  AKUSpareFunc mSpare;
  RIRAGlobals* mGlobals;
  void* mUserData;
};

namespace {

bool sSystemNeedsInit = true;
std::map<int, AKUContext*>* sContexts = nullptr;
int sLastContextID = 0;
int sContextID = 0;
AKUContext* sContext = nullptr;

void FinalizeAtExit() {
  FinalizeContexts();
}

void EmptyEnterFullscreen(bool) {}
void EmptyExitFullscreen() {}
void EmptyOpenWindow(const char*, int, int) {}
void EmptySimStep(double) {}
void EmptyShowCursor(bool) {}
void EmptySpare() {}

void DeleteGlobalsOf(AKUContext* context) {
  if (context->mGlobals) RIRAGlobalsMgr::Delete(context->mGlobals);
}

}  // namespace

void AKUInitSystem() {
  if (!sSystemNeedsInit) return;
  SystemInit();
  sContexts = new std::map<int, AKUContext*>();
  std::atexit(FinalizeAtExit);
  sSystemNeedsInit = false;
}

int CreateContext() {
  AKUInitSystem();
  sContext = static_cast<AKUContext*>(zl_calloc(1, sizeof(AKUContext)));
  sContextID = ++sLastContextID;
  (*sContexts)[sContextID] = sContext;
  sContext->mUserData = nullptr;
  sContext->mGlobals = RIRAGlobalsMgr::Create();
  InitGlobals(sContext->mGlobals);
  sContext->mErrorTraceback = AKUDefaultErrorTraceback;
  return sContextID;
}

int AKUGetContext() {
  return sContextID;
}

void AKUSetContext(int id) {
  if (id == sContextID) return;
  sContextID = id;
  sContext = nullptr;
  if (sContexts) {
    auto found = sContexts->find(id);
    if (found != sContexts->end()) sContext = found->second;
  }
  RIRAGlobalsMgr::Set(sContext ? sContext->mGlobals : nullptr);
}

void AKUDeleteContext(int id) {
  AKUSetContext(id);
  if (!sContext) return;
  DeleteGlobalsOf(sContext);
  zl_free(sContext);
  sContexts->erase(id);
  sContext = nullptr;
  AKUSetContext(0);
}

void FinalizeContexts() {
  if (sContexts) {
    for (auto& entry : *sContexts) {
      DeleteGlobalsOf(entry.second);
      zl_free(entry.second);
    }
    delete sContexts;
    sContexts = nullptr;
  }
  if (!sSystemNeedsInit) {
    SystemFinalize();
    sSystemNeedsInit = true;
  }
}

void* AKUGetUserData() {
  return sContext ? sContext->mUserData : nullptr;
}

void AKUSetUserData(void* userData) {
  if (sContext) sContext->mUserData = userData;
}

#define AKU_CALLBACK(Name, Type, Field, Default)        \
  Type AKUGet##Name##Callback() {                       \
    return sContext ? sContext->Field : Default;        \
  }                                                     \
  void AKUSet##Name##Callback(Type func) {              \
    if (sContext) sContext->Field = func;               \
  }

AKU_CALLBACK(EnterFullscreen, AKUEnterFullscreenFunc, mEnterFullscreen, EmptyEnterFullscreen)
AKU_CALLBACK(ErrorTraceback, AKUErrorTracebackFunc, mErrorTraceback, AKUDefaultErrorTraceback)
AKU_CALLBACK(ExitFullscreen, AKUExitFullscreenFunc, mExitFullscreen, EmptyExitFullscreen)
AKU_CALLBACK(OpenWindow, AKUOpenWindowFunc, mOpenWindow, EmptyOpenWindow)
AKU_CALLBACK(SimStep, AKUSimStepFunc, mSimStep, EmptySimStep)
AKU_CALLBACK(ShowCursor, AKUShowCursorFunc, mShowCursor, EmptyShowCursor)
AKU_CALLBACK(Spare, AKUSpareFunc, mSpare, EmptySpare)

void AKUDefaultErrorTraceback(const char* message, lua_State* state, int level) {
  zl_printf("%s\n", message);
  RIRALuaState(state).PrintStackTrace(nullptr, level);
}

lua_State* AKUGetLuaState() {
  return RIRAGlobals::Get<RIRALuaRuntime>()->GetMainState();
}

void AKURunScript(const char* path) {
  if (!USFileUtil::CheckFileExists(path, true)) {
    RIRALogPrintf("Couldn't find script: %s", path);
    return;
  }
  RIRAScopedLuaState state(AKUGetLuaState());
  int status = luaL_loadfile(state, path);
  if (!state.ReportError(nullptr, status)) state.DebugCall(0, 0);
}

void AKURunString(const char* text) {
  RIRAScopedLuaState state(AKUGetLuaState());
  int status = luaL_loadstring(state, text);
  if (!state.ReportError(nullptr, status)) state.DebugCall(0, 0);
}

void AKURunData(const void* data, int size) {
  if (size == 0) return;
  RIRAScopedLuaState state(AKUGetLuaState());
  state.RunString(static_cast<const char*>(data), static_cast<size_t>(size), 0, 0);
}

void AKUCreateMemPool(int bytes) {
  ZL_ASSERT(!zl_tlsf_get_pool());
  zl_tlsf_set_pool(zl_tlsf_create_pool(static_cast<size_t>(bytes)));
}

void AKUDestroyMemPool() {
  ZL_TLSF_POOL* pool = zl_tlsf_get_pool();
  zl_tlsf_set_pool(nullptr);
  zl_tlsf_destroy_pool(pool);
}
