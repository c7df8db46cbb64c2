/*
 * Starts a task by queueing it on its assigned task thread.
 */
#include "USTask.h"

#include "USTaskThread.h"
#include "zl_assert.h"

void USTaskBase::Start() {
  ZL_ASSERT(this->mThread);
  mThread->PushTask(this);
}
