/*
 * Provides reads from a platform file, caller-supplied callbacks or a memory range. Each read sees
 * a logical window that begins at a settable start offset. File and callback reads go through a
 * buffer refilled at aligned positions, while large reads bypass it. Memory reads copy directly.
 * When a key is set, every byte read is deciphered according to its logical position, so results
 * do not depend on how reads are split.
 */
#include "SKFile.h"

#include "SKMemory.h"
#include "zl_util.h"

#include <cstring>

namespace {

// Reverses the bit order by swapping nibbles, then bit pairs, then single bits; for example 0x01
// becomes 0x80.
unsigned char ReverseBits(unsigned char value) {
  value = static_cast<unsigned char>((value & 0xF0) >> 4 | (value & 0x0F) << 4);
  value = static_cast<unsigned char>((value & 0xCC) >> 2 | (value & 0x33) << 2);
  return static_cast<unsigned char>((value & 0xAA) >> 1 | (value & 0x55) << 1);
}

// Clears the busy mark however a read leaves.
class BusyScope {
 public:
  explicit BusyScope(volatile bool& busy) : mBusy(busy) { mBusy = true; }
  ~BusyScope() { mBusy = false; }

 private:
  volatile bool& mBusy;
};

}  // namespace

SKResult SKFile::Open(const char* name, const SKFileCallbacks* callbacks, uint32_t bufferSize, SKFile** file) {
  if (!name || !file) return SK_ERR_INVALID_PARAM;
  *file = nullptr;
  SKFile* opened = SKNew<SKFile>();
  if (!opened) return SK_ERR_MEMORY;
  // The callbacks are used only when an open callback is given; otherwise the name goes to the
  // platform file layer.
  if (callbacks && callbacks->open) {
    opened->mBackend = BACKEND_CALLBACKS;
    opened->mCallbacks = *callbacks;
    if (callbacks->blockAlign > 0) opened->mAlign = static_cast<uint32_t>(callbacks->blockAlign);
    unsigned int size = 0;
    SKResult result = callbacks->open(name, 0, &size, &opened->mHandle, &opened->mUserData);
    if (result != SK_OK) {
      opened->mHandle = nullptr;
      SKDelete(opened);
      return result;
    }
    opened->mPhysicalSize = size;
  } else {
    ZLFILE* handle = zl_fopen(name, "rb");
    if (!handle) {
      SKDelete(opened);
      return SK_ERR_FILE_NOTFOUND;
    }
    opened->mHandle = handle;
    // The size is found by seeking to the end and reading the offset; a negative or zero result
    // counts as an empty file.
    zl_fseek(handle, 0, SEEK_END);
    long size = zl_ftell(handle);
    zl_fseek(handle, 0, SEEK_SET);
    opened->mPhysicalSize = size > 0 ? static_cast<uint32_t>(size) : 0;
    opened->mRawPosition = 0;
  }
  opened->mSize = opened->mPhysicalSize;
  opened->mBufferSize = bufferSize ? bufferSize : kDefaultBufferSize;
  // The buffer is never smaller than one alignment unit, so an aligned refill always fits in it.
  if (opened->mBufferSize < opened->mAlign) opened->mBufferSize = opened->mAlign;
  opened->mBuffer = static_cast<unsigned char*>(SKAlloc(opened->mBufferSize));
  if (!opened->mBuffer) {
    // Close runs the destructor, which also closes the handle that was just opened.
    Close(opened);
    return SK_ERR_MEMORY;
  }
  *file = opened;
  return SK_OK;
}

SKResult SKFile::OpenMemory(const void* data, uint32_t length, SKFile** file) {
  if (!data || !file) return SK_ERR_INVALID_PARAM;
  *file = SKNew<SKFile>();
  if (!*file) return SK_ERR_MEMORY;
  (*file)->mBackend = BACKEND_MEMORY;
  (*file)->mMemory = static_cast<const unsigned char*>(data);
  (*file)->mPhysicalSize = length;
  (*file)->mSize = length;
  return SK_OK;
}

void SKFile::Close(SKFile* file) {
  SKDelete(file);
}

SKFile::~SKFile() {
  if (mHandle) {
    if (mBackend == BACKEND_CALLBACKS && mCallbacks.close)
      mCallbacks.close(mHandle, mUserData);
    else if (mBackend == BACKEND_PLATFORM)
      zl_fclose(static_cast<ZLFILE*>(mHandle));
  }
  SKFree(mBuffer);
}

SKResult SKFile::SetStartOffset(uint32_t offset) {
  // Moving the start resets the position to 0 and empties the buffer, since buffered bytes were
  // indexed from the old start.
  if (offset > mPhysicalSize) return SK_ERR_FILE_BAD;
  mStart = offset;
  mSize = mPhysicalSize - offset;
  mPosition = 0;
  mBufferFill = 0;
  return SK_OK;
}

void SKFile::SetKey(const char* key) {
  // The key length is cleared before the probe read, so the first three bytes are read
  // undeciphered.
  mKeyLength = 0;
  if (!key || !*key) return;
  unsigned char head[3] = {};
  uint32_t got = 0;
  uint32_t saved = mPosition;
  Seek(0);
  Read(head, sizeof(head), &got);
  Seek(saved);
  // Plain banks stay plain: a key only applies to an enciphered file.
  if (got == sizeof(head) && std::memcmp(head, "FSB", 3) == 0) return;
  size_t length = SKStrLen(key);
  if (length > kMaxKeyLength) length = kMaxKeyLength;
  std::memcpy(mKey, key, length);
  mKeyLength = static_cast<int>(length);
}

SKResult SKFile::Seek(uint32_t position) {
  // The position may equal the size, which is the end of the file; only positions past it fail.
  if (position > mSize) return SK_ERR_INVALID_POSITION;
  mPosition = position;
  return SK_OK;
}

SKResult SKFile::RawRead(uint32_t physical, void* buffer, uint32_t size, uint32_t* got) {
  *got = 0;
  // A read at or past the physical end returns OK with nothing read; longer requests are clipped
  // to what remains.
  if (physical >= mPhysicalSize) return SK_OK;
  if (size > mPhysicalSize - physical) size = mPhysicalSize - physical;
  if (mBackend == BACKEND_MEMORY) {
    std::memcpy(buffer, mMemory + physical, size);
    *got = size;
    return SK_OK;
  }
  // The backend is seeked only when the tracked raw position differs, so back-to-back reads skip
  // the seek.
  if (mRawPosition != physical) {
    if (mBackend == BACKEND_CALLBACKS) {
      if (!mCallbacks.seek) return SK_ERR_FILE_BAD;
      SKResult result = mCallbacks.seek(mHandle, physical, mUserData);
      if (result != SK_OK) return result;
    } else if (zl_fseek(static_cast<ZLFILE*>(mHandle), static_cast<long>(physical), SEEK_SET) != 0) {
      return SK_ERR_FILE_BAD;
    }
    mRawPosition = physical;
  }
  if (mBackend == BACKEND_CALLBACKS) {
    unsigned int read = 0;
    SKResult result = mCallbacks.read(mHandle, buffer, size, &read, mUserData);
    // The count a callback reports is clipped to the request, so a callback reporting more cannot
    // push the tracked position past the data.
    if (read > size) read = size;
    *got = read;
    mRawPosition += read;
    if (result != SK_OK && result != SK_ERR_FILE_EOF) return result;
    return SK_OK;
  }
  size_t read = zl_fread(buffer, 1, size, static_cast<ZLFILE*>(mHandle));
  *got = static_cast<uint32_t>(read);
  mRawPosition += *got;
  return SK_OK;
}

SKResult SKFile::Fill(uint32_t position) {
  // Refills start at the aligned position below the request; for example with alignment 2048,
  // position 5000 fills from 4096.
  uint32_t aligned = position - position % mAlign;
  mBufferStart = aligned;
  mBufferFill = 0;
  return RawRead(mStart + aligned, mBuffer, mBufferSize, &mBufferFill);
}

SKResult SKFile::Read(void* buffer, uint32_t size, uint32_t* bytesRead) {
  uint32_t ignored = 0;
  if (!bytesRead) bytesRead = &ignored;
  *bytesRead = 0;
  if (!buffer && size) return SK_ERR_INVALID_PARAM;
  BusyScope busy(mBusy);
  // A cancelled async operation ends the read at once with the disk-ejected result.
  if (mAsyncOp && mAsyncOp->IsCancelled()) return SK_ERR_FILE_DISKEJECTED;
  auto* out = static_cast<unsigned char*>(buffer);
  uint32_t done = 0;
  while (done < size && mPosition < mSize) {
    uint32_t want = size - done;
    if (want > mSize - mPosition) want = mSize - mPosition;
    uint32_t got = 0;
    if (mBackend == BACKEND_MEMORY) {
      SKResult result = RawRead(mStart + mPosition, out + done, want, &got);
      if (result != SK_OK) return result;
    } else if (mPosition >= mBufferStart && mPosition < mBufferStart + mBufferFill) {
      got = mBufferStart + mBufferFill - mPosition;
      if (got > want) got = want;
      std::memcpy(out + done, mBuffer + (mPosition - mBufferStart), got);
    } else if (want >= mBufferSize) {
      // Reads at least a buffer long bypass the buffer, rounded down to whole alignment units. For
      // example 70000 bytes at 2048 alignment reads 69632 directly and the rest in the next pass.
      SKResult result = RawRead(mStart + mPosition, out + done, want - want % mAlign, &got);
      if (result != SK_OK) return result;
    } else {
      SKResult result = Fill(mPosition);
      if (result != SK_OK) return result;
      // When a refill brings nothing at the position, the loop stops with a short read instead of
      // refilling forever.
      if (mPosition >= mBufferStart + mBufferFill) break;
      continue;
    }
    if (!got) break;
    Decipher(out + done, got, mPosition);
    done += got;
    mPosition += got;
  }
  *bytesRead = done;
  // A short read still counts the bytes delivered but returns end of file.
  return done == size ? SK_OK : SK_ERR_FILE_EOF;
}

void SKFile::Decipher(unsigned char* bytes, uint32_t count, uint32_t position) const {
  if (!mKeyLength) return;
  const bool second = (mFlags & FLAG_CIPHER_FORM2) != 0;
  // The key index comes from the logical position, so byte p always uses key byte p mod the key
  // length, however reads are split.
  uint32_t k = position % static_cast<uint32_t>(mKeyLength);
  for (uint32_t i = 0; i < count; ++i) {
    unsigned char key = mKey[k];
    // In the second form the byte is XORed with the key and then bit-reversed; in the first it is
    // bit-reversed and then XORed.
    bytes[i] = second ? ReverseBits(static_cast<unsigned char>(key ^ bytes[i]))
                      : static_cast<unsigned char>(ReverseBits(bytes[i]) ^ key);
    if (++k == static_cast<uint32_t>(mKeyLength)) k = 0;
  }
}
