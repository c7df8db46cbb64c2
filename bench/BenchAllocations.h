#ifndef BENCHALLOCATIONS_H
#define BENCHALLOCATIONS_H

#include <benchmark/benchmark.h>

#include <cstdint>

// A program that links BenchAllocations.cpp counts every heap allocation of
// the process: its malloc family counts, then hands over to the C library's.
uint64_t BenchAllocations();
// The allocations since `before`, per iteration, as the run's "allocs_per_iteration".
void CountAllocations(benchmark::State& state, uint64_t before);

#endif
