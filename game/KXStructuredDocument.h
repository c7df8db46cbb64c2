#ifndef KXSTRUCTUREDDOCUMENT_H
#define KXSTRUCTUREDDOCUMENT_H

#include "KXGameData.h"
#include "RIRALuaSharedPtr.h"
#include "RIRAObject.h"
#include "USColorVec.h"
#include "USLeanArray.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class RIRAFont;
class RIRATexture;

// How a run of lines looks: its font (a slot of the document) and the font
// size for the screen height, its colour, column width and spacing.
struct KXDocumentStyle {
  std::string mName;
  // Of the screen width.
  float mWidth = 1.0f;
  uint32_t mAlignment = 1;
  bool mAdvances = true;
  // In line heights.
  float mSpaceBefore = 0.0f;
  float mSpaceAfter = 1.0f;
  USColorVec mColor{1.0f, 1.0f, 1.0f, 1.0f};
  uint8_t mFontIndex = 0;
  uint8_t mNumFontSizes = 0;
  // {smallest screen height, font size}, in file order.
  std::vector<std::pair<uint16_t, uint16_t>> mFontSizes;
  RIRAWeakPtr<RIRAFont> mFont;
  uint16_t mFontSize = 16;

  void SelectFontSize(uint32_t screenHeight);
};

// One entry of a section: a line of text, an image, or a list of names.
struct KXDocumentBlock {
  enum : uint32_t { TYPE_TEXT = 0, TYPE_IMAGE = 1, TYPE_NAMES = 2 };

  uint8_t mStyleIndex = 0;
  uint32_t mType = 3;
  // The text, or the label drawn between two names on one line.
  std::string mText;
  uint16_t mImageIndex = 0;
  // Each name's start within the names bytes, every one ending with a zero byte.
  std::vector<uint32_t> mNameOffsets;
  std::vector<char> mNames;
  bool mSearchable = false;
  const KXDocumentStyle* mStyle = nullptr;
  RIRAWeakPtr<RIRATexture> mImage;

  uint32_t GetNameCount() const { return static_cast<uint32_t>(mNameOffsets.size()); }
  const char* GetName(uint32_t index) const { return &mNames[mNameOffsets[index]]; }
};

struct KXDocumentSection {
  std::vector<KXDocumentBlock> mBlocks;
  float mScrollSpeed = 0.0f;
  float mSpaceBefore = 0.0f;
};

// Where a section lies in the file; its data is made on the task thread, and
// the loaded flag, written last, hands it over.
struct KXSectionInfo {
  float mScrollSpeed = 0.0f;
  bool mDeferred = false;
  // Of the screen height.
  float mSpaceBefore = 0.0f;
  uint32_t mOffset = 0;
  uint32_t mUncompressedSize = 0;
  std::atomic<bool> mIsLoaded{false};
  std::unique_ptr<KXDocumentSection> mData;
};

struct KXDocumentData {
  std::vector<KXDocumentStyle> mStyles;
  std::vector<KXSectionInfo> mSectionInfo;
};

// A styled document read from an "SDC " file: a compressed header of styles
// and section records read on the IO thread, then each section's blocks
// inflated on the task thread, sections that are not deferred first. Scripts
// put the fonts and images the styles and image blocks name into slots
// before `sync` binds them.
class KXStructuredDocument : public KXGameData {
  RIRA_LUA_FACTORY(KXStructuredDocument)

 public:
  // Texts, labels and names are shorter than this.
  static constexpr uint32_t MAX_TEXT = 2048;

  KXStructuredDocument();
  ~KXStructuredDocument() override;

  const KXDocumentData* GetDocumentData() const { return mDocumentData.get(); }
  // Null for a section out of range or not loaded, or one that failed.
  const KXDocumentSection* GetLoadedSectionData(uint32_t index) const;

  void ReserveFonts(uint32_t count);
  bool SetFont(uint32_t index, RIRAFont* font);
  void ReserveImages(uint32_t count);
  bool SetImage(uint32_t index, RIRATexture* texture);

  void RegisterLuaFuncs(RIRALuaState& state) override;

 protected:
  bool ReadFile(const char* path) override;
  bool NeedsAdoption() const override { return true; }
  bool Adopt() override;
  bool OnSynced() override;

 private:
  class SectionTask;

  void StartSectionTask(KXSectionInfo& info);
  void LoadSection(KXSectionInfo& info);
  bool BindStyles();
  bool BindBlocks();

  static int _reserveFonts(lua_State* L);
  static int _setFont(lua_State* L);
  static int _reserveImages(lua_State* L);
  static int _setImage(lua_State* L);

  USLeanArray<RIRALuaSharedPtr<RIRAFont>> mFonts;
  USLeanArray<RIRALuaSharedPtr<RIRATexture>> mImages;
  std::unique_ptr<KXDocumentData> mDocumentData;
  // Worker thread: the header's data until the main thread adopts it.
  std::unique_ptr<KXDocumentData> mReadData;
  std::string mPath;
  // Main thread: section tasks not yet handed back.
  uint32_t mSectionTasksPending = 0;
};

#endif
