// Preloaded into the engine by bench/frame_pacing.py: stamps every buffer swap
// and, after the asked number of frames, prints the intervals and ends the run.
#include <SDL.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace {

double Now() {
  timespec time;
  clock_gettime(CLOCK_MONOTONIC, &time);
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

std::vector<double>& Stamps() {
  static std::vector<double> sStamps;
  return sStamps;
}

size_t FramesWanted() {
  const char* frames = std::getenv("RIRA_PACING_FRAMES");
  // If the variable is unset, the run ends after 600 frames.
  return frames ? static_cast<size_t>(std::atoi(frames)) : 600;
}

void Report() {
  const std::vector<double>& stamps = Stamps();
  double sum = 0.0, worst = 0.0;
  int missed = 0;
  for (size_t i = 1; i < stamps.size(); ++i) {
    double interval = stamps[i] - stamps[i - 1];
    sum += interval;
    worst = std::max(worst, interval);
    // An interval counts as missed when it is longer than 1.5 frames at 60 Hz.
    if (interval > 1.0 / 60.0 * 1.5) ++missed;
  }
  size_t intervals = stamps.size() - 1;
  std::printf("frames: %zu\n", stamps.size());
  std::printf("mean frame interval: %.2f ms (%.1f frames a second)\n", sum / intervals * 1000.0, intervals / sum);
  std::printf("worst frame interval: %.2f ms\n", worst * 1000.0);
  std::printf("frames that missed 60 Hz (interval above 25 ms): %d\n", missed);
  std::fflush(stdout);
}

}  // namespace

// Defined in a preloaded library, this shadows SDL's own SDL_GL_SwapWindow. RTLD_NEXT finds the
// next definition in the lookup order, SDL's, and it is resolved once. The swap happens before the
// stamp.
extern "C" void SDL_GL_SwapWindow(SDL_Window* window) {
  using Swap = void (*)(SDL_Window*);
  static Swap sSwap = reinterpret_cast<Swap>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
  sSwap(window);
  Stamps().push_back(Now());
  // N intervals need N + 1 stamps. _exit ends the process at once, without running atexit handlers
  // or static destructors.
  if (Stamps().size() >= FramesWanted() + 1) {
    Report();
    _exit(0);
  }
}
