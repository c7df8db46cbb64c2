#ifndef BENCHGL_H
#define BENCHGL_H

#include "RIRAGLCalls.h"

#include <cstdint>

class RIRAGfxDevice;

// GL for benchmarks without a driver, so that the figures are the engine's own
// CPU time. The tables answer as a 4.5 context with 8 of whatever is asked
// for; a benchmark swaps in the calls it wants to count.

// Every call does nothing.
RIRAGLCalls SilentGLCalls();
// Every call does nothing but add one to BenchGLCalls().
RIRAGLCalls CountingGLCalls();
uint64_t& BenchGLCalls();

// The device detected on the current table, with an 800 x 600 screen.
RIRAGfxDevice& StartBenchDevice();
// Makes the table current, creates the engine's globals and starts the device.
RIRAGfxDevice& OpenBenchGlobals(const RIRAGLCalls& calls);

#endif
