#ifndef USBYTESTORE_H
#define USBYTESTORE_H

#include "USLeanArray.h"
#include "USMutex.h"

#include <cstdint>

class USMemStream;
class USStreamReader;
class USStreamWriter;

// A block of bytes shared between threads: every operation holds the store's
// re-entrant mutex for its whole run, file work included. Lock hands the bytes
// out and keeps the mutex until Unlock; while they are handed out, operations
// that would replace them are refused, so a holder never sees them freed.
class USByteStore {
 public:
  // Salting is obfuscation only: it XORs every whole word with a key and keeps
  // nothing secret from anyone who reads the bytes.
  static constexpr uint32_t DEFAULT_SALT_KEY = 0x5A17C0DEu;

  USByteStore() = default;
  USByteStore(const USByteStore&) = delete;
  USByteStore& operator=(const USByteStore&) = delete;
  virtual ~USByteStore();

  bool Load(const char* fileName);
  bool Load(const void* bytes, uint32_t size);
  bool Save(const char* fileName);
  bool Init(uint32_t size);
  bool Clear();

  void Lock(void** bytes, uint32_t* size);
  void Unlock();
  // Forgets the bytes without freeing them, for a caller that has taken them over.
  void Detach();

  // A reader that fails (bad input, truncated data) leaves the content as it was.
  bool Decode(USStreamReader& reader);
  bool Encode(USStreamWriter& writer);
  bool Base64Decode();
  bool Base64Encode();
  bool Inflate(int windowBits);
  bool Deflate(int level, int windowBits);
  void Salt(uint32_t key);

  uint32_t GetSize();

 private:
  bool IsHandedOut() const { return mLockCount > 0; }
  bool Replace(USMemStream& content);

  // A byte array that can let go of its block without freeing it.
  class Bytes : public USLeanArray<uint8_t> {
   public:
    void Forget() {
      mData = nullptr;
      mSize = 0;
    }
  };

  USMutex mMutex;
  Bytes mBytes;
  uint32_t mLockCount = 0;
};

#endif
