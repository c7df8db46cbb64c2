/*
 * Hands out ids from 1 upward; the atomic counter keeps ids from concurrent callers distinct.
 */
#include "RIRAAttrOp.h"

#include <atomic>

uint32_t RIRAAttrOp::NextID() {
  static std::atomic<uint32_t> sCounter(1);
  return sCounter++;
}
