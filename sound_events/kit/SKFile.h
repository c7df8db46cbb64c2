#ifndef SKFILE_H
#define SKFILE_H

// The kit's file layer. Every sound, stream and codec reads through an
// SKFile: a file of the platform layer, a file of the caller's callbacks
// (SKSystem::setFileSystem) or a memory image. Reads are buffered in blocks
// aligned to the system's block alignment.
//
// Bank key: a file opened with a key whose first three bytes are not "FSB"
// is deciphered while it is read. The stored byte s at file position q
// becomes R(s) ^ k[q mod n], or R(k[q mod n] ^ s) once the file carries
// SKFile::FLAG_CIPHER_FORM2, where k is the key, n its length (at most 32)
// and R reverses the bit order of a byte. A plain bank therefore opens with
// or without a key.

#include "SKTypes.h"

class SKAsyncOp;

struct SKFileCallbacks {
  SKFileOpenCallback open = nullptr;
  SKFileCloseCallback close = nullptr;
  SKFileReadCallback read = nullptr;
  SKFileSeekCallback seek = nullptr;
  int blockAlign = 2048;
};

class SKFile {
 public:
  enum : uint32_t {
    FLAG_CIPHER_FORM2 = 0x400,
  };
  static constexpr int kMaxKeyLength = 32;
  static constexpr uint32_t kDefaultBufferSize = 16384;

  // Opens a named file through the callbacks when they are set, else through
  // the platform file layer; SK_ERR_FILE_NOTFOUND when it cannot be opened.
  static SKResult Open(const char* name, const SKFileCallbacks* callbacks, uint32_t bufferSize, SKFile** file);
  // A file over bytes the caller keeps alive while the file is open.
  static SKResult OpenMemory(const void* data, uint32_t length, SKFile** file);
  // Closes and frees the file.
  static void Close(SKFile* file);

  // Reads up to size bytes; a short read answers SK_ERR_FILE_EOF with the
  // count it did read, a cancelled one SK_ERR_FILE_DISKEJECTED.
  SKResult Read(void* buffer, uint32_t size, uint32_t* bytesRead);
  SKResult Seek(uint32_t position);
  SKResult Skip(uint32_t bytes) { return Seek(mPosition + bytes); }
  uint32_t Tell() const { return mPosition; }
  uint32_t GetSize() const { return mSize; }

  // Where the logical file starts inside the physical one; positions and the
  // size are then relative to it.
  SKResult SetStartOffset(uint32_t offset);
  // Applies the key from now on (see above); null removes it.
  void SetKey(const char* key);
  bool HasKey() const { return mKeyLength > 0; }
  uint32_t GetFlags() const { return mFlags; }
  void SetFlags(uint32_t flags) { mFlags = flags; }
  void SetAsyncOp(SKAsyncOp* op) { mAsyncOp = op; }
  bool IsBusy() const { return mBusy; }

  ~SKFile();

 private:
  enum Backend { BACKEND_PLATFORM, BACKEND_CALLBACKS, BACKEND_MEMORY };

  template <typename T, typename... Args>
  friend T* SKNew(Args&&... args);
  SKFile() = default;
  SKResult Fill(uint32_t position);
  SKResult RawRead(uint32_t physical, void* buffer, uint32_t size, uint32_t* got);
  void Decipher(unsigned char* bytes, uint32_t count, uint32_t position) const;

  Backend mBackend = BACKEND_PLATFORM;
  void* mHandle = nullptr;
  void* mUserData = nullptr;
  SKFileCallbacks mCallbacks;
  const unsigned char* mMemory = nullptr;

  uint32_t mStart = 0;
  uint32_t mSize = 0;
  uint32_t mPhysicalSize = 0;
  uint32_t mPosition = 0;
  uint32_t mRawPosition = 0xFFFFFFFFu;  // where the backend's cursor is

  unsigned char* mBuffer = nullptr;
  uint32_t mBufferSize = 0;
  uint32_t mBufferStart = 0;  // logical position of mBuffer[0]
  uint32_t mBufferFill = 0;
  uint32_t mAlign = 2048;

  unsigned char mKey[kMaxKeyLength] = {};
  int mKeyLength = 0;
  uint32_t mFlags = 0;
  SKAsyncOp* mAsyncOp = nullptr;
  volatile bool mBusy = false;
};

#endif
