/*
 * Loads a structured document from a container tagged with kTag. ReadFile inflates the header and
 * parses it into styles and a table of section records. Adopt moves that into mDocumentData and
 * queues one task per section, and each task reads and inflates its section's blocks from the file
 * on the simulation's task thread. A section counts as loaded once its atomic flag is set, and it
 * holds data only if every check passed. OnSynced waits for all tasks, then binds styles to font
 * slots and blocks to styles and image slots; scripts fill those slots through reserveFonts,
 * setFont, reserveImages and setImage, and reserving again clears the bindings until the next
 * OnSynced.
 */
#include "KXStructuredDocument.h"

#include "RIRAFont.h"
#include "RIRAGfxDevice.h"
#include "RIRALuaState.h"
#include "RIRASim.h"
#include "RIRATexture.h"
#include "USFileStream.h"
#include "USTask.h"
#include "USThread.h"
#include "zl_util.h"

#include <algorithm>
#include <cstring>

namespace {

// Packs the four characters with the first as the lowest byte; LoadSection compares this with the
// first 32-bit field read from the file.
constexpr uint32_t kTag = 'S' | 'D' << 8 | 'C' << 16 | static_cast<uint32_t>(' ') << 24;
constexpr uint32_t kContainerHeaderSize = 12;
// One section record is a float, a byte, a float and two 32-bit values, 4 + 1 + 4 + 4 + 4 = 17
// bytes, read in that order by ReadSectionInfo.
constexpr uint32_t kSectionRecordSize = 17;

// Fields of the header and the sections. A value the stream cannot supply
// reads as its default; what no default can mend (a text past the data, a
// count the data cannot hold) marks the reader failed.
class DocumentReader {
 public:
  explicit DocumentReader(USStream& stream) : mStream(stream) {}

  template <typename T>
  T Read(T fallback = T()) {
    return KXReadField<T>(mStream, fallback);
  }

  bool Text(std::string& text) {
    uint16_t length = Read<uint16_t>();
    // A length of MAX_TEXT or more, or one beyond the bytes left, fails before anything is
    // allocated.
    if (length >= KXStructuredDocument::MAX_TEXT || length > KXRemainingBytes(mStream)) return Fail();
    text.resize(length);
    mStream.ReadBytes(text.data(), length);
    return true;
  }

  bool Bytes(std::vector<char>& bytes, uint64_t count) {
    // The count is checked against what remains before resizing, so a stated size larger than the
    // data is never allocated.
    if (count > KXRemainingBytes(mStream)) return Fail();
    bytes.resize(count);
    mStream.ReadBytes(bytes.data(), static_cast<uint32_t>(count));
    return true;
  }

  // The product is taken in 64 bits, so a 32-bit count times a small record size cannot wrap; on
  // failure, Fail marks the reader and yields false.
  bool Fits(uint64_t count, uint64_t recordSize) { return count * recordSize <= KXRemainingBytes(mStream) || Fail(); }
  // Returns false, so that a check can end with return Fail().
  bool Fail() { return mOk = false; }
  bool Ok() const { return mOk; }

 private:
  USStream& mStream;
  bool mOk = true;
};

bool ReadStyle(DocumentReader& reader, KXDocumentStyle& style) {
  if (!reader.Text(style.mName)) return false;
  // The width byte maps 0..255 to 0..1, and a missing byte reads as 255, that is, 1.
  style.mWidth = reader.Read<uint8_t>(255) / 255.0f;
  style.mAlignment = reader.Read<uint8_t>(1);
  style.mAdvances = reader.Read<uint8_t>(1) != 0;
  style.mSpaceBefore = reader.Read<float>(0.0f);
  style.mSpaceAfter = reader.Read<float>(1.0f);
  style.mColor.SetRGBA(reader.Read<uint32_t>());
  style.mFontIndex = reader.Read<uint8_t>();
  style.mNumFontSizes = reader.Read<uint8_t>();
  // A style must list at least one font size.
  if (style.mNumFontSizes == 0) return reader.Fail();
  for (uint32_t i = 0; i < style.mNumFontSizes; ++i) {
    // The threshold is read into a local first because C++ leaves the evaluation order of function
    // arguments unspecified, and the threshold must come off the stream before the size.
    uint16_t minimumHeight = reader.Read<uint16_t>();
    style.mFontSizes.emplace_back(minimumHeight, reader.Read<uint16_t>());
  }
  return reader.Ok();
}

bool ReadSectionInfo(DocumentReader& reader, KXSectionInfo& info) {
  info.mScrollSpeed = reader.Read<float>();
  info.mDeferred = reader.Read<uint8_t>() != 0;
  info.mSpaceBefore = reader.Read<float>();
  info.mOffset = reader.Read<uint32_t>();
  info.mUncompressedSize = reader.Read<uint32_t>();
  return reader.Ok();
}

std::unique_ptr<KXDocumentData> ParseHeader(USStream& stream) {
  DocumentReader reader(stream);
  auto data = std::make_unique<KXDocumentData>();
  // The style count is one byte, so there are at most 255 styles.
  data->mStyles.resize(reader.Read<uint8_t>());
  for (KXDocumentStyle& style : data->mStyles) {
    if (!ReadStyle(reader, style)) return nullptr;
  }
  uint16_t sections = reader.Read<uint16_t>();
  // Checked before allocating, so a section count that the rest of the header cannot hold fails
  // without building that many records.
  if (!reader.Fits(sections, kSectionRecordSize)) return nullptr;
  // Built by construction rather than by resize: each record holds an atomic loaded flag, and
  // constructing the elements in place needs no moves.
  data->mSectionInfo = std::vector<KXSectionInfo>(sections);
  for (KXSectionInfo& info : data->mSectionInfo) {
    if (!ReadSectionInfo(reader, info)) return nullptr;
  }
  return data;
}

// Every offset must start a zero-terminated name of allowed length inside the names bytes.
bool NamesAreSound(const KXDocumentBlock& block) {
  const std::vector<char>& names = block.mNames;
  for (uint32_t offset : block.mNameOffsets) {
    // An offset at or past the end of the name bytes has no name to start.
    if (offset >= names.size()) return false;
    const void* end = std::memchr(&names[offset], 0, names.size() - offset);
    // The length counted excludes the terminator, so it must stay below MAX_TEXT, the same bound
    // that Text uses.
    if (!end || static_cast<const char*>(end) - &names[offset] >= KXStructuredDocument::MAX_TEXT) return false;
  }
  return true;
}

bool ReadNames(DocumentReader& reader, KXDocumentBlock& block) {
  block.mSearchable = reader.Read<uint8_t>() != 0;
  if (!reader.Text(block.mText)) return false;
  uint32_t count = reader.Read<uint32_t>();
  uint32_t size = reader.Read<uint32_t>();
  // The name bytes come before the offsets in the stream; both the size and the count are checked
  // against the remaining data before anything is sized to them.
  if (!reader.Bytes(block.mNames, size) || !reader.Fits(count, sizeof(uint32_t))) return false;
  block.mNameOffsets.resize(count);
  for (uint32_t& offset : block.mNameOffsets) offset = reader.Read<uint32_t>();
  // A bad offset fails the block and also marks the reader failed.
  return NamesAreSound(block) || reader.Fail();
}

bool ReadBlock(DocumentReader& reader, KXDocumentBlock& block) {
  block.mStyleIndex = reader.Read<uint8_t>();
  // Any type outside the three handled here fails the block, and with it the whole section.
  block.mType = reader.Read<uint8_t>(3);
  switch (block.mType) {
    case KXDocumentBlock::TYPE_TEXT:
      return reader.Text(block.mText);
    case KXDocumentBlock::TYPE_IMAGE:
      // Only the slot index is read here; BindBlocks binds the texture later.
      block.mImageIndex = reader.Read<uint16_t>();
      return true;
    case KXDocumentBlock::TYPE_NAMES:
      return ReadNames(reader, block);
    default:
      return false;
  }
}

bool ReadSectionBlocks(USStream& stream, KXDocumentSection& section) {
  DocumentReader reader(stream);
  uint16_t count = reader.Read<uint16_t>();
  // Each block takes at least its style and type bytes.
  if (!reader.Fits(count, 2)) return false;
  section.mBlocks.resize(count);
  for (KXDocumentBlock& block : section.mBlocks) {
    if (!ReadBlock(reader, block)) return false;
  }
  return true;
}

// The smallest threshold's size for screens below every threshold, else the
// last pair whose threshold the screen reaches; 65535 never counts as smallest.
uint16_t ChooseFontSize(const std::vector<std::pair<uint16_t, uint16_t>>& sizes, uint32_t height) {
  const std::pair<uint16_t, uint16_t>* smallest = nullptr;
  for (const auto& pair : sizes) {
    if (pair.first != 0xFFFF && (!smallest || pair.first < smallest->first)) smallest = &pair;
  }
  uint16_t chosen = smallest ? smallest->second : 16;
  // With thresholds 480, 720 and 1080 and sizes 12, 16 and 24, a height of 400 gets 12 here
  // because 480 is above it, while a height of 900 goes on to the loop below and gets 16.
  if (smallest && smallest->first >= height) return chosen;
  // Pairs are taken in file order, not sorted, so with (1080, 24) listed before (480, 12) a height
  // of 1200 ends on 12; an empty list gives 16.
  for (const auto& pair : sizes) {
    if (pair.first <= height) chosen = pair.second;
  }
  return chosen;
}

}  // namespace

void KXDocumentStyle::SelectFontSize(uint32_t screenHeight) {
  mFontSize = ChooseFontSize(mFontSizes, screenHeight);
}

// Holds the document while its section is read, so that a script dropping a
// document mid-load leaves the worker nothing freed to write into.
class KXStructuredDocument::SectionTask : public USTask<SectionTask> {
 public:
  // The retain taken here is given back in LetGo, and mInfo points into the owner's section list,
  // which that retain keeps alive.
  SectionTask(KXStructuredDocument* owner, KXSectionInfo& info) : mOwner(owner), mInfo(info) { mOwner->Retain(); }
  void Execute() override { mOwner->LoadSection(mInfo); }
  void LetGo(SectionTask*) {
    // The count is lowered before Release, since Release may free the owner and leave mOwner
    // dangling.
    --mOwner->mSectionTasksPending;
    mOwner->Release();
  }

 private:
  KXStructuredDocument* mOwner;
  KXSectionInfo& mInfo;
};

KXStructuredDocument::KXStructuredDocument() {
  RTTI_BEGIN(KXStructuredDocument)
    RTTI_EXTEND(KXGameData)
  RTTI_END
}

KXStructuredDocument::~KXStructuredDocument() {
  // Empty reservations drop every font and texture the slots hold and clear the bindings made to
  // them.
  ReserveFonts(0);
  ReserveImages(0);
}

// A header that inflates to another size than it states fails the load.
bool KXStructuredDocument::ReadFile(const char* path) {
  USMemStream header;
  uint32_t statedSize = 0;
  uint32_t packedSize = 0;
  // Fails when the container cannot be read with this tag, or when the inflated header's length
  // differs from statedSize.
  if (!ReadContainer(path, kTag, header, statedSize, &packedSize) || header.GetLength() != statedSize) return false;
  mReadData = ParseHeader(header);
  if (!mReadData) return false;
  // Section offsets are stored relative to the end of the packed header, which follows the
  // container header; with a packed size of 500, an offset of 20 becomes 532 from the start of the
  // file.
  uint64_t base = static_cast<uint64_t>(packedSize) + kContainerHeaderSize;
  for (KXSectionInfo& info : mReadData->mSectionInfo) {
    uint64_t offset = base + info.mOffset;
    // A section beyond the reach of 32-bit offsets is empty: it cannot be in the file.
    info.mOffset = offset > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(offset);
  }
  // The path is kept only on success, so that LoadSection can reopen the file.
  mPath = path;
  return true;
}

// Sections that are not deferred are queued first, each kind in file order.
bool KXStructuredDocument::Adopt() {
  mDocumentData = std::move(mReadData);
  for (bool deferred : {false, true}) {
    for (KXSectionInfo& info : mDocumentData->mSectionInfo) {
      if (info.mDeferred == deferred) StartSectionTask(info);
    }
  }
  return true;
}

void KXStructuredDocument::StartSectionTask(KXSectionInfo& info) {
  RIRASim* sim = RIRAGlobals::GetPtr<RIRASim>();
  // With no simulation there is no task thread, so the section is marked loaded with no data and
  // reads as missing.
  if (!sim) {
    info.mIsLoaded.store(true, std::memory_order_release);
    return;
  }
  // Counted before the task starts, so OnSynced never sees zero while this task is outstanding.
  ++mSectionTasksPending;
  auto* task = new SectionTask(this, info);
  task->SetThread(&sim->GetTaskThread());
  // LetGo runs when the task is handed back; it lowers the count and releases the document.
  task->SetDelegate(task, &SectionTask::LetGo);
  task->Start();
}

// Task thread. The loaded flag is set last, whatever became of the section.
void KXStructuredDocument::LoadSection(KXSectionInfo& info) {
  auto section = std::make_unique<KXDocumentSection>();
  section->mScrollSpeed = info.mScrollSpeed;
  section->mSpaceBefore = info.mSpaceBefore;
  USFileStream file;
  USMemStream blocks;
  // The file's tag is read again, the offset must lie inside the file, and the seek must succeed,
  // with SetCursor answering 0.
  bool ok = file.OpenRead(mPath.c_str()) && KXReadField<uint32_t>(file) == kTag && info.mOffset < file.GetLength() &&
            file.SetCursor(info.mOffset) == 0;
  // The inflated blocks must come to exactly the stated size before they are parsed.
  ok = ok && InflateStated(file, blocks, info.mUncompressedSize) && blocks.GetLength() == info.mUncompressedSize &&
       ReadSectionBlocks(blocks, *section);
  // A section that failed any step keeps no data but is still marked loaded, so nothing waits on
  // it forever.
  if (ok) info.mData = std::move(section);
  // This release store pairs with the acquire loads in GetLoadedSectionData and ReserveImages, so
  // a reader that sees the flag also sees mData.
  info.mIsLoaded.store(true, std::memory_order_release);
}

const KXDocumentSection* KXStructuredDocument::GetLoadedSectionData(uint32_t index) const {
  if (!mDocumentData || index >= mDocumentData->mSectionInfo.size()) return nullptr;
  const KXSectionInfo& info = mDocumentData->mSectionInfo[index];
  // Null for an index out of range, a section still loading, or a section that failed.
  return info.mIsLoaded.load(std::memory_order_acquire) ? info.mData.get() : nullptr;
}

// Waits for every section and for its task to be handed back, then binds
// the styles to their fonts and the blocks to their styles and images; a slot
// or style that is missing is reported and leaves that binding unmade, and
// the wait answers false.
bool KXStructuredDocument::OnSynced() {
  if (!mDocumentData) return false;
  RIRASim* sim = RIRAGlobals::GetPtr<RIRASim>();
  // Without a simulation no task was started, so there is nothing to wait for.
  while (sim && mSectionTasksPending > 0) {
    sim->GetTaskThread().Publish();
    // Sleeps only while tasks remain after publishing.
    if (mSectionTasksPending > 0) USThread::Sleep(false);
  }
  // BindStyles runs first into a local, so that BindStyles and BindBlocks both run and both
  // report, whatever the other returns.
  bool stylesBound = BindStyles();
  return BindBlocks() && stylesBound;
}

bool KXStructuredDocument::BindStyles() {
  RIRAGfxDevice* device = RIRAGlobals::GetPtr<RIRAGfxDevice>();
  // With no device the height is 0, so each style takes its smallest threshold's size.
  uint32_t height = device ? device->GetHeight() : 0;
  bool ok = true;
  for (KXDocumentStyle& style : mDocumentData->mStyles) {
    if (style.mFontIndex >= mFonts.Size()) {
      zl_printf("KXStructuredDocument: style '%s' names font slot %u of %u\n", style.mName.c_str(),
                style.mFontIndex + 1u, mFonts.Size());
      ok = false;
      continue;
    }
    RIRAFont* font = mFonts[style.mFontIndex].Get();
    // The binding is rewritten only when the slot holds a different font.
    if (style.mFont.Get() != font) style.mFont.Set(font);
    style.SelectFontSize(height);
  }
  return ok;
}

bool KXStructuredDocument::BindBlocks() {
  std::vector<KXDocumentStyle>& styles = mDocumentData->mStyles;
  bool ok = true;
  for (KXSectionInfo& info : mDocumentData->mSectionInfo) {
    // Sections that failed, or that have no data, have no blocks to bind.
    if (!info.mData) continue;
    for (KXDocumentBlock& block : info.mData->mBlocks) {
      if (block.mType == KXDocumentBlock::TYPE_IMAGE) {
        bool inSlots = block.mImageIndex < mImages.Size();
        // An image index past the slots leaves that block's image as it was.
        if (inSlots) block.mImage.Set(mImages[block.mImageIndex].Get());
        ok = ok && inSlots;
      }
      bool styled = block.mStyleIndex < styles.size();
      // The style is a pointer into mStyles, so it stays valid only while that list is not
      // resized.
      block.mStyle = styled ? &styles[block.mStyleIndex] : nullptr;
      ok = ok && styled;
    }
  }
  // One message covers every missing slot or style.
  if (!ok) zl_printf("KXStructuredDocument: a block names an image slot or style that is missing\n");
  return ok;
}

void KXStructuredDocument::ReserveFonts(uint32_t count) {
  // Old slots are emptied and style bindings cleared before resizing, so no style keeps a font the
  // slots no longer hold; bindings return only at the next BindStyles.
  for (uint32_t i = 0; i < mFonts.Size(); ++i) mFonts[i].Set(*this, nullptr);
  if (mDocumentData) {
    for (KXDocumentStyle& style : mDocumentData->mStyles) style.mFont.Clear();
  }
  mFonts.Init(count);
}

bool KXStructuredDocument::SetFont(uint32_t index, RIRAFont* font) {
  // Slots are 0-based here, and an index past the reservation is refused.
  if (index >= mFonts.Size()) return false;
  mFonts[index].Set(*this, font);
  return true;
}

void KXStructuredDocument::ReserveImages(uint32_t count) {
  for (uint32_t i = 0; i < mImages.Size(); ++i) mImages[i].Set(*this, nullptr);
  for (uint32_t i = 0; mDocumentData && i < mDocumentData->mSectionInfo.size(); ++i) {
    const KXSectionInfo& info = mDocumentData->mSectionInfo[i];
    // Only sections whose flag is set are touched, so a block that a task is still writing is
    // never cleared from this thread.
    if (!info.mIsLoaded.load(std::memory_order_acquire) || !info.mData) continue;
    for (KXDocumentBlock& block : info.mData->mBlocks) block.mImage.Clear();
  }
  mImages.Init(count);
}

bool KXStructuredDocument::SetImage(uint32_t index, RIRATexture* texture) {
  if (index >= mImages.Size()) return false;
  mImages[index].Set(*this, texture);
  return true;
}

void KXStructuredDocument::RegisterLuaFuncs(RIRALuaState& state) {
  KXGameData::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"reserveFonts", _reserveFonts},
    {"setFont", _setFont},
    {"reserveImages", _reserveImages},
    {"setImage", _setImage},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

int KXStructuredDocument::_reserveFonts(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  KXStructuredDocument* self = state.GetLuaObject<KXStructuredDocument>(1, true);
  // A missing count reserves no slots, emptying every slot.
  if (self) self->ReserveFonts(state.GetValue<uint32_t>(2, 0));
  return 0;
}

// Slots count from 1; 0 is taken as 1.
int KXStructuredDocument::_setFont(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  KXStructuredDocument* self = state.GetLuaObject<KXStructuredDocument>(1, true);
  if (!self) return 0;
  uint32_t index = std::max<uint32_t>(state.GetValue<uint32_t>(2, 1), 1);
  if (!self->SetFont(index - 1, state.GetLuaObject<RIRAFont>(3, true)))
    zl_printf("KXStructuredDocument.setFont: slot %u of %u\n", index, self->mFonts.Size());
  return 0;
}

int KXStructuredDocument::_reserveImages(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  KXStructuredDocument* self = state.GetLuaObject<KXStructuredDocument>(1, true);
  if (self) self->ReserveImages(state.GetValue<uint32_t>(2, 0));
  return 0;
}

int KXStructuredDocument::_setImage(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  KXStructuredDocument* self = state.GetLuaObject<KXStructuredDocument>(1, true);
  if (!self) return 0;
  // As in setFont, slots count from 1 and 0 is taken as 1.
  uint32_t index = std::max<uint32_t>(state.GetValue<uint32_t>(2, 1), 1);
  if (!self->SetImage(index - 1, state.GetLuaObject<RIRATexture>(3, true)))
    zl_printf("KXStructuredDocument.setImage: slot %u of %u\n", index, self->mImages.Size());
  return 0;
}
