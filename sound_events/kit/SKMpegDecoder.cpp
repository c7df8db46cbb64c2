/*
 * Decodes one MPEG sample held inside a larger kit file into 16-bit PCM through libmpg123. The
 * library pulls compressed bytes through the static ReadData and SeekData callbacks, which keep
 * mPosition as a byte count within the sample. Seek must come first: it records the file range,
 * fixes the output format and opens the stream, and Read then drains decoded bytes. Reset closes
 * the stream, and it runs before every Seek and on destruction.
 */
#include "SKMpegDecoder.h"

#include "SKFile.h"
#include "SKMemory.h"

#include <mpg123.h>

#include <cstdio>
#include <mutex>

SKMpegDecoder* SKMpegDecoder::Create(int channels, uint32_t flags) {
  static std::once_flag initialised;
  // The library is initialised once per process, even when decoders are made from several threads
  // at once.
  std::call_once(initialised, [] { mpg123_init(); });
  SKMpegDecoder* decoder = SKNew<SKMpegDecoder>(channels, flags);
  // A decoder whose library handle could not be made, or could not take the reader callbacks, is
  // destroyed, so callers get null in that case as well.
  if (decoder && !decoder->mHandle) {
    SKDelete(decoder);
    return nullptr;
  }
  return decoder;
}

SKMpegDecoder::SKMpegDecoder(int channels, uint32_t flags)
    : mFlags(flags), mBlockBytes(static_cast<uint32_t>(channels > 2 ? channels : 2) * kBlockBytesPerChannel) {
  mHandle = mpg123_new(nullptr, nullptr);
  if (!mHandle) return;
  mpg123_param(mHandle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
  if (mpg123_replace_reader_handle(mHandle, &SKMpegDecoder::ReadData, &SKMpegDecoder::SeekData, nullptr) != MPG123_OK) {
    mpg123_delete(mHandle);
    mHandle = nullptr;
  }
}

SKMpegDecoder::~SKMpegDecoder() {
  Reset();
  mpg123_delete(mHandle);
}

void SKMpegDecoder::Reset() {
  if (mOpen) mpg123_close(mHandle);
  mOpen = false;
  mFile = nullptr;
}

SKResult SKMpegDecoder::Seek(SKFile* file, uint32_t offset, uint32_t length, int channels, int frequency,
                             uint32_t frame) {
  Reset();
  if (channels < 1 || channels > 2) return SK_ERR_TOOMANYCHANNELS;
  mFile = file;
  mOffset = offset;
  mLength = length;
  mPosition = 0;
  // Clearing every format first leaves the requested rate, channel layout and signed 16-bit
  // encoding as the only output the library may produce.
  mpg123_format_none(mHandle);
  if (mpg123_format(mHandle, frequency, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK)
    return SK_ERR_FORMAT;
  if (mpg123_open_handle(mHandle, this) != MPG123_OK) return SK_ERR_FILE_BAD;
  mOpen = true;
  if (frame && mpg123_seek(mHandle, static_cast<off_t>(frame), SEEK_SET) < 0) return SK_ERR_INVALID_POSITION;
  return SK_OK;
}

SKResult SKMpegDecoder::Read(void* out, uint32_t bytes, uint32_t* got) {
  *got = 0;
  if (!mOpen) return SK_ERR_FILE_EOF;
  auto* target = static_cast<unsigned char*>(out);
  int idle = 0;
  while (*got < bytes) {
    size_t done = 0;
    const int result = mpg123_read(mHandle, target + *got, bytes - *got, &done);
    *got += static_cast<uint32_t>(done);
    if (result == MPG123_DONE) break;
    // Any other error ends the read: bytes already decoded are returned as success, and the error
    // shows only when nothing came.
    if (result != MPG123_OK && result != MPG123_NEW_FORMAT) return *got ? SK_OK : SK_ERR_FILE_BAD;
    // A reader that delivers nothing again and again has no more frames.
    idle = done ? 0 : idle + 1;
    if (idle > 4) break;
  }
  return *got ? SK_OK : SK_ERR_FILE_EOF;
}

ssize_t SKMpegDecoder::ReadData(void* self, void* buffer, size_t bytes) {
  auto* decoder = static_cast<SKMpegDecoder*>(self);
  // What remains of the sample from mPosition, so the library never sees bytes past mLength and
  // gets 0, its end of stream, at the end.
  const uint32_t left = decoder->mLength - decoder->mPosition;
  const uint32_t want = bytes < left ? static_cast<uint32_t>(bytes) : left;
  if (!want) return 0;
  if (decoder->mFile->Seek(decoder->mOffset + decoder->mPosition) != SK_OK) return -1;
  uint32_t got = 0;
  const SKResult result = decoder->mFile->Read(buffer, want, &got);
  if (result != SK_OK && result != SK_ERR_FILE_EOF) return -1;
  decoder->mPosition += got;
  return static_cast<ssize_t>(got);
}

off_t SKMpegDecoder::SeekData(void* self, off_t offset, int whence) {
  auto* decoder = static_cast<SKMpegDecoder*>(self);
  // SEEK_SET counts from the sample's start and SEEK_END from its end; the result must lie within
  // 0..mLength.
  const off_t base = whence == SEEK_CUR ? decoder->mPosition : (whence == SEEK_END ? decoder->mLength : 0);
  const off_t target = base + offset;
  if (target < 0 || target > static_cast<off_t>(decoder->mLength)) return -1;
  decoder->mPosition = static_cast<uint32_t>(target);
  return target;
}

size_t SKMpegDecoder::MemoryUsed() const {
  return sizeof(SKMpegDecoder);
}
