/*
 * Each public operation holds the store's mutex for its whole run. Lock and Unlock instead hold it
 * across calls and count the hand-outs. Decode and Encode wrap the bytes in a stream, run a reader
 * or writer over them into a chunked memory stream, and only then copy the result back through
 * Replace. Operations that would reallocate refuse while the bytes are handed out.
 */
#include "USByteStore.h"

#include "USBase64Reader.h"
#include "USBase64Writer.h"
#include "USByteStream.h"
#include "USDeflateReader.h"
#include "USDeflateWriter.h"
#include "USFileStream.h"
#include "USMemStream.h"
#include "zl_assert.h"

#include <cstring>
#include <mutex>

namespace {

// Large chunks keep the chunk table short when whole buffers are decoded.
const uint32_t kContentChunkSize = 65536;

}  // namespace

USByteStore::~USByteStore() {
  // Waits for any thread that is inside an operation or holding a hand-out before freeing.
  std::lock_guard<USMutex> lock(mMutex);
  mBytes.Clear();
}

bool USByteStore::Load(const char* fileName) {
  USFileStream file;
  if (!file.Open(fileName, USFileStream::READ)) return false;
  std::lock_guard<USMutex> lock(mMutex);
  if (IsHandedOut() || !mBytes.Init(file.GetLength())) return false;
  file.ReadBytes(mBytes.Data(), mBytes.Size());
  return true;
}

bool USByteStore::Load(const void* bytes, uint32_t size) {
  std::lock_guard<USMutex> lock(mMutex);
  if (IsHandedOut() || !mBytes.Init(size)) return false;
  // The copy is skipped for size 0, so an empty load may pass null.
  if (size) std::memcpy(mBytes.Data(), bytes, size);
  return true;
}

bool USByteStore::Save(const char* fileName) {
  USFileStream file;
  if (!file.Open(fileName, USFileStream::READ_WRITE_NEW)) return false;
  std::lock_guard<USMutex> lock(mMutex);
  return file.WriteBytes(mBytes.Data(), mBytes.Size()) == mBytes.Size();
}

bool USByteStore::Init(uint32_t size) {
  std::lock_guard<USMutex> lock(mMutex);
  return !IsHandedOut() && mBytes.Init(size);
}

bool USByteStore::Clear() {
  std::lock_guard<USMutex> lock(mMutex);
  if (IsHandedOut()) return false;
  mBytes.Clear();
  return true;
}

void USByteStore::Lock(void** bytes, uint32_t* size) {
  // The mutex is re-entrant, so the holder's thread may still call other operations; those see the
  // count and refuse to replace the bytes. Other threads block until Unlock.
  mMutex.Lock();
  ++mLockCount;
  *bytes = mBytes.Data();
  *size = mBytes.Size();
}

void USByteStore::Unlock() {
  ZL_ASSERT_MSG(mLockCount > 0, "mLockCount > 0");
  // The count drops before the mutex is released, so no other thread sees it still raised.
  --mLockCount;
  mMutex.Unlock();
}

void USByteStore::Detach() {
  std::lock_guard<USMutex> lock(mMutex);
  mBytes.Forget();
}

bool USByteStore::Decode(USStreamReader& reader) {
  std::lock_guard<USMutex> lock(mMutex);
  if (IsHandedOut()) return false;
  USByteStream source;
  // Wraps the bytes without copying them; capacity and length are both the current size.
  source.SetBuffer(mBytes.Data(), mBytes.Size(), mBytes.Size());
  if (!reader.Open(source)) return false;
  USMemStream content;
  content.SetChunkSize(kContentChunkSize);
  content.WriteStream(reader);
  bool failed = reader.HasFailed();
  reader.Close();
  return !failed && Replace(content);
}

bool USByteStore::Encode(USStreamWriter& writer) {
  std::lock_guard<USMutex> lock(mMutex);
  if (IsHandedOut()) return false;
  USMemStream content;
  content.SetChunkSize(kContentChunkSize);
  if (!writer.Open(content)) return false;
  uint32_t accepted = mBytes.Size() ? writer.WriteBytes(mBytes.Data(), mBytes.Size()) : 0;
  // Close comes before Replace so that a writer's final output, such as base64 padding, is in the
  // content. An empty store writes nothing and counts as fully accepted.
  writer.Close();
  return accepted == mBytes.Size() && Replace(content);
}

bool USByteStore::Replace(USMemStream& content) {
  uint32_t length = content.GetLength();
  if (!mBytes.Init(length)) return false;
  // Writing left the cursor at the end, so it is rewound before copying back.
  content.Seek(0, SEEK_SET);
  return content.ReadBytes(mBytes.Data(), length) == length;
}

bool USByteStore::Base64Decode() {
  USBase64Reader reader;
  return Decode(reader);
}

bool USByteStore::Base64Encode() {
  USBase64Writer writer;
  return Encode(writer);
}

bool USByteStore::Inflate(int windowBits) {
  USDeflateReader reader;
  reader.SetWindowBits(windowBits);
  return Decode(reader);
}

bool USByteStore::Deflate(int level, int windowBits) {
  USDeflateWriter writer;
  writer.SetCompressionLevel(level);
  writer.SetWindowBits(windowBits);
  return Encode(writer);
}

void USByteStore::Salt(uint32_t key) {
  std::lock_guard<USMutex> lock(mMutex);
  // Byte by byte, as the little-endian words would be.
  uint32_t wordBytes = mBytes.Size() / 4 * 4;
  // Only whole words are salted, so 10 bytes salt the first 8. Byte i takes key byte i % 4, lowest
  // first: key 0x11223344 XORs 0x44, 0x33, 0x22, 0x11. Salting twice with the same key restores
  // the bytes.
  for (uint32_t i = 0; i < wordBytes; ++i) mBytes[i] ^= static_cast<uint8_t>(key >> (8 * (i % 4)));
}

uint32_t USByteStore::GetSize() {
  std::lock_guard<USMutex> lock(mMutex);
  return mBytes.Size();
}
