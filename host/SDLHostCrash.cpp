/*
 * Installs handlers for the crash signals and writes a short text report to a file chosen once at
 * start-up. HostInstallCrashHandlers must run first: it fixes the report path, notes the main
 * thread's ID and sets the worker-thread hook. HostRunGuarded marks the main thread as guarded
 * while the host runs. OnCrashSignal sends each crash to an entry: the worker hook through
 * USThread, the main filter for the guarded main thread, and the unhandled filter otherwise. Three
 * atomics hold the guard, quiet-exit and reporting flags that the handler reads.
 */
#include "SDLHostCrash.h"

#include "RIRAGlobals.h"
#include "RIRASim.h"
#include "USThread.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <errno.h>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const char* const kReportFileName = "crash-report.txt";
const char* const kProductFolder = "Quillmoor";
const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// The path sits in a fixed buffer filled at start-up, so the handler never builds it. It stays the
// bare file name when HOME is unset or the chosen path does not fit.
char sReportPath[PATH_MAX] = "crash-report.txt";
pid_t sMainThreadID = 0;
// True only while HostRunGuarded's call to the host main is running.
std::atomic<bool> sMainGuarded{false};
std::atomic<bool> sQuietExit{false};
std::atomic<bool> sReporting{false};

pid_t CurrentThreadID() {
  return static_cast<pid_t>(syscall(SYS_gettid));
}

std::string DefaultReportPath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string folder;
  // A relative XDG_STATE_HOME is ignored, and HOME's fallback is used instead.
  if (state && state[0] == '/') {
    folder = state;
  } else if (const char* home = std::getenv("HOME"); home && home[0]) {
    folder = std::string(home) + "/.local/state";
  } else {
    return kReportFileName;
  }
  return folder + "/" + kProductFolder + "/" + kReportFileName;
}

void ChooseReportPath() {
  const char* chosen = std::getenv("QUILLMOOR_CRASH_REPORT");
  std::string path = chosen && chosen[0] ? chosen : DefaultReportPath();
  // The terminator needs one more byte, so a path exactly PATH_MAX long also falls back to the
  // bare name.
  if (path.size() >= sizeof(sReportPath)) path = kReportFileName;
  std::memcpy(sReportPath, path.c_str(), path.size() + 1);
}

// Creates the folders above the report file, one level at a time.
void MakeReportFolders() {
  char folder[PATH_MAX];
  size_t length = std::strlen(sReportPath);
  std::memcpy(folder, sReportPath, length + 1);
  // Starting at 1 skips the leading '/' of an absolute path. The file name has no slash after it,
  // so it is never made a folder. Errors such as an existing folder are ignored.
  for (size_t i = 1; i < length; ++i) {
    if (folder[i] != '/') continue;
    folder[i] = '\0';
    mkdir(folder, 0755);
    folder[i] = '/';
  }
}

void WriteAll(int file, const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t written = write(file, text, left);
    // A write cut short by a signal is retried. Any other failure or a zero-byte write ends the
    // report where it is.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    left -= static_cast<size_t>(written);
  }
}

// The first crash writes the report; a crash on another thread meanwhile
// waits for the process to end.
void ClaimReport() {
  // exchange returns the old value: only the first caller sees false and goes on to report.
  if (!sReporting.exchange(true)) return;
  for (;;) pause();
}

void OnCrashSignal(int signal, siginfo_t* info, void* context) {
  // The main filter applies only inside HostRunGuarded. A main-thread crash before or after it
  // goes to the unhandled filter.
  bool onGuardedMain = sMainGuarded.load() && CurrentThreadID() == sMainThreadID;
  if (sQuietExit.load() && !onGuardedMain) _exit(1);
  ClaimReport();
  HostCrashInfo crash = {signal, info, context};
  if (USThread::GetCurrentThread()) USThread::HandleCrash(&crash);
  // This filter calls _exit, so the unhandled filter below runs only when it is not taken.
  if (onGuardedMain) HostMainCrashFilter(crash);
  HostUnhandledExceptionFilter(crash);
}

}  // namespace

const char* HostCrashReportPath() {
  return sReportPath;
}

void HostInstallCrashHandlers() {
  ChooseReportPath();
  sMainThreadID = CurrentThreadID();
  USThread::SetCrashHook(HostThreadCrashHook);
  // Static, so the main thread's stack object lasts for the whole process. SA_ONSTACK below has
  // the handler use the thread's alternate stack when one is set.
  static USCrashSignalStack sMainThreadStack(true);
  struct sigaction action = {};
  action.sa_sigaction = OnCrashSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // A second fault while the report is written ends the process at once.
  sigemptyset(&action.sa_mask);
  for (int signal : kCrashSignals) sigaddset(&action.sa_mask, signal);
  for (int signal : kCrashSignals) sigaction(signal, &action, nullptr);
}

void HostSetQuietExit(bool quiet) {
  sQuietExit.store(quiet);
}

int HostRunGuarded(int (*hostMain)(int, char**), int argc, char** argv) {
  sMainGuarded.store(true);
  // The guard is cleared after the host main returns, so crashes during static destruction are
  // reported as unhandled.
  int result = hostMain(argc, argv);
  sMainGuarded.store(false);
  return result;
}

void HostCrashReport(const char* context, const char* details) {
  MakeReportFolders();
  // O_TRUNC makes each report replace the previous one.
  int file = open(sReportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (file < 0) return;
  WriteAll(file, "Quillmoor - Crash information:\n");
  WriteAll(file, "Context: ");
  WriteAll(file, context ? context : "Main Thread:");
  WriteAll(file, "\n");
  if (details) {
    WriteAll(file, "Details: ");
    WriteAll(file, details);
    WriteAll(file, "\n");
  }
  close(file);
}

// The simulation's detail text is read in place: a crash must not allocate.
void HostMainCrashFilter(const HostCrashInfo&) {
  RIRASim* sim = RIRAGlobals::GetPtr<RIRASim>();
  HostCrashReport(nullptr, sim ? sim->GetCrashDetails().c_str() : nullptr);
  _exit(-1);
}

// The fault's own default action ends the process once the handler returns.
void HostUnhandledExceptionFilter(const HostCrashInfo& crash) {
  HostCrashReport(nullptr, nullptr);
  signal(crash.mSignal, SIG_DFL);
  raise(crash.mSignal);
}

bool HostThreadCrashHook(void*, const USHashedString& threadName) {
  HostCrashReport(threadName.GetText(), nullptr);
  return true;
}
