/*
 * Serves one archive entry as a byte stream of its uncompressed length. Open copies the entry's
 * directory record, and OpenData opens a handle of the stream's own, skips the local header and
 * picks one of three modes: DIRECT reads the archive file in place; WHOLE inflates entries of up
 * to 8192 bytes at open and then closes the file; STREAMING inflates large entries with zlib into
 * two cached 2048-byte blocks. mCursor is the logical position in every mode. mLastInflatedBlock
 * records how far the inflater has got, so a read behind it rewinds to mDataOffset and inflates
 * again from the start.
 */
#include "ZLZipStream.h"

#include "zl_util.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

// One per thread, kept: making one costs more than inflating a small entry.
libdeflate_decompressor* ThreadDecompressor() {
  // The decompressor is freed when its thread ends; if allocation failed it stays null, and
  // InflateWhole checks for that.
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
      libdeflate_alloc_decompressor());
  return decompressor.get();
}

}  // namespace

ZLZipStream::~ZLZipStream() {
  Close();
}

ZLZipStream* ZLZipStream::Open(const ZLZipArchive& archive, const char* entryname) {
  const ZLZipFileEntry* entry = archive.LookupFile(entryname);
  if (!entry) return nullptr;

  auto* stream = new ZLZipStream;
  stream->mEntry = *entry;
  // The copy's chain pointer would lead into the archive's list, which the stream neither walks
  // nor owns.
  stream->mEntry.mNext = nullptr;
  if (stream->OpenData(archive)) return stream;
  // The destructor's Close releases whatever OpenData had opened before it failed.
  delete stream;
  return nullptr;
}

bool ZLZipStream::OpenData(const ZLZipArchive& archive) {
  mFile = std::fopen(archive.GetFilename().c_str(), "rb");
  if (!mFile) return false;
  ZLFileHeader header;
  if (std::fseek(mFile, static_cast<long>(mEntry.mFileHeaderAddr), SEEK_SET) != 0 || !header.Read(mFile)) return false;
  if (header.mSignature != ZIP_LOCAL_SIGNATURE && header.mSignature != PACK_LOCAL_SIGNATURE) return false;
  // The local header's name and extra lengths are used, not the central directory's, because the
  // two may differ.
  long skip = static_cast<long>(header.mNameLength) + header.mExtraFieldLength;
  if (std::fseek(mFile, skip, SEEK_CUR) != 0) return false;
  // DIRECT seeks, RestartInflater and InflateWhole all return to this offset.
  mDataOffset = std::ftell(mFile);

  if (mEntry.mUncompressedSize == mEntry.mCompressedSize) {
    mMode = DIRECT;
    // Equal sizes open only for a stored entry; a deflated entry whose sizes happen to match fails
    // to open here.
    return mEntry.mCompression == 0;
  }
  mInputLength = std::min(mEntry.mCompressedSize, INPUT_SIZE);
  // For example, an uncompressed size of 8192 opens WHOLE, and 8193 opens STREAMING.
  return mEntry.mUncompressedSize <= WHOLE_LIMIT ? OpenWhole() : OpenStreaming();
}

bool ZLZipStream::OpenWhole() {
  mMode = WHOLE;
  uint32_t size = mEntry.mUncompressedSize;
  // Taking at least one byte gives an empty entry a real buffer, so a later memcpy of zero bytes
  // still has a valid pointer.
  mBuffer = static_cast<uint8_t*>(zl_malloc(std::max(size, 1u)));
  if (!mBuffer) return false;

  bool whole = false;
  if (mEntry.mCompression == 0) {
    // A stored entry succeeds only if size bytes could be read; a compressed size smaller than
    // size always fails.
    whole = std::fread(mBuffer, 1, std::min(size, mEntry.mCompressedSize), mFile) == size;
  } else {
    whole = InflateWhole(mBuffer);
  }
  // From here on, WHOLE reads and seeks only touch mBuffer and mCursor.
  std::fclose(mFile);
  mFile = nullptr;
  // A corrupt entry would otherwise come back at full length with undefined bytes.
  return whole;
}

bool ZLZipStream::OpenStreaming() {
  mMode = STREAMING;
  if (mEntry.mCompression != 0 && !StartInflater()) return false;
  // A single allocation: first the input piece, then slot 0, then slot 1.
  mBuffer = static_cast<uint8_t*>(zl_malloc(mInputLength + 2 * BLOCK_SIZE));
  if (!mBuffer) return false;
  mInput = mBuffer;
  mSlots[0].mData = mBuffer + mInputLength;
  mSlots[1].mData = mSlots[0].mData + BLOCK_SIZE;
  return true;
}

bool ZLZipStream::StartInflater() {
  mInflater = z_stream();
  // Negative window bits mean raw deflate with no zlib header, which is how zip stores entries.
  if (inflateInit2(&mInflater, -MAX_WBITS) != Z_OK) return false;
  mInflating = true;
  mCompressedConsumed = 0;
  mLastInflatedBlock = -1;
  return true;
}

bool ZLZipStream::RestartInflater() {
  if (mInflating) inflateEnd(&mInflater);
  mInflating = false;
  // Inflate cannot go backwards, so the file returns to the data's start and the inflater begins
  // again at block 0.
  return std::fseek(mFile, mDataOffset, SEEK_SET) == 0 && StartInflater();
}

uint32_t ZLZipStream::InflatePass(uint8_t* out, uint32_t size) {
  mInflater.next_out = out;
  mInflater.avail_out = size;
  while (mInflater.avail_out > 0) {
    // New input is read only once the last piece is used up, and never beyond the entry's
    // compressed size.
    if (mInflater.avail_in == 0 && mCompressedConsumed < mEntry.mCompressedSize) {
      uint32_t want = std::min(mInputLength, mEntry.mCompressedSize - mCompressedConsumed);
      size_t got = std::fread(mInput, 1, want, mFile);
      // A truncated archive stops the pass here and yields a short count.
      if (got == 0) break;
      mCompressedConsumed += static_cast<uint32_t>(got);
      mInflater.next_in = mInput;
      mInflater.avail_in = static_cast<uInt>(got);
    }
    int result = inflate(&mInflater, Z_SYNC_FLUSH);
    if (result == Z_OK) continue;
    // Z_BUF_ERROR means no progress is possible, as when input runs out. It ends the pass like
    // Z_STREAM_END without setting mError.
    if (result != Z_STREAM_END && result != Z_BUF_ERROR) mError = true;
    break;
  }
  return size - mInflater.avail_out;
}

void ZLZipStream::AffirmBlock(int32_t block) {
  // Blocks go to slots by parity, so two neighbouring blocks are always held at once and a read
  // across their boundary needs no second inflation.
  CacheSlot& slot = mSlots[block & 1];
  if (slot.mBlockID == block) return;
  slot.mBlockID = block;
  slot.mBase = static_cast<uint32_t>(block) * BLOCK_SIZE;
  slot.mSize = 0;

  if (mEntry.mCompression == 0) {
    // For example, a base of 4096 with a compressed size of 5000 gives 904 bytes, and a base past
    // the end gives 0.
    uint32_t size = std::min(BLOCK_SIZE, mEntry.mCompressedSize - std::min(slot.mBase, mEntry.mCompressedSize));
    if (std::fseek(mFile, mDataOffset + static_cast<long>(slot.mBase), SEEK_SET) == 0) {
      slot.mSize = static_cast<uint32_t>(std::fread(slot.mData, 1, size, mFile));
    }
    return;
  }
  if (block < mLastInflatedBlock && !RestartInflater()) {
    mError = true;
    return;
  }
  // Skipped blocks are inflated into this slot and overwritten. For example, with last block 0 and
  // block 3 asked for, blocks 1 to 3 pass through slot 1. The other slot's data stays valid after
  // a restart, because a block's bytes do not depend on the inflater's history.
  while (mLastInflatedBlock < block) {
    slot.mSize = InflatePass(slot.mData, BLOCK_SIZE);
    ++mLastInflatedBlock;
  }
}

size_t ZLZipStream::ReadDirect(void* buffer, size_t size) {
  // Seek and UnGetChar keep the file at mDataOffset + mCursor, and Read has already clamped size
  // to the entry.
  size_t got = std::fread(buffer, 1, size, mFile);
  mCursor += static_cast<uint32_t>(got);
  return got;
}

size_t ZLZipStream::ReadPushedBack(uint8_t*& out, size_t& size) {
  size_t delivered = 0;
  while (size > 0 && mPushbackCount > 0) {
    *out++ = static_cast<uint8_t>(mPushback[--mPushbackCount]);
    --size;
    ++delivered;
    ++mCursor;
  }
  return delivered;
}

bool ZLZipStream::CanInflateDirect(size_t size) const {
  // The cursor must sit on a block boundary exactly where the inflater stands, with at least one
  // whole block asked for.
  return mInflating && size >= BLOCK_SIZE && mCursor % BLOCK_SIZE == 0 &&
         static_cast<int32_t>(mCursor / BLOCK_SIZE) == mLastInflatedBlock + 1;
}

// Whole blocks that follow the inflater's position go straight into the caller's
// buffer; the last two of them are then cached as if they had been inflated there.
size_t ZLZipStream::InflateDirect(uint8_t* out, size_t size) {
  int32_t first = mLastInflatedBlock + 1;
  // The request is rounded down to whole blocks, so 5000 bytes ask for 4096.
  uint32_t wanted = static_cast<uint32_t>(std::min<size_t>(size / BLOCK_SIZE * BLOCK_SIZE, UINT32_MAX - BLOCK_SIZE));
  uint32_t produced = InflatePass(out, wanted);
  // Rounded up: 4096 bytes produced make 2 blocks, and so do 3000 at the entry's end.
  int32_t blocks = static_cast<int32_t>((produced + BLOCK_SIZE - 1) / BLOCK_SIZE);
  mLastInflatedBlock = first + std::max(blocks, 1) - 1;
  // For example, with first 10 and blocks 5, blocks 13 and 14 are cached. A following short read,
  // or a step back within them, then needs no restart.
  for (int32_t block = std::max(first, first + blocks - 2); block < first + blocks; ++block) {
    CacheSlot& slot = mSlots[block & 1];
    uint32_t offset = static_cast<uint32_t>(block - first) * BLOCK_SIZE;
    slot.mBlockID = block;
    slot.mBase = static_cast<uint32_t>(block) * BLOCK_SIZE;
    // Only the final block can be partial.
    slot.mSize = std::min(BLOCK_SIZE, produced - offset);
    std::memcpy(slot.mData, out + offset, slot.mSize);
  }
  mCursor += produced;
  return produced;
}

bool ZLZipStream::CanInflateWhole(size_t size) const {
  // Only a fresh streaming stream that is asked for the entire entry in one read qualifies.
  return mEntry.mCompression != 0 && mCursor == 0 && size == mEntry.mUncompressedSize && mPushbackCount == 0 &&
         mLastInflatedBlock == -1 && mCompressedConsumed == 0;
}

// The compressed bytes are read whole, and the archive's cursor put back where
// the block-wise inflater expects it. False on damaged data, which the
// block-wise inflater then reads as far as it can and reports.
bool ZLZipStream::InflateWhole(uint8_t* out) {
  libdeflate_decompressor* decompressor = ThreadDecompressor();
  uint32_t size = mEntry.mCompressedSize;
  // A temporary buffer as large as the compressed data.
  auto* input = static_cast<uint8_t*>(zl_malloc(size ? size : 1));
  if (!decompressor || !input) {
    zl_free(input);
    return false;
  }
  bool read = std::fread(input, 1, size, mFile) == size;
  size_t produced = 0;
  bool inflated = read && libdeflate_deflate_decompress(decompressor, input, size, out, mEntry.mUncompressedSize,
                                                        &produced) == LIBDEFLATE_SUCCESS;
  zl_free(input);
  // The rewind lets the block-wise inflater start from the data when this fails.
  // mCompressedConsumed is still 0.
  bool rewound = std::fseek(mFile, mDataOffset, SEEK_SET) == 0;
  return inflated && rewound && produced == mEntry.mUncompressedSize;
}

size_t ZLZipStream::ReadCached(uint8_t* out, size_t size) {
  size_t delivered = 0;
  while (size > 0) {
    if (CanInflateDirect(size)) {
      size_t count = InflateDirect(out, size);
      if (count == 0) break;
      out += count;
      size -= count;
      delivered += count;
      continue;
    }
    AffirmBlock(static_cast<int32_t>(mCursor / BLOCK_SIZE));
    const CacheSlot& slot = mSlots[(mCursor / BLOCK_SIZE) & 1];
    // For example, a cursor of 5000 lies in block 2, whose base is 4096, so the offset is 904.
    uint32_t offset = mCursor - slot.mBase;
    // A short slot means the data ended early or was corrupt, so the read comes back short.
    if (offset >= slot.mSize) break;
    size_t count = std::min<size_t>(slot.mSize - offset, size);
    std::memcpy(out, slot.mData + offset, count);
    out += count;
    size -= count;
    delivered += count;
    mCursor += static_cast<uint32_t>(count);
  }
  return delivered;
}

size_t ZLZipStream::Read(void* buffer, size_t size) {
  // For example, with a length of 100 and the cursor at 90, a request for 50 becomes 10.
  size = std::min<size_t>(size, mEntry.mUncompressedSize - std::min(mCursor, mEntry.mUncompressedSize));
  if (mMode == DIRECT) return ReadDirect(buffer, size);

  auto* out = static_cast<uint8_t*>(buffer);
  // If this fails, the cursor has not moved and the block-wise path below overwrites out and
  // reports any damage.
  if (mMode == STREAMING && CanInflateWhole(size) && InflateWhole(out)) {
    mCursor = mEntry.mUncompressedSize;
    return size;
  }
  size_t delivered = ReadPushedBack(out, size);
  if (mMode == WHOLE) {
    // mCursor already stands past the pushed-back bytes, so the copy resumes right after them.
    std::memcpy(out, mBuffer + mCursor, size);
    mCursor += static_cast<uint32_t>(size);
    return delivered + size;
  }
  return delivered + ReadCached(out, size);
}

int ZLZipStream::Seek(int64_t offset, int origin) {
  int64_t target = 0;
  switch (origin) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = mCursor + offset; break;
    case SEEK_END: target = mEntry.mUncompressedSize + offset; break;
    // An unknown origin seeks to 0.
    default: break;
  }
  // Seeking to exactly the end is allowed; after that, reads return 0.
  if (target < 0 || target > mEntry.mUncompressedSize) return -1;
  // Only DIRECT keeps a file position. The other modes find their block from mCursor at the next
  // read.
  if (mMode == DIRECT && std::fseek(mFile, mDataOffset + static_cast<long>(target), SEEK_SET) != 0) return -1;
  mCursor = static_cast<uint32_t>(target);
  // Pushed-back bytes are dropped, as with stdio's fseek.
  mPushbackCount = 0;
  return 0;
}

int ZLZipStream::UnGetChar(char c) {
  if (mCursor == 0) return -1;
  if (mMode == DIRECT) {
    // The byte read again is the archive's own, whatever was pushed.
    int result = std::fseek(mFile, -1, SEEK_CUR);
    if (result == 0) --mCursor;
    return result;
  }
  if (mPushbackCount >= MAX_PUSHBACK) return -1;
  mPushback[mPushbackCount++] = c;
  --mCursor;
  return 0;
}

void ZLZipStream::Close() {
  // The file and the inflater are released and marked, so the destructor's call after an explicit
  // Close does not close them again.
  if (mFile) std::fclose(mFile);
  mFile = nullptr;
  if (mInflating) inflateEnd(&mInflater);
  mInflating = false;
  zl_free(mBuffer);
  mBuffer = nullptr;
  mInput = nullptr;
}
