#ifndef SDLHOSTCRASH_H
#define SDLHOSTCRASH_H

#include "USHashedString.h"

#include <signal.h>

// The crash report: a short text naming the product, the crashing thread and,
// for crashes that scripts cause on purpose, their detail text. Crashes
// arrive as signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT); the report is
// written from the crashing thread with async-signal-safe calls only, to the
// file HostCrashReportPath names.

// What the platform tells about one crash.
struct HostCrashInfo {
  int mSignal;
  const siginfo_t* mInfo;
  const void* mContext;
};

// Picks the report file, installs the signal handlers and the worker
// threads' crash hook, and gives the calling thread an alternate signal stack.
// Once, from the process entry, before any thread starts.
void HostInstallCrashHandlers();

// While set, a crash anywhere but on the guarded main thread ends the process
// at once with exit code 1 and no report (the debugger's shutdown runs so).
void HostSetQuietExit(bool quiet);

// Runs the host's main function inside the main thread's crash guard.
int HostRunGuarded(int (*hostMain)(int, char**), int argc, char** argv);

// The report file: $QUILLMOOR_CRASH_REPORT when set, else
// $XDG_STATE_HOME/Quillmoor/crash-report.txt (XDG_STATE_HOME defaulting to
// $HOME/.local/state), else crash-report.txt in the working folder.
const char* HostCrashReportPath();

// Writes the report; a null context stands for the main thread, a null
// detail text leaves the details line out.
void HostCrashReport(const char* context, const char* details);

// The three entries: a crash on the main thread while the host runs, one
// elsewhere that no other entry takes, and one on an engine worker thread.
// Each ends the process.
void HostMainCrashFilter(const HostCrashInfo& crash);
void HostUnhandledExceptionFilter(const HostCrashInfo& crash);
bool HostThreadCrashHook(void* crashInfo, const USHashedString& threadName);

#endif
