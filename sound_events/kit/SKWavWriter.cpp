/*
 * Writes a 44-byte WAV header for stereo 32-bit float at the caller's rate, then appends
 * interleaved stereo float frames. After every block, Write patches the RIFF size at byte 4 and
 * the data size at byte 40, seeks back to the end and flushes. Open must succeed before Write;
 * Close deletes the writer, and the destructor closes the file.
 */
#include "SKWavWriter.h"

#include "SKMemory.h"
#include "zl_util.h"

namespace {

constexpr uint32_t kHeaderBytes = 44;

void Put32(unsigned char* p, uint32_t value) {
  p[0] = static_cast<unsigned char>(value);
  p[1] = static_cast<unsigned char>(value >> 8);
  p[2] = static_cast<unsigned char>(value >> 16);
  p[3] = static_cast<unsigned char>(value >> 24);
}

void Put16(unsigned char* p, uint16_t value) {
  p[0] = static_cast<unsigned char>(value);
  p[1] = static_cast<unsigned char>(value >> 8);
}

}  // namespace

SKResult SKWavWriter::Open(const char* path, int rate, SKWavWriter** writer) {
  if (!path || !writer) return SK_ERR_INVALID_PARAM;
  *writer = nullptr;
  ZLFILE* file = zl_fopen(path, "wb");
  if (!file) return SK_ERR_FILE_BAD;
  // Only the fixed tags are set here; the zero bytes are sizes and fields filled below.
  unsigned char header[kHeaderBytes] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  Put32(header + 16, 16);
  Put16(header + 20, 3);  // IEEE float
  Put16(header + 22, 2);
  Put32(header + 24, static_cast<uint32_t>(rate));
  // Byte rate is the rate times 8, since a stereo float frame is 8 bytes: 48000 Hz gives 384000.
  Put32(header + 28, static_cast<uint32_t>(rate) * 8);
  Put16(header + 32, 8);
  Put16(header + 34, 32);
  header[36] = 'd';
  header[37] = 'a';
  header[38] = 't';
  header[39] = 'a';
  // The RIFF size counts everything after its own 8 bytes, so with no data yet it is 36.
  Put32(header + 4, kHeaderBytes - 8);
  if (zl_fwrite(header, 1, sizeof(header), file) != sizeof(header)) {
    zl_fclose(file);
    return SK_ERR_FILE_BAD;
  }
  zl_fflush(file);
  *writer = SKNew<SKWavWriter>();
  // The opened file is closed on allocation failure so no handle is left behind.
  if (!*writer) {
    zl_fclose(file);
    return SK_ERR_MEMORY;
  }
  (*writer)->mFile = file;
  return SK_OK;
}

void SKWavWriter::Close(SKWavWriter* writer) {
  SKDelete(writer);
}

SKWavWriter::~SKWavWriter() {
  if (mFile) zl_fclose(mFile);
}

SKResult SKWavWriter::Write(const float* frames, unsigned int count) {
  // Each frame is two floats: 512 frames make 4096 bytes.
  size_t bytes = sizeof(float) * 2 * count;
  if (zl_fwrite(frames, 1, bytes, mFile) != bytes) return SK_ERR_FILE_BAD;
  mDataBytes += static_cast<uint32_t>(bytes);
  unsigned char size[4];
  Put32(size, kHeaderBytes - 8 + mDataBytes);
  zl_fseek(mFile, 4, SEEK_SET);
  zl_fwrite(size, 1, 4, mFile);
  Put32(size, mDataBytes);
  zl_fseek(mFile, 40, SEEK_SET);
  zl_fwrite(size, 1, 4, mFile);
  // Returns to the end so that the next Write appends after the data just written.
  zl_fseek(mFile, 0, SEEK_END);
  zl_fflush(mFile);
  return SK_OK;
}
