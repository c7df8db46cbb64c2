/*
 * Compresses and decompresses raw deflate data by pumping 16 KiB blocks from a source stream
 * through zlib into a destination stream. The negative window bits mean no zlib header or checksum
 * is written or expected. The buffer forms wrap the input in a byte stream, run the stream form
 * into a memory stream and copy the result out. Results are zlib codes, with -1 when the
 * destination accepts fewer bytes than offered.
 */
#include "USZip.h"

#include "USByteStream.h"
#include "USMemStream.h"
#include "zl_assert.h"
#include "zl_util.h"

#include <zlib.h>

#include <vector>

namespace {

const uint32_t kBlockSize = 16384;

// The output array is sized and filled only when the conversion returns Z_OK; on any other result
// it is left as it was.
template <typename Converter>
int ConvertBuffer(const void* data, uint32_t size, USLeanArray<uint8_t>& out, Converter convert) {
  USByteStream source;
  // The const_cast only lets the stream wrap the caller's memory; both converters only read from
  // their source.
  source.SetBuffer(const_cast<void*>(data), size, size);
  USMemStream destination;
  int result = convert(source, destination);
  if (result != Z_OK) return result;
  uint32_t length = destination.GetLength();
  out.Init(length);
  destination.Seek(0, SEEK_SET);
  destination.ReadBytes(out.Data(), length);
  return Z_OK;
}

}  // namespace

int USZip::Deflate(USStream& source, USStream& destination, int level) {
  z_stream stream = {};
  int result = deflateInit2(&stream, level, Z_DEFLATED, DEFAULT_WBITS, MEMORY_LEVEL, Z_DEFAULT_STRATEGY);
  if (result != Z_OK) return result;

  std::vector<uint8_t> in(kBlockSize), out(kBlockSize);
  int flush = Z_NO_FLUSH;
  do {
    uint32_t read = source.ReadBytes(in.data(), kBlockSize);
    // A source that cannot tell its end is finished by its first empty read.
    flush = source.IsAtEnd() || read == 0 ? Z_FINISH : Z_NO_FLUSH;
    stream.next_in = in.data();
    stream.avail_in = read;
    // zlib may hold output back, so the block is drained until a call leaves room in the output
    // buffer, meaning all pending output for this input has been written.
    do {
      stream.next_out = out.data();
      stream.avail_out = kBlockSize;
      result = deflate(&stream, flush);
      ZL_ASSERT_MSG(result != Z_STREAM_ERROR, "ret != Z_STREAM_ERROR");
      uint32_t produced = kBlockSize - stream.avail_out;
      if (destination.WriteBytes(out.data(), produced) != produced) {
        deflateEnd(&stream);
        return -1;
      }
    } while (stream.avail_out == 0);
    // Every byte read must be consumed before the next read overwrites the input buffer.
    ZL_ASSERT_MSG(stream.avail_in == 0, "strm.avail_in == 0");
  } while (flush != Z_FINISH);
  ZL_ASSERT_MSG(result == Z_STREAM_END, "ret == Z_STREAM_END");
  deflateEnd(&stream);
  return Z_OK;
}

int USZip::Inflate(USStream& source, USStream& destination) {
  z_stream stream = {};
  int result = inflateInit2(&stream, DEFAULT_WBITS);
  if (result != Z_OK) return result;

  std::vector<uint8_t> in(kBlockSize), out(kBlockSize);
  while (result != Z_STREAM_END) {
    uint32_t read = source.ReadBytes(in.data(), kBlockSize);
    // Input that ends before the end of the deflate stream leaves the loop here and is reported as
    // Z_DATA_ERROR below.
    if (read == 0) break;
    stream.next_in = in.data();
    stream.avail_in = read;
    do {
      stream.next_out = out.data();
      stream.avail_out = kBlockSize;
      result = inflate(&stream, Z_NO_FLUSH);
      ZL_ASSERT_MSG(result != Z_STREAM_ERROR, "ret != Z_STREAM_ERROR");
      // A dictionary request is reported as corrupt data, since no dictionary is ever supplied.
      if (result == Z_NEED_DICT) result = Z_DATA_ERROR;
      if (result == Z_DATA_ERROR || result == Z_MEM_ERROR) {
        inflateEnd(&stream);
        return result;
      }
      uint32_t produced = kBlockSize - stream.avail_out;
      if (destination.WriteBytes(out.data(), produced) != produced) {
        inflateEnd(&stream);
        return -1;
      }
    } while (stream.avail_out == 0);
  }
  inflateEnd(&stream);
  // Bytes left in the input block after the stream's end are not handed back to the source.
  return result == Z_STREAM_END ? Z_OK : Z_DATA_ERROR;
}

int USZip::DeflateBuffer(const void* data, uint32_t size, USLeanArray<uint8_t>& out, int level) {
  return ConvertBuffer(data, size, out,
                       [level](USStream& source, USStream& destination) { return Deflate(source, destination, level); });
}

int USZip::InflateBuffer(const void* data, uint32_t size, USLeanArray<uint8_t>& out) {
  return ConvertBuffer(data, size, out, [](USStream& source, USStream& destination) { return Inflate(source, destination); });
}

const char* USZip::GetErrorString(int code) {
  zl_fputs("zpipe: ", zl_stderr);
  switch (code) {
    case Z_VERSION_ERROR: return "zpipe: zlib version mismatch!";
    case Z_MEM_ERROR: return "zpipe: out of memory";
    case Z_DATA_ERROR: return "zpipe: invalid or incomplete deflate data";
    case Z_STREAM_ERROR: return "zpipe: invalid compression level";
    case Z_ERRNO:
      if (zl_ferror(zl_stdin)) return "zpipe: error reading stdin";
      if (zl_ferror(zl_stdout)) return "zpipe: error writing stdout";
      return "zpipe: ok";
    default: return "zpipe: ok";
  }
}
