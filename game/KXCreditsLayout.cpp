/*
 * Lays out a credits document into lines a few at a time under a time budget, batches their glyph
 * and image quads for drawing, scrolls through them, and runs a fuzzy name search over them.
 * UpdateScroll drives each frame in order: LayoutStep, then SearchStep, then moving the scroll
 * position, UpdateVisibleLines and blending the speed toward the current section's speed. While
 * laying out, MeasureText reserves quad counts per texture on the first line of each group of
 * LINES_PER_BATCH lines. Once a group is whole, BuildLineBatches allocates buffers of those sizes
 * on that line and writes the group's quads into them. Searching waits until layout is complete
 * and then scores one name per step, keeping the results as line and element indices.
 */
#include "KXCreditsLayout.h"

#include "KXStructuredDocument.h"
#include "RIRAFont.h"
#include "RIRAGfxDevice.h"
#include "RIRAIndexBuffer.h"
#include "RIRAQuadBrush.h"
#include "RIRATexture.h"
#include "RIRAVertexBuffer.h"
#include "RIRAVertexFormatMgr.h"
#include "USDeviceTime.h"
#include "zl_util.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

// Lets unique_ptr hold reference-counted objects: dropping one releases a reference instead of
// deleting the object.
void KXReleaseObject::operator()(RIRAObject* object) const {
  object->Release();
}

// A font and its glyph set at the style's font size; when either is null, text measures 0 and
// draws nothing.
struct KXCreditsLayout::Glyphs {
  RIRAFont* mFont = nullptr;
  RIRAGlyphSet* mSet = nullptr;
};

namespace {

// A byte of 255 starts a two-byte character code in a text.
constexpr uint32_t kEscape = 255;
constexpr float kMinSectionSpace = 0.00001f;
// Layout and search read the clock only once every this many lines or names.
constexpr uint32_t kTimeCheckInterval = 5;
// Where a held search result sits below the top of the screen.
constexpr double kResultInset = 100.0;
// Selecting this close to either end of a full result list searches again about it.
constexpr uint32_t kRestartAhead = 53;
constexpr uint32_t kRestartBehind = 11;

// Matches BatchFormat: two coordinates, two UVs and one packed colour, so each vertex written is
// exactly one format vertex.
struct BatchVertex {
  float mX;
  float mY;
  float mU;
  float mV;
  uint32_t mColor;
};
static_assert(sizeof(BatchVertex) == 20, "batch vertices are packed");

RIRAVertexFormat* BatchFormat() {
  const uint8_t descriptor[] = {RIRAVertexFormat::ATTR_USE_COORD, 2, RIRAVertexFormat::ATTR_USE_UV, 2,
                                RIRAVertexFormat::ATTR_USE_COLOR, 1};
  return RIRAVertexFormatMgr::Get()->AffirmFormat(3, descriptor);
}

void ScreenSize(float& width, float& height) {
  // Without a graphics device both sizes are 0.
  RIRAGfxDevice* device = RIRAGlobals::GetPtr<RIRAGfxDevice>();
  width = device ? static_cast<float>(device->GetWidth()) : 0.0f;
  height = device ? static_cast<float>(device->GetHeight()) : 0.0f;
}

uint64_t Now() {
  uint64_t stamp = 0;
  USDeviceTime::GetTimeStamp(stamp);
  return stamp;
}

uint64_t MicrosecondsSince(uint64_t start) {
  // Ticks are subtracted unsigned before converting, so the elapsed time stays non-negative.
  return USDeviceTime::TicksToMicrosecondsUnsigned(Now() - start);
}

// Alignments 3 and 4 set two columns 10 pixels apart about the column's centre;
// 2 is measured from the screen's left edge.
float AlignLine(float width, float margin, float column, uint32_t alignment) {
  // For example, with margin 100, column 800 and width 200, case 1 centres the line at 100 + 400 -
  // 100 = 400.
  switch (alignment) {
    case 0:
      return margin;
    case 1:
      return margin + column / 2.0f - width / 2.0f;
    case 2:
      return column - width;
    case 3:
      return margin + column / 2.0f - width - 5.0f;
    case 4:
      return margin + column / 2.0f + 5.0f;
    default:
      return 0.0f;
  }
}

// Calls onGlyph (glyph, pen x) for every glyph of the set the text shows and
// returns the pen's advance. Measuring and batching both walk through here,
// so that what a line measured is what it draws.
template <typename OnGlyph>
float WalkGlyphs(const char* text, uint32_t length, RIRAGlyphSet& set, OnGlyph onGlyph) {
  float pen = 0.0f;
  const RIRAGlyph* previous = nullptr;
  uint32_t i = 0;
  uint32_t code = 0;
  while (KXCreditsLayout::NextCharCode(text, length, i, code)) {
    // A glyph missing from the set draws nothing and resets the previous glyph, so no kerning is
    // applied across the gap.
    const RIRAGlyph* glyph = set.GetGlyph(code);
    if (glyph) {
      if (previous) pen += previous->GetKerning(code).mX;
      onGlyph(*glyph, pen);
      pen += glyph->mAdvanceX;
    }
    previous = glyph;
  }
  return pen;
}

bool IsBlank(char c) {
  // The casts to unsigned char keep negative chars valid for the ctype functions.
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

char Lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

struct Word {
  const char* mText;
  uint32_t mLength;
};

// The next run of non-space characters from text on, text moved past it; empty at the end.
Word NextWord(const char*& text) {
  while (*text && IsBlank(*text)) ++text;
  const char* begin = text;
  while (*text && !IsBlank(*text)) ++text;
  return {begin, static_cast<uint32_t>(text - begin)};
}

// Each pattern character is looked for after the previous one's match: a miss
// costs the whole pattern's length and ends the word, a skip costs 1 for the
// first character and the skipped distance for later ones, and a match ending
// before the name word does costs 1 more.
uint32_t WordCost(const Word& pattern, const Word& name, uint32_t patternLength, uint32_t best) {
  // For example, pattern "jn" against "john": j matches at 0 at no cost, then n is found at 3
  // after skipping two characters, giving a cost of 2. The match ends on the last character, so
  // nothing is added. "jo" would cost 1, for ending before the word does.
  uint32_t cost = 0;
  uint32_t start = 0;
  bool matched = false;
  uint32_t last = 0;
  for (uint32_t k = 0; k < pattern.mLength; ++k) {
    char wanted = Lower(pattern.mText[k]);
    uint32_t position = start;
    while (position < name.mLength && Lower(name.mText[position]) != wanted) ++position;
    if (position >= name.mLength) {
      // A miss costs the length of the whole pattern, spaces included, not just this word's
      // length.
      cost += patternLength;
      break;
    }
    if (position > start) cost += k == 0 ? 1 : position - start;
    matched = true;
    last = position;
    start = position + 1;
    // Once the cost passes the best score seen, the exact value no longer matters, so the loop
    // stops early.
    if (cost > best) break;
  }
  if (matched && last + 1 < name.mLength) cost += 1;
  return std::min(cost, KXCreditsLayout::MAX_SCORE);
}

}  // namespace

KXCreditsLayout::KXCreditsLayout(KXStructuredDocument& document) : mDocument(document) {
  // Reserves the line and name arrays from the sections that are loaded at construction.
  CountLayoutItems();
}

KXCreditsLayout::~KXCreditsLayout() = default;

bool KXCreditsLayout::NextCharCode(const char* text, uint32_t length, uint32_t& i, uint32_t& code) {
  if (i >= length) return false;
  // A byte other than 255 is its own code; 255 is followed by a high byte and a low byte, so 255,
  // 1, 2 gives 0x0102.
  uint8_t byte = static_cast<uint8_t>(text[i++]);
  if (byte != kEscape) {
    code = byte;
    return true;
  }
  if (length - i < 2) {
    zl_printf("KXCreditsLayout: an escaped character is cut short at byte %u of '%.*s'\n", i - 1,
              static_cast<int>(length), text);
    // A cut-short escape ends the text, so the caller's loop stops.
    i = length;
    return false;
  }
  code = static_cast<uint32_t>(static_cast<uint8_t>(text[i])) << 8 | static_cast<uint8_t>(text[i + 1]);
  i += 2;
  return true;
}

// The line array starts with room for the lines the document most likely
// makes; the name x array holds every name of every loaded name list.
void KXCreditsLayout::CountLayoutItems() {
  const KXDocumentData* data = mDocument.GetDocumentData();
  uint64_t lines = 0;
  uint64_t names = 0;
  for (uint32_t s = 0; data && s < data->mSectionInfo.size(); ++s) {
    const KXDocumentSection* section = mDocument.GetLoadedSectionData(s);
    if (!section) continue;
    for (const KXDocumentBlock& block : section->mBlocks) {
      if (block.mType == KXDocumentBlock::TYPE_TEXT || block.mType == KXDocumentBlock::TYPE_IMAGE) {
        lines += 1;
      } else if (block.mType == KXDocumentBlock::TYPE_NAMES) {
        // Names are assumed to fit about two a line, at least one line a block: 7 names count as 3
        // lines.
        lines += std::max<uint32_t>(1, block.GetNameCount() / 2);
        names += block.GetNameCount();
      }
    }
  }
  float width = 0.0f;
  float height = 0.0f;
  ScreenSize(width, height);
  // Narrow screens fit fewer names a line.
  uint32_t narrow = width >= 1.0f ? 1024 / static_cast<uint32_t>(width) : 0;
  if (narrow >= 2) lines *= narrow;
  mLines.reserve(static_cast<size_t>(lines));
  // Name positions are indexed by the running name counter, so each array holds one slot per name
  // in the document.
  mNameX.assign(static_cast<size_t>(names), 0.0f);
  mNameEnd.assign(static_cast<size_t>(names), 0.0f);
}

const KXDocumentBlock* KXCreditsLayout::GetLineBlock(const KXCreditsLine& line) const {
  const KXDocumentSection* section = mDocument.GetLoadedSectionData(line.mSectionIdx);
  // Null when the section is not loaded or the block index lies beyond it.
  if (!section || line.mBlockIdx >= section->mBlocks.size()) return nullptr;
  return &section->mBlocks[line.mBlockIdx];
}

KXCreditsLayout::Glyphs KXCreditsLayout::GetGlyphs(const KXDocumentStyle* style) const {
  Glyphs glyphs;
  glyphs.mFont = style ? style->mFont.Get() : nullptr;
  glyphs.mSet = glyphs.mFont ? glyphs.mFont->GetGlyphSet(style->mFontSize) : nullptr;
  return glyphs;
}

void KXCreditsLayout::LayoutStep() {
  // Once complete, layout never runs again.
  if (mLayoutComplete) return;
  uint64_t start = Now();
  for (uint32_t count = 1;; ++count) {
    if (!LayoutNextLine()) {
      // Ending builds the trailing group that never reached LINES_PER_BATCH lines.
      if (!mLines.empty()) BuildLineBatches(true);
      mLayoutComplete = true;
      return;
    }
    if (count % kTimeCheckInterval == 0 && MicrosecondsSince(start) >= mLayoutTimeBudget) return;
  }
}

bool KXCreditsLayout::LayoutNextLine() {
  const KXDocumentData* data = mDocument.GetDocumentData();
  const KXDocumentSection* section = nullptr;
  // A section without blocks has no lines.
  while (data && mNextSectionIdx < data->mSectionInfo.size()) {
    section = mDocument.GetLoadedSectionData(mNextSectionIdx);
    // An unloaded section ends layout, and LayoutStep then marks it complete.
    if (!section) return false;
    if (mNextBlockIndex < section->mBlocks.size()) break;
    ++mNextSectionIdx;
    mNextBlockIndex = 0;
    section = nullptr;
  }
  if (!section) return false;

  const KXDocumentBlock& block = section->mBlocks[mNextBlockIndex];
  const KXDocumentStyle* style = block.mStyle;
  Glyphs glyphs = GetGlyphs(style);
  float lineHeight = glyphs.mSet ? glyphs.mSet->mHeight : 0.0f;
  float screenWidth = 0.0f;
  float screenHeight = 0.0f;
  ScreenSize(screenWidth, screenHeight);
  float column = screenWidth * (style ? style->mWidth : 1.0f);
  float margin = (screenWidth - column) / 2.0f;

  KXCreditsLine line;
  line.mSectionIdx = mNextSectionIdx;
  line.mBlockIdx = mNextBlockIndex;
  line.mNameStartIdx = mNameCounter;
  double y = 0.0;
  if (!mLines.empty()) {
    const KXCreditsLine& previous = mLines.back();
    // A line starts where the previous one's advance ends. A further line of the same block
    // continues from the element after the previous line's last one.
    y = previous.mY + previous.mAdvance;
    if (previous.mSectionIdx == line.mSectionIdx && previous.mBlockIdx == line.mBlockIdx)
      line.mStartElement = previous.mStartElement + previous.mNumElements;
  }
  // Only a section's first block gets the section's space, which is given as a fraction of the
  // screen height.
  if (mNextBlockIndex == 0 && section->mSpaceBefore > kMinSectionSpace) y += section->mSpaceBefore * screenHeight;
  line.mY = y + lineHeight * (style ? style->mSpaceBefore : 0.0f);
  // The line is pushed before the references below are taken, because push_back may reallocate and
  // move the vector.
  mLines.push_back(std::move(line));

  uint32_t n = GetNumLines();
  KXCreditsLine& current = mLines.back();
  // The first line of this line's group: with n = LINES_PER_BATCH + 2 the index is
  // LINES_PER_BATCH, the first line of the second group.
  KXCreditsLine& batchLine = mLines[n - ((n - 1) % LINES_PER_BATCH) - 1];
  bool goesOn = false;
  if (!style) {
    zl_printf("KXCreditsLayout: block %u of section %u has no style\n", current.mBlockIdx, current.mSectionIdx);
  } else if (block.mType == KXDocumentBlock::TYPE_TEXT) {
    current.mHeight = lineHeight;
    current.mWidth =
        MeasureText(block.mText.data(), static_cast<uint32_t>(block.mText.size()), glyphs, &batchLine);
    current.mX = AlignLine(current.mWidth, margin, column, style->mAlignment);
  } else if (block.mType == KXDocumentBlock::TYPE_IMAGE) {
    RIRATexture* texture = block.mImage.Get();
    current.mWidth = column;
    current.mX = margin;
    if (texture && texture->GetWidth() > 0) {
      // An image fills the column width and keeps the texture's aspect ratio; a texture of width 0
      // leaves the height as it was.
      current.mHeight = column * static_cast<float>(texture->GetHeight()) / static_cast<float>(texture->GetWidth());
    }
    if (texture) {
      // An image reserves one quad in the group and one in its texture's draw call.
      ++batchLine.mLineBatchMaxNumQuads;
      ++AffirmDrawCall(batchLine, *texture).mMaxNumQuads;
    }
  } else if (block.mType == KXDocumentBlock::TYPE_NAMES) {
    current.mHeight = lineHeight;
    goesOn = LayoutNames(current, batchLine, block, glyphs, margin, column);
    current.mX = AlignLine(current.mWidth, margin, column, style->mAlignment);
  }

  bool advances = style && style->mAdvances;
  // A block whose style does not advance takes no vertical room, so the next line is placed at the
  // same y.
  current.mAdvance = advances ? current.mHeight : 0.0f;
  // While names remain, the block index stays put so that the next line continues the same block;
  // space after is added only on its last line.
  if (!goesOn) {
    if (advances) current.mAdvance += style->mSpaceAfter * lineHeight;
    if (++mNextBlockIndex >= section->mBlocks.size()) {
      ++mNextSectionIdx;
      mNextBlockIndex = 0;
    }
  }
  // When this line completes its group, that group's batches are built.
  if (n % LINES_PER_BATCH == 0) BuildLineBatches(false);
  return true;
}

// Without a label each name has a line; with one, names follow each other
// with the label between them while they end inside the column. True while
// names of the block remain.
bool KXCreditsLayout::LayoutNames(KXCreditsLine& line, KXCreditsLine& batchLine, const KXDocumentBlock& block,
                                  const Glyphs& glyphs, float margin, float column) {
  uint32_t count = block.GetNameCount();
  uint32_t first = line.mStartElement;
  // No names are left, so the line is empty and the block ends.
  if (first >= count) return false;
  auto measureName = [&](uint32_t element) {
    const char* name = block.GetName(element);
    return MeasureText(name, static_cast<uint32_t>(std::strlen(name)), glyphs, &batchLine);
  };
  // Without a label text, every name takes a line of its own.
  if (block.mText.empty()) {
    line.mNumElements = 1;
    line.mWidth = measureName(first);
    ++mNameCounter;
    return first + 1 < count;
  }
  float pen = margin;
  for (uint32_t element = first; element < count; ++element) {
    float cost = measureName(element);
    // The first name is always taken, even if it overflows. Each later name costs the label plus
    // the name, and the line ends at the first one that would cross the column's right edge.
    if (element > first) {
      cost += MeasureText(block.mText.data(), static_cast<uint32_t>(block.mText.size()), glyphs, &batchLine);
      if (pen + cost > margin + column) break;
    }
    pen += cost;
    line.mWidth += cost;
    ++line.mNumElements;
    ++mNameCounter;
  }
  return first + line.mNumElements < count;
}

// With a batch line, every glyph that will draw reserves its quad there and
// in its texture's draw call. A text measured again on another line reserves
// again: the counts are upper bounds.
float KXCreditsLayout::MeasureText(const char* text, uint32_t length, const Glyphs& glyphs,
                                   KXCreditsLine* batchLine) {
  if (!glyphs.mFont || !glyphs.mSet) return 0.0f;
  return WalkGlyphs(text, length, *glyphs.mSet, [&](const RIRAGlyph& glyph, float) {
    RIRATextureBase* texture = glyphs.mFont->GetGlyphTexture(glyph);
    // Without a batch line the text is only measured.
    if (!batchLine || !texture) return;
    ++batchLine->mLineBatchMaxNumQuads;
    ++AffirmDrawCall(*batchLine, *texture).mMaxNumQuads;
  });
}

float KXCreditsLayout::BatchText(const char* text, uint32_t length, float x, float baseline, const Glyphs& glyphs,
                                 KXCreditsLine& batchLine, uint32_t color) {
  if (!glyphs.mFont || !glyphs.mSet) return 0.0f;
  // Each glyph becomes a quad at the pen position on the baseline; the returned advance lets
  // callers chain texts.
  return WalkGlyphs(text, length, *glyphs.mSet, [&](const RIRAGlyph& glyph, float pen) {
    RIRATextureBase* texture = glyphs.mFont->GetGlyphTexture(glyph);
    if (!texture) return;
    RIRAQuadBrush quad;
    glyph.GetRects(quad, *texture, x + pen, baseline, 1.0f);
    AddBatchQuad(quad, *texture, color, batchLine);
  });
}

KXCreditsDrawCall& KXCreditsLayout::AffirmDrawCall(KXCreditsLine& batchLine, RIRATextureBase& texture) {
  // Draw calls form a list on the group's first line, one per texture, searched in order; a new
  // texture is appended at the end.
  std::unique_ptr<KXCreditsDrawCall>* link = &batchLine.mLineBatchDrawCalls;
  for (; *link; link = &(*link)->mNext) {
    if ((*link)->mTexture.get() == &texture) return **link;
  }
  *link = std::make_unique<KXCreditsDrawCall>();
  // Retained here because the unique_ptr releases the texture when the draw call goes.
  texture.Retain();
  (*link)->mTexture.reset(&texture);
  return **link;
}

// The group of the last line, or with final the trailing group that is not
// yet whole.
void KXCreditsLayout::BuildLineBatches(bool final) {
  uint32_t n = GetNumLines();
  if (n == 0) return;
  // Not final with n = 2 × LINES_PER_BATCH gives LINES_PER_BATCH, the start of the group just
  // completed. Final with n a multiple of LINES_PER_BATCH gives n and returns, since that group
  // was already built as it completed.
  uint32_t first = final ? n - n % LINES_PER_BATCH : (n - 1) - (n - 1) % LINES_PER_BATCH;
  if (first >= n) return;
  KXCreditsLine& batchLine = mLines[first];
  // Buffers are allocated once, and only when something was reserved; without them there is
  // nothing to write.
  if (!batchLine.mLineBatchVertices && batchLine.mLineBatchMaxNumQuads > 0 && !AllocateLineBatch(batchLine)) return;
  if (!batchLine.mLineBatchVertices) return;
  uint32_t end = std::min(first + LINES_PER_BATCH, n);
  for (uint32_t i = first; i < end; ++i) BatchLine(mLines[i], batchLine);
  batchLine.mLineBatchVertices->Bless();
  // A warning is logged only when the batch filled its room and more quads were reserved than
  // MAX_BATCH_QUADS allows.
  if (batchLine.mLineBatchNumQuads < std::min(batchLine.mLineBatchMaxNumQuads, MAX_BATCH_QUADS)) return;
  if (batchLine.mLineBatchMaxNumQuads > MAX_BATCH_QUADS)
    zl_printf("KXCreditsLayout: lines %u to %u hold more than %u glyphs; the rest are left out\n", first, end - 1,
              MAX_BATCH_QUADS);
}

bool KXCreditsLayout::AllocateLineBatch(KXCreditsLine& batchLine) {
  RIRAVertexFormat* format = BatchFormat();
  // A batch with no draw calls has nothing to index, so nothing is allocated.
  if (!format || !batchLine.mLineBatchDrawCalls) return false;
  uint32_t quads = std::min(batchLine.mLineBatchMaxNumQuads, MAX_BATCH_QUADS);
  auto* vertices = new RIRAVertexBuffer();
  vertices->Retain();
  batchLine.mLineBatchVertices.reset(vertices);
  vertices->SetFormat(format);
  // Four vertices and six indices per quad, both capped at MAX_BATCH_QUADS quads; each draw call's
  // indices are capped the same way.
  vertices->Reserve(quads * 4 * format->GetVertexSize());
  for (KXCreditsDrawCall* call = batchLine.mLineBatchDrawCalls.get(); call; call = call->mNext.get()) {
    auto* indices = new RIRAIndexBuffer();
    indices->Retain();
    call->mIndices.reset(indices);
    indices->ReserveIndices(std::min(call->mMaxNumQuads, quads) * 6);
  }
  return true;
}

void KXCreditsLayout::BatchLine(KXCreditsLine& line, KXCreditsLine& batchLine) {
  const KXDocumentBlock* block = GetLineBlock(line);
  if (!block || !block->mStyle) return;
  const KXDocumentStyle& style = *block->mStyle;
  Glyphs glyphs = GetGlyphs(&style);
  // Positions are relative to the group's first line, so each batch holds coordinates of its own.
  float r = static_cast<float>(line.mY - batchLine.mY);
  // Glyphs sit on a baseline one ascent below the line's top.
  float baseline = r + (glyphs.mSet ? glyphs.mSet->mAscent : 0.0f);
  uint32_t color = style.mColor.PackRGBA();
  const std::string& text = block->mText;
  uint32_t textLength = static_cast<uint32_t>(text.size());
  if (block->mType == KXDocumentBlock::TYPE_TEXT) {
    BatchText(text.data(), textLength, line.mX, baseline, glyphs, batchLine, color);
  } else if (block->mType == KXDocumentBlock::TYPE_IMAGE) {
    RIRATexture* texture = block->mImage.Get();
    if (!texture) return;
    RIRAQuadBrush quad;
    quad.SetVerts(line.mX, r, line.mX + line.mWidth, r + line.mHeight);
    quad.SetUVs(0.0f, 0.0f, 1.0f, 1.0f);
    AddBatchQuad(quad, *texture, color, batchLine);
  } else if (block->mType == KXDocumentBlock::TYPE_NAMES) {
    float pen = line.mX;
    // After the first name, the label is drawn before each name. Each name's start and end x are
    // recorded under its document-wide index.
    for (uint32_t j = 0; j < line.mNumElements; ++j) {
      uint32_t element = line.mStartElement + j;
      uint32_t nameIdx = line.mNameStartIdx + j;
      // A name outside the block or the counted names stops the line there and logs it.
      if (element >= block->GetNameCount() || nameIdx >= mNameCounter || nameIdx >= mNameX.size()) {
        zl_printf("KXCreditsLayout: name %u of line %u is out of range\n", element,
                  static_cast<uint32_t>(&line - mLines.data()));
        return;
      }
      if (j > 0) pen += BatchText(text.data(), textLength, pen, baseline, glyphs, batchLine, color);
      mNameX[nameIdx] = pen;
      const char* name = block->GetName(element);
      pen += BatchText(name, static_cast<uint32_t>(std::strlen(name)), pen, baseline, glyphs, batchLine, color);
      mNameEnd[nameIdx] = pen;
    }
  }
}

// A quad beyond what the batch or its draw call reserved is left out.
void KXCreditsLayout::AddBatchQuad(const RIRAQuadBrush& quad, RIRATextureBase& texture, uint32_t color,
                                   KXCreditsLine& batchLine) {
  uint32_t room = std::min(batchLine.mLineBatchMaxNumQuads, MAX_BATCH_QUADS);
  if (!batchLine.mLineBatchVertices || batchLine.mLineBatchNumQuads >= room) return;
  KXCreditsDrawCall& call = AffirmDrawCall(batchLine, texture);
  // A draw call whose index buffer is already full takes no more quads.
  if (!call.mIndices || (call.mNumQuads + 1) * 6 > call.mIndices->GetIndexCount()) return;
  for (uint32_t corner = 0; corner < 4; ++corner) {
    const USVec2D& position = quad.GetVerts().mV[corner];
    const USVec2D& uv = quad.GetUVs().mV[corner];
    BatchVertex vertex = {position.mX, position.mY, uv.mX, uv.mY, color};
    batchLine.mLineBatchVertices->WriteBytes(&vertex, sizeof(vertex));
  }
  // v is this quad's first vertex in the shared vertex buffer; the two triangles are corners 0, 1,
  // 2 and 2, 3, 0.
  uint32_t v = 4 * batchLine.mLineBatchNumQuads;
  uint32_t position = call.mNumQuads * 6;
  for (uint32_t index : {v, v + 1, v + 2, v + 2, v + 3, v}) call.mIndices->SetIndex(position++, static_cast<uint16_t>(index));
  ++call.mNumQuads;
  ++batchLine.mLineBatchNumQuads;
}

// Sums, over the words of the pattern, each word's lowest cost against any word of the name. For
// example, "jo sm" against "john smith" costs 1 for "jo" plus 1 for "sm", which is 2. The sum
// stops as soon as it exceeds best.
uint32_t KXCreditsLayout::MatchScore(const char* pattern, const char* name, uint32_t best) {
  uint32_t patternLength = static_cast<uint32_t>(std::strlen(pattern));
  uint32_t sum = 0;
  const char* patternCursor = pattern;
  for (Word patternWord = NextWord(patternCursor); patternWord.mLength > 0; patternWord = NextWord(patternCursor)) {
    uint32_t wordBest = MAX_SCORE;
    const char* nameCursor = name;
    for (Word nameWord = NextWord(nameCursor); nameWord.mLength > 0; nameWord = NextWord(nameCursor)) {
      wordBest = std::min(wordBest, WordCost(patternWord, nameWord, patternLength, best));
    }
    sum = std::min(sum + wordBest, MAX_SCORE);
    if (sum > best) return sum;
  }
  return sum;
}

void KXCreditsLayout::SetSearchPattern(const char* text, uint32_t line) {
  if (text) {
    // Longer patterns are cut at MAX_PATTERN characters, and the terminator is written explicitly
    // because strncpy leaves none when it cuts.
    std::strncpy(mSearchData.mPattern, text, MAX_PATTERN);
    mSearchData.mPattern[MAX_PATTERN] = 0;
    mSearchData.mState = SEARCH_REQUESTED;
    // A new pattern searches from the first line.
    mSearchData.mStartLine = 0;
    mSearchData.mStartElement = 0;
  } else if (line >= GetNumLines()) {
    mSearchData.mState = SEARCH_IDLE;
  } else if (mSearchData.mPattern[0] != 0) {
    mSearchData.mStartLine = line;
    mSearchData.mStartElement = mLines[line].mStartElement;
    mSearchData.mState = SEARCH_REQUESTED;
  }
}

void KXCreditsLayout::BeginSearch() {
  mSearchData.mPatternLength = static_cast<uint32_t>(std::strlen(mSearchData.mPattern));
  // An empty pattern searches nothing.
  if (mSearchData.mPatternLength == 0) {
    mSearchData.mState = SEARCH_IDLE;
    return;
  }
  mSearchData.mIdxLine = mSearchData.mStartLine;
  mSearchData.mIdxElement = mSearchData.mStartElement;
  std::fill(std::begin(mSearchData.mWorking), std::end(mSearchData.mWorking), SearchResult());
  mSearchData.mNumWorking = 0;
  // Starting at MAX_SCORE lets the first name scored set the best score.
  mSearchData.mBestScore = MAX_SCORE;
  mSearchData.mNumPasses = 0;
  mSearchData.mState = SEARCH_RUNNING;
}

// Scores names line by line from where the search stands until the lines end
// or the time budget is spent. Each line starts at its own first element, so
// no name of a line is passed over whatever line came before it.
void KXCreditsLayout::SearchStep() {
  if (mSearchData.mState == SEARCH_REQUESTED) BeginSearch();
  // Line positions and name counts are final only after layout, so searching waits for it.
  if (!mLayoutComplete || mSearchData.mState != SEARCH_RUNNING) return;
  uint64_t start = Now();
  uint32_t items = 0;
  while (mSearchData.mIdxLine < GetNumLines()) {
    const KXCreditsLine& line = mLines[mSearchData.mIdxLine];
    const KXDocumentBlock* block = GetLineBlock(line);
    if (block && block->mType == KXDocumentBlock::TYPE_NAMES && block->mSearchable) {
      ScoreElement(line, *block);
    } else {
      ++mSearchData.mIdxLine;
      mSearchData.mIdxElement = NO_LINE;
    }
    ++items;
    // The clock is read after items 1, 6, 11 and so on, so a pass scores at least one item.
    if ((items - 1) % kTimeCheckInterval == 0 && MicrosecondsSince(start) >= mSearchTimeBudget) break;
  }
  ++mSearchData.mNumPasses;
  if (mSearchData.mIdxLine >= GetNumLines()) FinishSearch();
}

void KXCreditsLayout::ScoreElement(const KXCreditsLine& line, const KXDocumentBlock& block) {
  uint32_t end = line.mStartElement + line.mNumElements;
  uint32_t& element = mSearchData.mIdxElement;
  // An element outside this line, as NO_LINE is after a line change, restarts at the line's first
  // element.
  if (element < line.mStartElement || element >= end) element = line.mStartElement;
  if (element < end && element < block.GetNameCount()) {
    uint32_t score = MatchScore(mSearchData.mPattern, block.GetName(element), mSearchData.mBestScore);
    // A better score empties the list. For example, a best of 3 with two results followed by a
    // score of 2 leaves one result with best 2; further ties are added until MAX_RESULTS.
    if (score < mSearchData.mBestScore) {
      mSearchData.mNumWorking = 0;
      mSearchData.mBestScore = static_cast<uint16_t>(score);
    }
    if (score == mSearchData.mBestScore && mSearchData.mNumWorking < MAX_RESULTS) {
      SearchResult& result = mSearchData.mWorking[mSearchData.mNumWorking++];
      result.mIdxLine = static_cast<uint16_t>(mSearchData.mIdxLine);
      result.mIdxElement = static_cast<uint16_t>(element);
    }
    ++element;
  }
  // Past the line's last element, the search moves to the next line.
  if (element >= end || element >= block.GetNameCount()) {
    ++mSearchData.mIdxLine;
    element = NO_LINE;
  }
}

// Publishes the results; the result that was selected stays selected when it is found again.
void KXCreditsLayout::FinishSearch() {
  SearchData& search = mSearchData;
  SearchResult previous;
  // An out-of-range selection matches nothing, and the first result is selected.
  if (search.mSelectedResult < search.mNumResults) previous = search.mResults[search.mSelectedResult];
  search.mState = SEARCH_IDLE;
  // Results are in scan order, that is, by line and then by element from the start line on.
  std::copy(std::begin(search.mWorking), std::end(search.mWorking), std::begin(search.mResults));
  search.mNumResults = search.mNumWorking;
  search.mSelectedResult = 0;
  std::fill(std::begin(search.mWorking), std::end(search.mWorking), SearchResult());
  search.mNumWorking = 0;
  // With no results the state stays idle and nothing is shown.
  if (search.mNumResults == 0) return;
  for (uint16_t k = 0; k < search.mNumResults; ++k) {
    const SearchResult& result = search.mResults[k];
    if (result.mIdxLine == previous.mIdxLine && result.mIdxElement == previous.mIdxElement) search.mSelectedResult = k;
  }
  search.mState = SEARCH_SHOWN;
  // Each publish restarts the display time.
  search.mDisplayCountdown = mResultDisplayTime;
}

// Moving near either end of a full result list searches again from a few
// lines before the selected result, so that the list follows the selection.
void KXCreditsLayout::ChangeSelectedResult(int32_t delta) {
  SearchData& search = mSearchData;
  if (search.mNumResults == 0) return;
  // The selection is clamped to the list: with 5 results, selecting 4 and moving by +3 stays at 4.
  int64_t selected = std::clamp<int64_t>(static_cast<int64_t>(search.mSelectedResult) + delta, 0,
                                         static_cast<int64_t>(search.mNumResults) - 1);
  search.mSelectedResult = static_cast<uint16_t>(selected);
  search.mDisplayCountdown = mResultDisplayTime;
  bool restartable = search.mState == SEARCH_IDLE || search.mState == SEARCH_SHOWN;
  // Restarts happen only with a full list and no search running, since only a full list can have
  // left matches out.
  if (!restartable || search.mNumResults < MAX_RESULTS || GetNumLines() == 0) return;
  int64_t line = search.mResults[selected].mIdxLine;
  if (delta >= 1 && selected >= kRestartAhead) {
    // The new search starts two lines before the selected result, so the results that follow it
    // fill the new list.
    SetSearchPattern(nullptr, static_cast<uint32_t>(std::clamp<int64_t>(line - 2, 0, GetNumLines() - 1)));
  } else if (delta <= -1 && selected <= kRestartBehind) {
    // Moving back starts 62 lines earlier, so results before the selection come into the list.
    SetSearchPattern(nullptr, static_cast<uint32_t>(std::max<int64_t>(line - 62, 0)));
  }
}

bool KXCreditsLayout::ScrollToLine(uint32_t line) {
  if (line >= GetNumLines()) return false;
  mScrollPosition = line == 0 ? 0.0 : mLines[line].mY;
  mScrollSpeed = 0.0f;
  return true;
}

void KXCreditsLayout::UpdateScroll(float step) {
  LayoutStep();
  SearchStep();
  mScrollSpeed = std::clamp(mScrollSpeed, -MAX_SCROLL_SPEED, MAX_SCROLL_SPEED);
  // Below 1 pixel a second the speed is squared, so that slow scrolling eases to rest.
  float applied = std::fabs(mScrollSpeed) < 1.0f ? mScrollSpeed * std::fabs(mScrollSpeed) : mScrollSpeed;
  mScrollPosition += static_cast<double>(step * applied);
  // The position never goes above the first line; hitting the top stops the scroll.
  if (mScrollPosition < 0.0) {
    mScrollPosition = 0.0;
    mScrollSpeed = 0.0f;
  }
  SearchData& search = mSearchData;
  if (search.mState == SEARCH_SHOWN && search.mDisplayCountdown != 0) {
    // The step is taken in seconds: a step of 0.016 takes 16 ms off the countdown.
    uint32_t elapsed = static_cast<uint32_t>(std::max(0L, std::lround(step * 1000.0f)));
    search.mDisplayCountdown -= std::min(search.mDisplayCountdown, elapsed);
    if (search.mSelectedResult < search.mNumResults) {
      uint32_t line = search.mResults[search.mSelectedResult].mIdxLine;
      if (line < GetNumLines()) {
        // While the countdown runs, the view is held with the selected result 100 pixels below the
        // top; at 0 scrolling is free again, but the results stay shown.
        mScrollPosition = mLines[line].mY - kResultInset;
        mScrollSpeed = 0.0f;
      }
    }
  }
  UpdateVisibleLines();
  BlendTowardSectionSpeed(step);
}

void KXCreditsLayout::UpdateVisibleLines() {
  uint32_t n = GetNumLines();
  // With no line reaching below the top, the first visible line is n.
  mFirstVisibleLine = n;
  for (uint32_t i = 0; i < n; ++i) {
    const KXCreditsLine& line = mLines[i];
    // A line is visible once its bottom, y plus advance, lies below the scroll position.
    if ((line.mY - mScrollPosition) + line.mAdvance > 0.0) {
      mFirstVisibleLine = i;
      break;
    }
  }
  mFirstBatchLine = 0;
  // Counts down from the first visible line, or from the last line, to the nearest line that owns
  // a batch; 0 when none does.
  for (uint32_t i = std::min(mFirstVisibleLine + 1, n); i-- > 0;) {
    if (mLines[i].mLineBatchVertices) {
      mFirstBatchLine = i;
      break;
    }
  }
}

// Far from the target the speed closes 0.9 of the gap a second, near it 0.1;
// running against the target counts the distance four times.
void KXCreditsLayout::BlendTowardSectionSpeed(float step) {
  if (mFirstVisibleLine >= GetNumLines()) return;
  const KXDocumentSection* section = mDocument.GetLoadedSectionData(mLines[mFirstVisibleLine].mSectionIdx);
  if (!section) return;
  float target = section->mScrollSpeed;
  float k = 0.1f;
  if (target > 0.0f) {
    float distance = std::fabs(target - mScrollSpeed) * (target * mScrollSpeed < 0.0f ? 4.0f : 1.0f);
    // For example, a target of 100 from rest gives k = 0.01 and a rate of 0.892 a second, and a
    // step of 0.016 blends 1.4 percent of the way. A target of 0 or less keeps k at 0.1, which
    // gives 0.82 a second.
    k = distance == 0.0f ? 0.0f : std::clamp(1.0f / distance, 0.0f, 1.0f);
  }
  float blend = std::clamp((0.1f * k + 0.9f * (1.0f - k)) * step, 0.0f, 1.0f);
  mScrollSpeed = blend * target + (1.0f - blend) * mScrollSpeed;
}

bool KXCreditsLayout::HasScrolledPast() const {
  // True when every line from the first batch line on lies above the top of the view, and also
  // when there are no lines at all.
  for (uint32_t i = mFirstBatchLine; i < GetNumLines(); ++i) {
    const KXCreditsLine& line = mLines[i];
    if ((line.mY - mScrollPosition) + line.mAdvance > 0.0) return false;
  }
  return true;
}
