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

void AKULoadLuaCrypto();
void AKULoadLuaCurl();
void AKULoadLuaFileSystem();
void AKULoadLuaSocket();
void AKULoadLuaSql();

void AKUCreateMemPool(int bytes);
void AKUDestroyMemPool();

#endif
