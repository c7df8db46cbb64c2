#ifndef USSTREAMREADER_H
#define USSTREAMREADER_H

#include "USStream.h"

// A stream that reads through another stream, which it never owns, from the
// place that stream was at when it was opened.
class USStreamReader : public USStream {
 public:
  uint32_t GetCaps() override { return mStream ? CAN_READ | CAN_SEEK : 0; }
  uint32_t GetCursor() override { return mCursor; }

  virtual void Close() = 0;
  virtual bool Open(USStream& stream) = 0;

  // True once the reader met input it cannot decode, or input that ended too soon.
  bool HasFailed() const { return mFailed; }

 protected:
  bool mFailed = false;
  USStream* mStream = nullptr;
  uint32_t mBase = 0;
  uint32_t mCursor = 0;
};

#endif
