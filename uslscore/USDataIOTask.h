#ifndef USDATAIOTASK_H
#define USDATAIOTASK_H

#include "USTask.h"

#include <cstdint>
#include <string>

class USByteStore;

// Loads or saves a byte store on a task thread. The store is a plain
// pointer: whoever starts the task keeps the store alive until it publishes.
class USDataIOTask : public USTask<USDataIOTask> {
 public:
  enum : uint32_t { IDLE, LOAD, SAVE };

  // Each starts the task on its thread; ignored while an operation is pending.
  void LoadData(const char* fileName, USByteStore& store);
  void SaveData(const char* fileName, USByteStore& store);

  void Execute() override;

  USByteStore* GetStore() const { return mStore; }
  // Whether the last operation opened its file and moved every byte.
  bool Succeeded() const { return mSucceeded; }

 private:
  void Request(uint32_t operation, const char* fileName, USByteStore& store);

  std::string mFileName;
  USByteStore* mStore = nullptr;
  uint32_t mOperation = IDLE;
  bool mSucceeded = false;
};

#endif
