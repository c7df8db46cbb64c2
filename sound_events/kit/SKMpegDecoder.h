#ifndef SKMPEGDECODER_H
#define SKMPEGDECODER_H

// The kit's MPEG decoder: one sample's frames at a time, read through the
// kit's file layer (so bank keys apply) and decoded by libmpg123 to
// interleaved 16-bit PCM at the sample's own channel count and rate.
// Encoder delay and padding that the stream's info frame declares are cut,
// so the decoded length matches the length the bank gives.

#include "SKTypes.h"

#include <sys/types.h>
#include <cstddef>

struct mpg123_handle_struct;
class SKFile;

class SKMpegDecoder {
 public:
  static constexpr int kBlockFrames = 1152;
  static constexpr uint32_t kBlockBytesPerChannel = 2304;

  // A decoder in kit memory (free with SKDelete); `flags` is the codec's flag
  // word it was made for. Null when memory runs out.
  static SKMpegDecoder* Create(int channels, uint32_t flags);
  ~SKMpegDecoder();

  // Decodes the `length` bytes at `offset` of `file` from PCM frame `frame`.
  SKResult Seek(SKFile* file, uint32_t offset, uint32_t length, int channels, int frequency, uint32_t frame);
  // Decoded bytes of the current sample; SK_ERR_FILE_EOF with nothing left.
  SKResult Read(void* out, uint32_t bytes, uint32_t* got);
  // Forgets the current sample (the next read answers end of file).
  void Reset();

  uint32_t Flags() const { return mFlags; }
  // The compressed block a read of the codec asks for: max(channels, 2) x 2304.
  uint32_t BlockBytes() const { return mBlockBytes; }
  size_t MemoryUsed() const;

 private:
  template <typename T, typename... Args>
  friend T* SKNew(Args&&... args);
  SKMpegDecoder(int channels, uint32_t flags);
  static ssize_t ReadData(void* self, void* buffer, size_t bytes);
  static off_t SeekData(void* self, off_t offset, int whence);

  mpg123_handle_struct* mHandle = nullptr;
  SKFile* mFile = nullptr;
  uint32_t mOffset = 0;
  uint32_t mLength = 0;
  uint32_t mPosition = 0;  // within the sample's bytes
  uint32_t mFlags = 0;
  uint32_t mBlockBytes = 0;
  bool mOpen = false;
};

#endif
