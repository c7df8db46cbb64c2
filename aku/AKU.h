#ifndef AKU_H
#define AKU_H

// The engine's host interface: contexts, host callbacks, scripts and modules.
// Every function is called by the host (host/SDLHost*.cpp, or a test) on the
// main thread, the one that runs the engine; none may be called elsewhere.

struct lua_State;

// The same types as the engine's slots in RIRAHostCallbacks.h.
typedef void (*AKUEnterFullscreenFunc)(bool exclusive);
typedef void (*AKUErrorTracebackFunc)(const char* message, lua_State* state, int level);
typedef void (*AKUExitFullscreenFunc)();
typedef void (*AKUOpenWindowFunc)(const char* title, int width, int height);
typedef void (*AKUSimStepFunc)(double step);
typedef void (*AKUShowCursorFunc)(bool show);
typedef void (*AKUSpareFunc)();

// Host start-up, once per process before anything else; CreateContext calls it too.
void AKUInitSystem();
// Host start-up: a new context (globals, singletons, classes) made current; returns its id.
int CreateContext();
// Host start-up and tests: the current context's id, 0 for none.
int AKUGetContext();
// Hosts with several contexts: makes the id current (an unknown id leaves none current).
void AKUSetContext(int id);
// Host restart and tests: deletes the context; none is current afterwards.
void AKUDeleteContext(int id);
// The exit handler AKUInitSystem installs, and the host's own exit hook: deletes every context.
void FinalizeContexts();
// Hosts that keep a pointer per context: read and set it on the current context.
void* AKUGetUserData();
void AKUSetUserData(void* userData);

// Hosts and tests: read the current context's callbacks; null for one never set, the
// defaults (empty functions, AKUDefaultErrorTraceback) only without a context.
AKUEnterFullscreenFunc AKUGetEnterFullscreenCallback();
AKUErrorTracebackFunc AKUGetErrorTracebackCallback();
AKUExitFullscreenFunc AKUGetExitFullscreenCallback();
AKUOpenWindowFunc AKUGetOpenWindowCallback();
AKUSimStepFunc AKUGetSimStepCallback();
AKUShowCursorFunc AKUGetShowCursorCallback();
AKUSpareFunc AKUGetSpareCallback();
// Host start-up, after CreateContext: sets a callback of the current context (nothing without one).
void AKUSetEnterFullscreenCallback(AKUEnterFullscreenFunc func);
void AKUSetErrorTracebackCallback(AKUErrorTracebackFunc func);
void AKUSetExitFullscreenCallback(AKUExitFullscreenFunc func);
void AKUSetOpenWindowCallback(AKUOpenWindowFunc func);
void AKUSetSimStepCallback(AKUSimStepFunc func);
void AKUSetShowCursorCallback(AKUShowCursorFunc func);
void AKUSetSpareCallback(AKUSpareFunc func);
// The error traceback of a new context: prints the message and the stack from the level.
void AKUDefaultErrorTraceback(const char* message, lua_State* state, int level);

// Host start-up and module loaders: the current context's main Lua state.
lua_State* AKUGetLuaState();
// What became of a script AKURunScript was given.
enum AKUScriptResult { AKU_SCRIPT_RAN, AKU_SCRIPT_MISSING, AKU_SCRIPT_UNCOMPILED };
// Host start-up: runs the configuration and main scripts. A compile error is printed once,
// "-- " and the message, on the standard output (or error), and handed to the error
// traceback; errors of the running script go to the error traceback.
AKUScriptResult AKURunScript(const char* path, bool compileErrorsToStderr = false);
// Tests and tools: runs a chunk of Lua text.
void AKURunString(const char* text);
// Host start-up: runs the embedded start-up chunk; size 0 runs nothing.
void AKURunData(const void* data, int size);

// Host frame loop: one simulation update (input, actions, nodes, collector).
void AKUUpdate();
// Host frame loop, when the window loses or regains the focus: pauses or resumes the simulation.
void AKUPause(bool pause);
// Host frame loop: the simulation's step in seconds, to pace frames.
double AKUGetSimStep();

// Host, on start and when the display changes: published as environment values.
void AKUSetScreenDpi(int dpi);
void AKUSetScreenSize(int width, int height);
// The default frame buffer's size (the letterboxed or pillarboxed view) and its origin in the window.
void AKUSetViewport(int width, int height, int x, int y);
// One frame of the render manager; the host calls it while the window is active.
void AKURender();
void AKUReleaseGfxResources();
void AKUSoftReleaseGfxResources(int age);
// Hosts on a device turned on its side: 1 makes view rectangles turn with it, anything else not.
void AKUSetDeviceRotation(int value);

// Host start-up, right after CreateContext: open a Lua extension module in the main state.
void AKULoadLuaCrypto();
void AKULoadLuaCurl();
void AKULoadLuaFileSystem();
void AKULoadLuaSocket();
void AKULoadLuaSql();

// Host window code, once the GL context exists: loads the GL entry points.
void AKUDetectGfxContext();

// Host start-up: declares the input configuration. Device and sensor ids are small
// integers below 256.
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

// Host event pump: queues one input event, delivered at the next AKUUpdate. Events for
// a missing, inactive or mistyped sensor are dropped.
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

// Hosts that manage files, through the engine's file system (virtual folders included).
// The working directory into the buffer, ending in "/"; null when it does not fit.
char* AKUGetWorkingDirectory(char* buffer, int size);
// 0 when the directory was changed, -1 otherwise.
int AKUSetWorkingDirectory(const char* path);
// Mounts a zip archive as the folder at the virtual path (a null archive unmounts
// the folder); 0 when done, -1 otherwise.
int AKUMountVirtualDirectory(const char* virtualPath, const char* archive);

// Hosts that budget memory, before any allocation of the engine: all engine allocations
// come from one pool of that size until AKUDestroyMemPool (at exit, after FinalizeContexts).
void AKUCreateMemPool(int bytes);
void AKUDestroyMemPool();

#endif
