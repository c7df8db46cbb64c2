/*
 * Implements the host-facing AKU C API on top of the engine's globals. A process-wide map holds
 * each AKUContext under an integer id. AKUSetContext installs a context's globals through
 * RIRAGlobalsMgr::Set, and AKUDeleteContext frees one context. AKUInitSystem runs once per init
 * cycle: it creates the map and registers FinalizeContexts at exit, which frees every context and
 * finalizes the system so init can run again. The remaining functions forward to subsystems
 * reached through RIRAGlobals, the graphics device and the input manager. Along the way, int
 * arguments are clamped to non-negative sizes or narrowed to 8-bit ids.
 */
#include "AKU.h"

#include "RIRAEnvironment.h"
#include "RIRAGfxDevice.h"
#include "RIRAGlobals.h"
#include "RIRAHostCallbacks.h"
#include "RIRAInputMgr.h"
#include "RIRAKeyboardSensor.h"
#include "RIRALogMessages.h"
#include "RIRALuaRuntime.h"
#include "RIRAProfiler.h"
#include "RIRARenderMgr.h"
#include "RIRASim.h"
#include "RIRASystem.h"
#include "USFileUtil.h"
#include "zl_assert.h"
#include "zl_tlsf.h"
#include "zl_util.h"

#include <cstdlib>
#include <map>

// The host's record of a context; its callbacks are kept in the engine's globals.
struct AKUContext {
  RIRAGlobals* mGlobals;
  void* mUserData;
};

namespace {

// Set false by AKUInitSystem and back to true by FinalizeContexts.
bool sSystemNeedsInit = true;
// Null before init and after finalization; every lookup below checks it.
std::map<int, AKUContext*>* sContexts = nullptr;
// Ids only increase, even across finalization, and CreateContext never hands out 0, so 0 stands
// for no context.
int sLastContextID = 0;
int sContextID = 0;
// Can be null while sContextID holds an id that is not in the map.
AKUContext* sContext = nullptr;

void FinalizeAtExit() {
  FinalizeContexts();
}

// Defaults returned by the callback getters when no host callbacks are current.
void EmptyEnterFullscreen(bool) {}
void EmptyExitFullscreen() {}
void EmptyOpenWindow(const char*, int, int) {}
void EmptySimStep(double) {}
void EmptyShowCursor(bool) {}
void EmptySpare() {}

void DeleteGlobalsOf(AKUContext* context) {
  // Globals may be null, so they are deleted only when present.
  if (context->mGlobals) RIRAGlobalsMgr::Delete(context->mGlobals);
}

}  // namespace

// A second call does nothing until FinalizeContexts resets the flag. Each new cycle registers the
// exit handler again; FinalizeContexts tolerates the repeat because it checks both the map and the
// flag.
void AKUInitSystem() {
  if (!sSystemNeedsInit) return;
  SystemInit();
  sContexts = new std::map<int, AKUContext*>();
  std::atexit(FinalizeAtExit);
  sSystemNeedsInit = false;
}

int CreateContext() {
  AKUInitSystem();
  // zl_calloc zeroes the record before its fields are filled.
  sContext = static_cast<AKUContext*>(zl_calloc(1, sizeof(AKUContext)));
  // For example, the first three contexts get ids 1, 2 and 3.
  sContextID = ++sLastContextID;
  (*sContexts)[sContextID] = sContext;
  sContext->mUserData = nullptr;
  sContext->mGlobals = CreateGlobals();
  // Each new context starts with the default traceback in its host callbacks.
  sContext->mGlobals->GetHostCallbacks().mErrorTraceback = AKUDefaultErrorTraceback;
  return sContextID;
}

int AKUGetContext() {
  return sContextID;
}

void AKUSetContext(int id) {
  // Switching to the current id changes nothing, including the installed globals.
  if (id == sContextID) return;
  sContextID = id;
  sContext = nullptr;
  if (sContexts) {
    auto found = sContexts->find(id);
    if (found != sContexts->end()) sContext = found->second;
  }
  // An unknown id, or 0, installs null globals.
  RIRAGlobalsMgr::Set(sContext ? sContext->mGlobals : nullptr);
}

void AKUDeleteContext(int id) {
  // Makes the context current first, so its globals are deleted while they are installed.
  AKUSetContext(id);
  if (!sContext) return;
  DeleteGlobalsOf(sContext);
  zl_free(sContext);
  sContexts->erase(id);
  sContext = nullptr;
  // Switches to 0, which installs null globals. When id was 0 itself, the function has already
  // returned at 803.
  AKUSetContext(0);
}

void FinalizeContexts() {
  if (sContexts) {
    // Frees every record and its globals, then the map itself.
    for (auto& entry : *sContexts) {
      DeleteGlobalsOf(entry.second);
      zl_free(entry.second);
    }
    delete sContexts;
    sContexts = nullptr;
  }
  // The system is finalized only if it was initialized, so a second run at exit is harmless.
  if (!sSystemNeedsInit) {
    SystemFinalize();
    sSystemNeedsInit = true;
  }
}

void* AKUGetUserData() {
  // Without a current context the getter returns null and the setter below does nothing.
  return sContext ? sContext->mUserData : nullptr;
}

void AKUSetUserData(void* userData) {
  if (sContext) sContext->mUserData = userData;
}

// Expands to a getter and a setter for one field of the current RIRAHostCallbacks. When none is
// current, the getter returns Default and the setter does nothing.
#define AKU_CALLBACK(Name, Type, Field, Default)                          \
  Type AKUGet##Name##Callback() {                                         \
    RIRAHostCallbacks* callbacks = RIRAHostCallbacks::Current();          \
    return callbacks ? callbacks->Field : Default;                        \
  }                                                                       \
  void AKUSet##Name##Callback(Type func) {                                \
    if (RIRAHostCallbacks* callbacks = RIRAHostCallbacks::Current()) callbacks->Field = func; \
  }

AKU_CALLBACK(EnterFullscreen, AKUEnterFullscreenFunc, mEnterFullscreen, EmptyEnterFullscreen)
AKU_CALLBACK(ErrorTraceback, AKUErrorTracebackFunc, mErrorTraceback, AKUDefaultErrorTraceback)
AKU_CALLBACK(ExitFullscreen, AKUExitFullscreenFunc, mExitFullscreen, EmptyExitFullscreen)
AKU_CALLBACK(OpenWindow, AKUOpenWindowFunc, mOpenWindow, EmptyOpenWindow)
AKU_CALLBACK(SimStep, AKUSimStepFunc, mSimStep, EmptySimStep)
AKU_CALLBACK(ShowCursor, AKUShowCursorFunc, mShowCursor, EmptyShowCursor)
AKU_CALLBACK(Spare, AKUSpareFunc, mSpare, EmptySpare)

void AKUDefaultErrorTraceback(const char* message, lua_State* state, int level) {
  RIRALuaRuntime::PrintErrorTraceback(message, state, level);
}

lua_State* AKUGetLuaState() {
  return RIRAGlobals::Get<RIRALuaRuntime>()->GetMainState();
}

AKUScriptResult AKURunScript(const char* path, bool compileErrorsToStderr) {
  // The second argument is passed through to USFileUtil::CheckFileExists unchanged.
  if (!USFileUtil::CheckFileExists(path, true)) {
    RIRALogPrintf("Couldn't find script: %s", path);
    return AKU_SCRIPT_MISSING;
  }
  RIRAScopedLuaState state(AKUGetLuaState());
  int status = luaL_loadfile(state, path);
  // Compile errors are printed to stderr only when requested. ReportError returning true means the
  // load failed, and the chunk is not run.
  if (state.ReportError(compileErrorsToStderr ? zl_stderr : nullptr, status)) return AKU_SCRIPT_UNCOMPILED;
  // AKU_SCRIPT_RAN is returned once the chunk has been called, whatever DebugCall does.
  state.DebugCall(0, 0);
  return AKU_SCRIPT_RAN;
}

void AKURunString(const char* text) {
  RIRAScopedLuaState state(AKUGetLuaState());
  int status = luaL_loadstring(state, text);
  // The chunk is called only when loading reported no error.
  if (!state.ReportError(nullptr, status)) state.DebugCall(0, 0);
}

void AKURunData(const void* data, int size) {
  // An empty buffer runs nothing.
  if (size == 0) return;
  RIRAScopedLuaState state(AKUGetLuaState());
  // The length is passed explicitly, so data need not be NUL-terminated.
  state.RunString(static_cast<const char*>(data), static_cast<size_t>(size), 0, 0);
}

void AKUUpdate() {
  // The profiler frame starts before the simulation update.
  RIRAProfiler::Get()->BeginFrame();
  RIRAGlobals::Get<RIRASim>()->SimUpdate();
}

void AKUPause(bool pause) {
  RIRASim* sim = RIRAGlobals::Get<RIRASim>();
  if (pause) {
    sim->Pause();
  } else {
    sim->Resume();
  }
}

double AKUGetSimStep() {
  return RIRAGlobals::Get<RIRASim>()->GetStep();
}

void AKUSetScreenDpi(int dpi) {
  if (RIRAEnvironment* environment = RIRAGlobals::GetPtr<RIRAEnvironment>()) environment->SetValue("screenDpi", dpi);
}

namespace {

// Clamps to a non-negative size, so -5 becomes 0 and 800 stays 800.
uint32_t Size(int value) {
  return value > 0 ? static_cast<uint32_t>(value) : 0;
}

}  // namespace

void AKUSetScreenSize(int width, int height) {
  RIRAEnvironment* environment = RIRAGlobals::GetPtr<RIRAEnvironment>();
  // Without an environment, the render size is left unchanged too.
  if (!environment) return;
  environment->SetValue("horizontalResolution", width);
  environment->SetValue("verticalResolution", height);
  // The environment receives the raw ints, while the device receives the clamped sizes.
  RIRAGfxDevice::Get()->SetRenderSize(Size(width), Size(height));
}

void AKUSetViewport(int width, int height, int x, int y) {
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  device->SetBufferSize(Size(width), Size(height));
  // The origin is passed as given, without clamping.
  device->SetBufferOrigin(x, y);
}

void AKURender() {
  RIRAGlobals::Get<RIRARenderMgr>()->Render();
}

void AKUReleaseGfxResources() {
  RIRAGfxDevice::Get()->ReleaseResources();
}

void AKUSoftReleaseGfxResources(int age) {
  RIRAGfxDevice::Get()->SoftReleaseResources(Size(age));
}

void AKUSetDeviceRotation(int value) {
  // Only the value 1 means rotated; any other value clears rotation.
  RIRAGfxDevice::Get()->SetRotated(value == 1);
}

void AKUDetectGfxContext() {
  RIRAGfxDevice::Get()->DetectGfxContext();
}

namespace {

RIRAInputMgr* InputMgr() {
  return RIRAGlobals::Get<RIRAInputMgr>();
}

uint8_t InputID(int id) {
  // Keeps the low 8 bits, so 300 becomes 44 and 256 becomes 0.
  return static_cast<uint8_t>(id);
}

// Shared by the sensor setters below, which differ only in the type constant they pass.
void SetInputSensor(int deviceID, int sensorID, const char* name, uint32_t type) {
  InputMgr()->SetSensor(InputID(deviceID), InputID(sensorID), name, type);
}

// Shared by the keyboard functions, which differ only in the key code they pass.
void EnqueueKey(int deviceID, int sensorID, uint32_t keyCode, bool down) {
  InputMgr()->EnqueueKeyboardEvent(InputID(deviceID), InputID(sensorID), keyCode, down);
}

}  // namespace

void AKUSetInputConfigurationName(const char* name) {
  InputMgr()->SetConfigurationName(name);
}

void AKUReserveInputDevices(int count) {
  InputMgr()->ReserveDevices(InputID(count));
}

void AKUSetInputDevice(int deviceID, const char* name) {
  InputMgr()->SetDevice(InputID(deviceID), name);
}

void AKUSetInputDeviceActive(int deviceID, bool active) {
  InputMgr()->SetDeviceActive(InputID(deviceID), active);
}

void AKUReserveInputDeviceSensors(int deviceID, int count) {
  InputMgr()->ReserveSensors(InputID(deviceID), InputID(count));
}

void AKUSetInputDeviceButton(int deviceID, int sensorID, const char* name) {
  SetInputSensor(deviceID, sensorID, name, RIRA_SENSOR_BUTTON);
}

void AKUSetInputDeviceCompass(int deviceID, int sensorID, const char* name) {
  SetInputSensor(deviceID, sensorID, name, RIRA_SENSOR_COMPASS);
}

void AKUSetInputDeviceKeyboard(int deviceID, int sensorID, const char* name) {
  SetInputSensor(deviceID, sensorID, name, RIRA_SENSOR_KEYBOARD);
}

void AKUSetInputDeviceLevel(int deviceID, int sensorID, const char* name) {
  SetInputSensor(deviceID, sensorID, name, RIRA_SENSOR_LEVEL);
}

void AKUSetInputDeviceLocation(int deviceID, int sensorID, const char* name) {
  SetInputSensor(deviceID, sensorID, name, RIRA_SENSOR_LOCATION);
}

void AKUSetInputDevicePointer(int deviceID, int sensorID, const char* name) {
  SetInputSensor(deviceID, sensorID, name, RIRA_SENSOR_POINTER);
}

void AKUSetInputDeviceTouch(int deviceID, int sensorID, const char* name) {
  SetInputSensor(deviceID, sensorID, name, RIRA_SENSOR_TOUCH);
}

void AKUSetInputDeviceWheel(int deviceID, int sensorID, const char* name) {
  SetInputSensor(deviceID, sensorID, name, RIRA_SENSOR_WHEEL);
}

void AKUEnqueueButtonEvent(int deviceID, int sensorID, bool down) {
  InputMgr()->EnqueueButtonEvent(InputID(deviceID), InputID(sensorID), down);
}

void AKUEnqueueCompassEvent(int deviceID, int sensorID, float heading) {
  InputMgr()->EnqueueCompassEvent(InputID(deviceID), InputID(sensorID), heading);
}

void AKUEnqueueKeyboardEvent(int deviceID, int sensorID, int keyID, bool down) {
  EnqueueKey(deviceID, sensorID, static_cast<uint32_t>(keyID), down);
}

void AKUEnqueueKeyboardShiftEvent(int deviceID, int sensorID, bool down) {
  EnqueueKey(deviceID, sensorID, RIRAKeyboardSensor::SHIFT, down);
}

void AKUEnqueueKeyboardControlEvent(int deviceID, int sensorID, bool down) {
  EnqueueKey(deviceID, sensorID, RIRAKeyboardSensor::CONTROL, down);
}

void AKUEnqueueKeyboardAltEvent(int deviceID, int sensorID, bool down) {
  EnqueueKey(deviceID, sensorID, RIRAKeyboardSensor::ALT, down);
}

void AKUEnqueueFunctionKeyEvent(int deviceID, int sensorID, int n, bool down) {
  EnqueueKey(deviceID, sensorID, RIRAKeyboardSensor::ALT + static_cast<uint32_t>(n), down);
}

void AKUEnqueueKeyboardLeftEvent(int deviceID, int sensorID, bool down) {
  EnqueueKey(deviceID, sensorID, RIRAKeyboardSensor::LEFT, down);
}

void AKUEnqueueKeyboardUpEvent(int deviceID, int sensorID, bool down) {
  EnqueueKey(deviceID, sensorID, RIRAKeyboardSensor::UP, down);
}

void AKUEnqueueKeyboardRightEvent(int deviceID, int sensorID, bool down) {
  EnqueueKey(deviceID, sensorID, RIRAKeyboardSensor::RIGHT, down);
}

void AKUEnqueueKeyboardDownEvent(int deviceID, int sensorID, bool down) {
  EnqueueKey(deviceID, sensorID, RIRAKeyboardSensor::DOWN, down);
}

void AKUEnqueueKeyboardPageUpEvent(int deviceID, int sensorID, bool down) {
  EnqueueKey(deviceID, sensorID, RIRAKeyboardSensor::PAGE_UP, down);
}

void AKUEnqueueKeyboardPageDownEvent(int deviceID, int sensorID, bool down) {
  EnqueueKey(deviceID, sensorID, RIRAKeyboardSensor::PAGE_DOWN, down);
}

void AKUEnqueueKeyboardHomeEvent(int deviceID, int sensorID, bool down) {
  EnqueueKey(deviceID, sensorID, RIRAKeyboardSensor::HOME, down);
}

void AKUEnqueueKeyboardEndEvent(int deviceID, int sensorID, bool down) {
  EnqueueKey(deviceID, sensorID, RIRAKeyboardSensor::END, down);
}

void AKUEnqueueKeyboardInsertEvent(int deviceID, int sensorID, bool down) {
  EnqueueKey(deviceID, sensorID, RIRAKeyboardSensor::INSERT, down);
}

void AKUEnqueueLevelEvent(int deviceID, int sensorID, float x, float y, float z) {
  InputMgr()->EnqueueLevelEvent(InputID(deviceID), InputID(sensorID), x, y, z);
}

void AKUEnqueueLocationEvent(int deviceID, int sensorID, double longitude, double latitude, double altitude,
                             float hAccuracy, float vAccuracy, float speed) {
  InputMgr()->EnqueueLocationEvent(InputID(deviceID), InputID(sensorID), longitude, latitude, altitude, hAccuracy,
                                   vAccuracy, speed);
}

void AKUEnqueuePointerEvent(int deviceID, int sensorID, int x, int y) {
  InputMgr()->EnqueuePointerEvent(InputID(deviceID), InputID(sensorID), x, y);
}

void AKUEnqueueTouchEvent(int deviceID, int sensorID, unsigned touchID, bool down, float x, float y) {
  InputMgr()->EnqueueTouchEvent(InputID(deviceID), InputID(sensorID), touchID, down, x, y);
}

void AKUEnqueueTouchEventCancel(int deviceID, int sensorID) {
  InputMgr()->EnqueueTouchEventCancel(InputID(deviceID), InputID(sensorID));
}

void AKUEnqueueWheelEvent(int deviceID, int sensorID, float value) {
  InputMgr()->EnqueueWheelEvent(InputID(deviceID), InputID(sensorID), value);
}

char* AKUGetWorkingDirectory(char* buffer, int size) {
  // A negative buffer size is passed as 0.
  return zl_getcwd(buffer, Size(size));
}

int AKUSetWorkingDirectory(const char* path) {
  return zl_chdir(path);
}

int AKUMountVirtualDirectory(const char* virtualPath, const char* archive) {
  return zl_mount_virtual(virtualPath, archive);
}

void AKUCreateMemPool(int bytes) {
  // Asserts that no pool is installed yet.
  ZL_ASSERT(!zl_tlsf_get_pool());
  zl_tlsf_set_pool(zl_tlsf_create_pool(static_cast<size_t>(bytes)));
}

void AKUDestroyMemPool() {
  ZL_TLSF_POOL* pool = zl_tlsf_get_pool();
  // The pool is detached before it is destroyed, so zl_tlsf_get_pool reports none afterward.
  zl_tlsf_set_pool(nullptr);
  zl_tlsf_destroy_pool(pool);
}
