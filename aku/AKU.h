#ifndef AKU_H
#define AKU_H

// The engine's host interface: contexts, host callbacks, scripts and modules.

struct lua_State;

typedef void (*AKUEnterFullscreenFunc)(bool exclusive);
typedef void (*AKUErrorTracebackFunc)(const char* message, lua_State* state, int level);
typedef void (*AKUExitFullscreenFunc)();
typedef void (*AKUOpenWindowFunc)(const char* title, int width, int height);
typedef void (*AKUSimStepFunc)(double step);
typedef void (*AKUShowCursorFunc)(bool show);
typedef void (*AKUSpareFunc)();

void AKUInitSystem();
int CreateContext();
int AKUGetContext();
void AKUSetContext(int id);
void AKUDeleteContext(int id);
void FinalizeContexts();
void* AKUGetUserData();
void AKUSetUserData(void* userData);

AKUEnterFullscreenFunc AKUGetEnterFullscreenCallback();
AKUErrorTracebackFunc AKUGetErrorTracebackCallback();
AKUExitFullscreenFunc AKUGetExitFullscreenCallback();
AKUOpenWindowFunc AKUGetOpenWindowCallback();
AKUSimStepFunc AKUGetSimStepCallback();
AKUShowCursorFunc AKUGetShowCursorCallback();
AKUSpareFunc AKUGetSpareCallback();
void AKUSetEnterFullscreenCallback(AKUEnterFullscreenFunc func);
void AKUSetErrorTracebackCallback(AKUErrorTracebackFunc func);
void AKUSetExitFullscreenCallback(AKUExitFullscreenFunc func);
void AKUSetOpenWindowCallback(AKUOpenWindowFunc func);
void AKUSetSimStepCallback(AKUSimStepFunc func);
void AKUSetShowCursorCallback(AKUShowCursorFunc func);
void AKUSetSpareCallback(AKUSpareFunc func);
void AKUDefaultErrorTraceback(const char* message, lua_State* state, int level);

lua_State* AKUGetLuaState();
void AKURunScript(const char* path);
void AKURunString(const char* text);
void AKURunData(const void* data, int size);

void AKUUpdate();
void AKUPause(bool pause);
double AKUGetSimStep();

void AKUSetScreenDpi(int dpi);
void AKUSetScreenSize(int width, int height);
// The default frame buffer's size (the letterboxed or pillarboxed view) and its origin in the window.
void AKUSetViewport(int width, int height, int x, int y);
// One frame of the render manager; the host calls it while the window is active.
void AKURender();
void AKUReleaseGfxResources();
void AKUSoftReleaseGfxResources(int age);

void AKULoadLuaCrypto();
void AKULoadLuaCurl();
void AKULoadLuaFileSystem();
void AKULoadLuaSocket();
void AKULoadLuaSql();

// Called once the host's GL context exists: loads the GL entry points.
void AKUDetectGfxContext();

// Input: device and sensor ids are small integers below 256.
void AKUSetInputConfigurationName(const char* name);
void AKUReserveInputDevices(int count);
void AKUSetInputDevice(int deviceID, const char* name);
void AKUSetInputDeviceActive(int deviceID, bool active);
void AKUReserveInputDeviceSensors(int deviceID, int count);
void AKUSetInputDeviceButton(int deviceID, int sensorID, const char* name);
void AKUSetInputDeviceCompass(int deviceID, int sensorID, const char* name);
void AKUSetInputDeviceKeyboard(int deviceID, int sensorID, const char* name);
void AKUSetInputDeviceLevel(int deviceID, int sensorID, const char* name);
void AKUSetInputDeviceLocation(int deviceID, int sensorID, const char* name);
void AKUSetInputDevicePointer(int deviceID, int sensorID, const char* name);
void AKUSetInputDeviceTouch(int deviceID, int sensorID, const char* name);
void AKUSetInputDeviceWheel(int deviceID, int sensorID, const char* name);

void AKUEnqueueButtonEvent(int deviceID, int sensorID, bool down);
void AKUEnqueueCompassEvent(int deviceID, int sensorID, float heading);
void AKUEnqueueKeyboardEvent(int deviceID, int sensorID, int keyID, bool down);
void AKUEnqueueKeyboardShiftEvent(int deviceID, int sensorID, bool down);
void AKUEnqueueKeyboardControlEvent(int deviceID, int sensorID, bool down);
void AKUEnqueueKeyboardAltEvent(int deviceID, int sensorID, bool down);
// n = 1 for F1.
void AKUEnqueueFunctionKeyEvent(int deviceID, int sensorID, int n, bool down);
void AKUEnqueueKeyboardLeftEvent(int deviceID, int sensorID, bool down);
void AKUEnqueueKeyboardUpEvent(int deviceID, int sensorID, bool down);
void AKUEnqueueKeyboardRightEvent(int deviceID, int sensorID, bool down);
void AKUEnqueueKeyboardDownEvent(int deviceID, int sensorID, bool down);
void AKUEnqueueKeyboardPageUpEvent(int deviceID, int sensorID, bool down);
void AKUEnqueueKeyboardPageDownEvent(int deviceID, int sensorID, bool down);
void AKUEnqueueKeyboardHomeEvent(int deviceID, int sensorID, bool down);
void AKUEnqueueKeyboardEndEvent(int deviceID, int sensorID, bool down);
void AKUEnqueueKeyboardInsertEvent(int deviceID, int sensorID, bool down);
void AKUEnqueueLevelEvent(int deviceID, int sensorID, float x, float y, float z);
void AKUEnqueueLocationEvent(int deviceID, int sensorID, double longitude, double latitude, double altitude,
                             float hAccuracy, float vAccuracy, float speed);
void AKUEnqueuePointerEvent(int deviceID, int sensorID, int x, int y);
void AKUEnqueueTouchEvent(int deviceID, int sensorID, unsigned touchID, bool down, float x, float y);
void AKUEnqueueTouchEventCancel(int deviceID, int sensorID);
void AKUEnqueueWheelEvent(int deviceID, int sensorID, float value);

void AKUCreateMemPool(int bytes);
void AKUDestroyMemPool();

#endif
