#ifndef USSTREAMWRITER_H
#define USSTREAMWRITER_H

#include "USStream.h"

// A stream that writes through another stream, which it never owns; Close
// finishes any pending output. Its cursor and length count the bytes accepted.
class USStreamWriter : public USStream {
 public:
  uint32_t GetCaps() override { return mStream ? CAN_WRITE : 0; }
  uint32_t GetCursor() override { return mCursor; }
  uint32_t GetLength() override { return mCursor; }
  bool IsAtEnd() override { return true; }

  virtual void Close() = 0;
  virtual bool Open(USStream& stream) = 0;

 protected:
  USStream* mStream = nullptr;
  uint32_t mCursor = 0;
};

#endif
