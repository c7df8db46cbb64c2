/*
 * Hands out one shared, do-nothing profiler, made on first use.
 */
#include "RIRAProfiler.h"

RIRAProfiler* RIRAProfiler::Get() {
  static RIRAProfiler sProfiler;
  return &sProfiler;
}
