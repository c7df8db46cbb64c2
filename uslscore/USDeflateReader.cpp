/*
 * Serves inflated bytes out of a deflate stream on demand, keeping two 2048-byte blocks in one
 * cache, chosen by the parity of the block number. ReadBytes maps the cursor to a block, and
 * AffirmBlock makes that block resident. It inflates forward when it can; otherwise it restarts
 * from mBase and inflates again from the beginning. FillBlock records the total size once inflate
 * returns a short block. SetCursor only moves the cursor, and the work happens on the next read.
 */
#include "USDeflateReader.h"

#include "USZip.h"
#include "zl_util.h"

#include <algorithm>
#include <cstring>

USDeflateReader::~USDeflateReader() {
  Close();
}

bool USDeflateReader::Open(USStream& stream) {
  Close();
  // A value-initialised z_stream has null allocators, so inflateInit2 uses zlib's defaults.
  mZStream = z_stream();
  if (inflateInit2(&mZStream, mWindowBits) != Z_OK) return false;
  mStream = &stream;
  // Where the compressed data starts, so Restart can seek back to it.
  mBase = stream.GetCursor();
  mFailed = false;
  mEnded = false;
  mInputChunk = static_cast<uint8_t*>(zl_malloc(BLOCK_SIZE));
  mCache = static_cast<uint8_t*>(zl_malloc(2 * BLOCK_SIZE));
  for (int i = 0; i < 2; ++i) {
    mBlocks[i] = Block();
    mBlocks[i].mData = mCache + i * BLOCK_SIZE;
  }
  mNextBlock = 0;
  return true;
}

void USDeflateReader::Close() {
  if (!mStream) return;
  inflateEnd(&mZStream);
  zl_free(mInputChunk);
  zl_free(mCache);
  mInputChunk = nullptr;
  mCache = nullptr;
  mStream = nullptr;
  mBase = 0;
  mCursor = 0;
  mInflatedSize = 0;
  mFurthest = 0;
}

uint32_t USDeflateReader::GetLength() {
  // Until the end has been found, the length is only as far as reads have reached.
  return std::max(mInflatedSize, mFurthest);
}

bool USDeflateReader::IsAtEnd() {
  // False until the inflated size is known.
  return mInflatedSize && mCursor >= mInflatedSize;
}

int32_t USDeflateReader::SetCursor(uint32_t offset) {
  mCursor = offset;
  return 0;
}

uint32_t USDeflateReader::InflateChunk(uint8_t* out, uint32_t size) {
  if (mEnded) return 0;
  mZStream.next_out = out;
  mZStream.avail_out = size;
  uint32_t produced = 0;
  while (produced < size) {
    if (mZStream.avail_in == 0) {
      uint32_t read = mStream->ReadBytes(mInputChunk, BLOCK_SIZE);
      // The compressed input ran out before the deflate data ended.
      if (read == 0) {
        mFailed = true;
        break;
      }
      mZStream.next_in = mInputChunk;
      mZStream.avail_in = read;
    }
    uint32_t before = mZStream.avail_out;
    int result = inflate(&mZStream, Z_SYNC_FLUSH);
    produced += before - mZStream.avail_out;
    // Any result other than Z_OK ends inflating; only Z_STREAM_END leaves mFailed unset.
    if (result == Z_OK) continue;
    mEnded = true;
    if (result != Z_STREAM_END) {
      mFailed = true;
      zl_printf("%s\n", USZip::GetErrorString(result));
    }
    break;
  }
  return produced;
}

void USDeflateReader::FillBlock(Block& block) {
  // Past the known end there is nothing to inflate, and the block keeps the size 0 given by
  // SetBlock.
  if (mInflatedSize && block.mBase >= mInflatedSize) return;
  uint32_t produced = InflateChunk(block.mData, BLOCK_SIZE);
  block.mSize = produced;
  // mNextBlock counts the blocks inflated since Restart, which is why blocks must be filled
  // strictly in order. If the third block (mNextBlock 2) produces 100 bytes, the inflated size is
  // 2 * 2048 + 100 = 4196.
  if (produced < BLOCK_SIZE) mInflatedSize = static_cast<uint32_t>(mNextBlock) * BLOCK_SIZE + produced;
  ++mNextBlock;
}

void USDeflateReader::SetBlock(Block& block, int32_t id) {
  block.mID = id;
  block.mBase = static_cast<uint32_t>(id) * BLOCK_SIZE;
  block.mSize = 0;
}

bool USDeflateReader::Restart() {
  // Reset in place: zlib's state points back at its own z_stream, which must not be copied.
  if (inflateReset2(&mZStream, mWindowBits) != Z_OK) return false;
  mZStream.next_in = nullptr;
  mZStream.avail_in = 0;
  mEnded = false;
  mStream->Seek(static_cast<int32_t>(mBase), SEEK_SET);
  mNextBlock = 0;
  return true;
}

void USDeflateReader::AffirmBlock(int32_t id) {
  Block& block = mBlocks[id & 1];
  if (block.mID == id) return;
  int32_t previous = block.mID;
  SetBlock(block, id);

  // Going backwards restarts and inflates blocks 0 to id into this one buffer, each pass
  // overwriting the last.
  if (id < previous) {
    if (!Restart()) return;
    for (int32_t i = 0; i <= id; ++i) FillBlock(block);
    return;
  }
  Block& other = mBlocks[(id + 1) & 1];
  // Unless block id - 1 was the last one inflated, restarts and inflates blocks 0 to id - 1
  // through the other buffer, so the inflate position reaches id.
  if (other.mID < id - 1 || mNextBlock != id) {
    if (!Restart()) return;
    SetBlock(other, id - 1);
    for (int32_t i = 0; i < id; ++i) FillBlock(other);
  }
  FillBlock(block);
}

uint32_t USDeflateReader::ReadBytes(void* buffer, uint32_t size) {
  if (size == 0 || !mStream) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t copied = 0;
  while (copied < size) {
    int32_t id = static_cast<int32_t>(mCursor / BLOCK_SIZE);
    AffirmBlock(id);
    // Stops once the end is known, and clamps a cursor that was set beyond it.
    if (mInflatedSize && mCursor >= mInflatedSize) {
      mCursor = mInflatedSize;
      break;
    }
    const Block& block = mBlocks[id & 1];
    uint32_t offset = mCursor - block.mBase;
    // If the block holds nothing at this offset, for example after a failed inflate, count is 0
    // and the read ends.
    uint32_t count = block.mSize > offset ? std::min(block.mSize - offset, size - copied) : 0;
    if (count == 0) break;
    std::memcpy(out + copied, block.mData + offset, count);
    copied += count;
    mCursor += count;
  }
  // Recorded so that GetLength can report how far reads reached before the end is known.
  mFurthest = std::max(mFurthest, mCursor);
  return copied;
}
