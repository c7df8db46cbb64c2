/*
 * Records a load or save request and starts the task. Execute then runs the request against the
 * store and clears the pending state.
 */
#include "USDataIOTask.h"

#include "USByteStore.h"

void USDataIOTask::LoadData(const char* fileName, USByteStore& store) {
  Request(LOAD, fileName, store);
}

void USDataIOTask::SaveData(const char* fileName, USByteStore& store) {
  Request(SAVE, fileName, store);
}

void USDataIOTask::Request(uint32_t operation, const char* fileName, USByteStore& store) {
  // mOperation returns to IDLE only at the end of Execute, so requests until then are dropped.
  if (mOperation != IDLE) return;
  // A null fileName is stored as an empty name.
  mFileName = fileName ? fileName : "";
  mStore = &store;
  mOperation = operation;
  Start();
}

void USDataIOTask::Execute() {
  if (mOperation == LOAD) mSucceeded = mStore->Load(mFileName.c_str());
  if (mOperation == SAVE) mSucceeded = mStore->Save(mFileName.c_str());
  mOperation = IDLE;
}
