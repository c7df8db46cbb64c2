#ifndef USSTREAMREADER_H
#define USSTREAMREADER_H

#include "USStream.h"

// A stream that reads through another stream, which it never owns.
class USStreamReader : public USStream {
 public:
  virtual void Close() = 0;
  virtual bool Open(USStream& stream) = 0;
};

#endif
