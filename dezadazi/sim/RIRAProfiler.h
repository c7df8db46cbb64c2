#ifndef RIRAPROFILER_H
#define RIRAPROFILER_H

// The CPU profiler's hooks; profiling is not part of this engine, so they do nothing.
class RIRAProfiler {
 public:
  static RIRAProfiler* Get();
  void BeginFrame() {}
  void EndFrame() {}
  void EnterScope(const char*) {}
  void LeaveScope() {}
  void AddReportBox(void*) {}
};

#endif
