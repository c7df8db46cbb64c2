#ifndef KXCREDITSLAYOUT_H
#define KXCREDITSLAYOUT_H

#include <cstdint>
#include <memory>
#include <vector>

class KXStructuredDocument;
class RIRAFont;
class RIRAGlyph;
class RIRAGlyphSet;
class RIRAIndexBuffer;
class RIRAObject;
class RIRAQuadBrush;
class RIRATextureBase;
class RIRAVertexBuffer;
struct KXDocumentBlock;
struct KXDocumentStyle;

struct KXReleaseObject {
  void operator()(RIRAObject* object) const;
};
// An engine object this one holds a retain of.
template <typename T>
using KXHeld = std::unique_ptr<T, KXReleaseObject>;

// The quads of one texture in a batch, drawn with one call.
struct KXCreditsDrawCall {
  std::unique_ptr<KXCreditsDrawCall> mNext;
  KXHeld<RIRATextureBase> mTexture;
  uint32_t mMaxNumQuads = 0;
  uint32_t mNumQuads = 0;
  KXHeld<RIRAIndexBuffer> mIndices;
};

// One screen line of the credits: a text, an image, or a run of names of a
// name list. Every fifth line from the first (the batch line) owns the vertex
// buffer of its group of five, whose y values are relative to its own.
struct KXCreditsLine {
  uint16_t mSectionIdx = 0;
  uint16_t mBlockIdx = 0;
  uint32_t mStartElement = 0;
  uint32_t mNumElements = 0;
  uint32_t mNameStartIdx = 0;
  float mX = 0.0f;
  double mY = 0.0;
  float mWidth = 0.0f;
  float mHeight = 0.0f;
  float mAdvance = 0.0f;
  uint32_t mLineBatchMaxNumQuads = 0;
  uint32_t mLineBatchNumQuads = 0;
  KXHeld<RIRAVertexBuffer> mLineBatchVertices;
  std::unique_ptr<KXCreditsDrawCall> mLineBatchDrawCalls;
};

// Lays a structured document out into screen lines a few at a time, bakes
// each group of five lines into one vertex buffer with an index buffer per
// texture, searches its name lists by a fuzzy pattern, and keeps the scroll
// that the credits prop moves. Sizes are the device buffer's pixels, y down.
class KXCreditsLayout {
 public:
  enum : uint32_t { SEARCH_IDLE, SEARCH_REQUESTED, SEARCH_RUNNING, SEARCH_SHOWN };

  static constexpr uint32_t LINES_PER_BATCH = 5;
  static constexpr uint32_t MAX_RESULTS = 64;
  static constexpr uint32_t MAX_PATTERN = 63;
  static constexpr uint32_t NO_LINE = 0xFFFFFFFF;
  static constexpr uint32_t MAX_SCORE = 0xFFFF;
  // 16-bit indices reach four vertices for each of these.
  static constexpr uint32_t MAX_BATCH_QUADS = 0x4000;
  static constexpr float MAX_SCROLL_SPEED = 1000.0f;

  struct SearchResult {
    uint16_t mIdxLine = 0xFFFF;
    uint16_t mIdxElement = 0xFFFF;
  };

  struct SearchData {
    uint32_t mState = SEARCH_IDLE;
    uint32_t mDisplayCountdown = 0;
    char mPattern[MAX_PATTERN + 1] = {};
    uint32_t mPatternLength = 0;
    uint32_t mStartLine = 0;
    uint32_t mStartElement = 0;
    uint32_t mIdxLine = NO_LINE;
    uint32_t mIdxElement = 0;
    SearchResult mWorking[MAX_RESULTS];
    uint16_t mNumWorking = 0;
    uint16_t mBestScore = MAX_SCORE;
    uint32_t mNumPasses = 0;
    SearchResult mResults[MAX_RESULTS];
    uint16_t mNumResults = 0;
    uint16_t mSelectedResult = 0;
  };

  explicit KXCreditsLayout(KXStructuredDocument& document);
  ~KXCreditsLayout();
  KXCreditsLayout(const KXCreditsLayout&) = delete;
  KXCreditsLayout& operator=(const KXCreditsLayout&) = delete;

  // Lines until the layout is done or its time budget is spent.
  void LayoutStep();
  // One line; false once the document has no more.
  bool LayoutNextLine();
  void BuildLineBatches(bool final);

  void SetSearchPattern(const char* text, uint32_t line);
  void ChangeSelectedResult(int32_t delta);
  void SearchStep();

  // Lays out, searches, then moves the scroll by its speed and toward the
  // speed of the section on screen.
  void UpdateScroll(float step);
  void ChangeScrollSpeed(float delta) { mScrollSpeed += delta; }
  bool ScrollToLine(uint32_t line);
  // The lines have scrolled past the top of the screen.
  bool HasScrolledPast() const;

  // Lower is closer; every pattern word takes its best match among the name's words.
  static uint32_t MatchScore(const char* pattern, const char* name, uint32_t best = MAX_SCORE);
  // The code at i of a document text, i moved past it: a byte below 255 is its
  // own code, 255 escapes the big-endian 16-bit code of the two bytes after it.
  // False at the end and for an escape cut short.
  static bool NextCharCode(const char* text, uint32_t length, uint32_t& i, uint32_t& code);

  KXStructuredDocument& GetDocument() const { return mDocument; }
  const std::vector<KXCreditsLine>& GetLines() const { return mLines; }
  uint32_t GetNumLines() const { return static_cast<uint32_t>(mLines.size()); }
  const std::vector<float>& GetNameXPositions() const { return mNameX; }
  // Where each laid-out name's text ends, so that an underline stops there.
  const std::vector<float>& GetNameEndPositions() const { return mNameEnd; }
  uint32_t GetNameCounter() const { return mNameCounter; }
  bool IsLayoutComplete() const { return mLayoutComplete; }
  uint32_t GetFirstVisibleLine() const { return mFirstVisibleLine; }
  uint32_t GetFirstBatchLine() const { return mFirstBatchLine; }
  double GetScrollPosition() const { return mScrollPosition; }
  float GetScrollSpeed() const { return mScrollSpeed; }
  void SetScroll(double position, float speed) {
    mScrollPosition = position;
    mScrollSpeed = speed;
  }
  const SearchData& GetSearchData() const { return mSearchData; }
  // The block a line shows; null while its section has no data.
  const KXDocumentBlock* GetLineBlock(const KXCreditsLine& line) const;

  uint32_t mLayoutTimeBudget = 5000;
  uint32_t mSearchTimeBudget = 3000;
  uint32_t mResultDisplayTime = 2000;

 private:
  struct Glyphs;

  void CountLayoutItems();
  bool LayoutNames(KXCreditsLine& line, KXCreditsLine& batchLine, const KXDocumentBlock& block,
                   const Glyphs& glyphs, float margin, float column);
  float MeasureText(const char* text, uint32_t length, const Glyphs& glyphs, KXCreditsLine* batchLine);
  float BatchText(const char* text, uint32_t length, float x, float baseline, const Glyphs& glyphs,
                  KXCreditsLine& batchLine, uint32_t color);
  void BatchLine(KXCreditsLine& line, KXCreditsLine& batchLine);
  bool AllocateLineBatch(KXCreditsLine& batchLine);
  void AddBatchQuad(const RIRAQuadBrush& quad, RIRATextureBase& texture, uint32_t color, KXCreditsLine& batchLine);
  KXCreditsDrawCall& AffirmDrawCall(KXCreditsLine& batchLine, RIRATextureBase& texture);
  Glyphs GetGlyphs(const KXDocumentStyle* style) const;
  void BeginSearch();
  void ScoreElement(const KXCreditsLine& line, const KXDocumentBlock& block);
  void FinishSearch();
  void UpdateVisibleLines();
  void BlendTowardSectionSpeed(float step);

  KXStructuredDocument& mDocument;
  std::vector<float> mNameX;
  std::vector<float> mNameEnd;
  uint32_t mNameCounter = 0;
  std::vector<KXCreditsLine> mLines;
  uint16_t mNextSectionIdx = 0;
  uint16_t mNextBlockIndex = 0;
  bool mLayoutComplete = false;
  uint32_t mFirstVisibleLine = 0;
  uint32_t mFirstBatchLine = 0;
  double mScrollPosition = 0.0;
  float mScrollSpeed = -1.0f;
  SearchData mSearchData;
};

#endif
