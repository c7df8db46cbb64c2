/*
 * Compresses written bytes through zlib into the target stream, passing on up to 2048 output bytes
 * at a time from a stack buffer. Close flushes with Z_FINISH before it releases the zlib state.
 */
#include "USDeflateWriter.h"

#include "USZip.h"
#include "zl_util.h"

namespace {

const uint32_t kBlockSize = 2048;
const int kMemoryLevel = 7;

}  // namespace

USDeflateWriter::~USDeflateWriter() {
  Close();
}

bool USDeflateWriter::Open(USStream& stream) {
  Close();
  mZStream = z_stream();
  if (deflateInit2(&mZStream, mCompressionLevel, Z_DEFLATED, mWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
    return false;
  }
  mStream = &stream;
  mCursor = 0;
  return true;
}

void USDeflateWriter::Close() {
  if (!mStream) return;
  Deflate(nullptr, 0, Z_FINISH);
  deflateEnd(&mZStream);
  mStream = nullptr;
  mCursor = 0;
}

uint32_t USDeflateWriter::WriteBytes(const void* buffer, uint32_t size) {
  if (size == 0 || !mStream) return 0;
  uint32_t accepted = Deflate(buffer, size, Z_NO_FLUSH);
  mCursor += accepted;
  return accepted;
}

uint32_t USDeflateWriter::Deflate(const void* data, uint32_t size, int flush) {
  mZStream.next_in = static_cast<Bytef*>(const_cast<void*>(data));
  mZStream.avail_in = size;
  uint8_t block[kBlockSize];
  for (;;) {
    mZStream.next_out = block;
    mZStream.avail_out = kBlockSize;
    int result = deflate(&mZStream, flush);
    uint32_t produced = kBlockSize - mZStream.avail_out;
    // A short write to the target stream stops the loop; input that deflate has already consumed
    // still counts as accepted.
    if (mStream->WriteBytes(block, produced) < produced) break;
    if (result != Z_OK) {
      if (result != Z_STREAM_END) zl_printf("%s\n", USZip::GetErrorString(result));
      break;
    }
    // Spare output space means deflate has nothing more to emit for this call.
    if (mZStream.avail_out != 0) break;
  }
  // The accepted count is the input deflate consumed: size minus what is left unread.
  return size - mZStream.avail_in;
}
