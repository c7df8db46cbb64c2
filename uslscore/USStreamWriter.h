#ifndef USSTREAMWRITER_H
#define USSTREAMWRITER_H

#include "USStream.h"

// A stream that writes through another stream, which it never owns; Close
// finishes any pending output.
class USStreamWriter : public USStream {
 public:
  virtual void Close() = 0;
  virtual bool Open(USStream& stream) = 0;
};

#endif
