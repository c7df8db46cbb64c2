/*
 * Holds a bitmap that is either truecolor or indexed with 4 or 8 bits per pixel, plus a palette
 * for indexed formats. mData and mPalette are owned heap blocks. mBitmap points at mData, or at
 * caller memory after InitWithBitmap without copying, which is never freed here. The operations
 * cover pixel and palette access, clearing and filling rectangles, raw copies and scaled or
 * flipped copies, canvas resizing, format conversion, and loading by sniffing a stream's first
 * bytes. Operations that build a new image do so in a temporary and move it in with Take. The Lua
 * bindings wrap these, and several of them return a freshly pushed image.
 */
#include "RIRAImage.h"

#include "RIRADataBuffer.h"
#include "RIRALogMessages.h"
#include "USByteStream.h"
#include "USFileStream.h"
#include "USFileUtil.h"
#include "zl_util.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Compared with a stream's first eight bytes to choose LoadPng.
const uint8_t kPngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

// Keeps every coordinate and its neighbours within int arithmetic.
const uint32_t kMaxSide = 1u << 30;

// Puts min at or below max on each axis, so x 8..2 becomes 2..8. CopyRect reads each rectangle's
// direction before calling this.
RIRAImage::Rect Ordered(RIRAImage::Rect rect) {
  if (rect.mXMin > rect.mXMax) std::swap(rect.mXMin, rect.mXMax);
  if (rect.mYMin > rect.mYMax) std::swap(rect.mYMin, rect.mYMax);
  return rect;
}

// Ordered and clamped to a width and height; may come out empty.
RIRAImage::Rect Clipped(RIRAImage::Rect rect, uint32_t width, uint32_t height) {
  // Example: x -5..300 on width 256 becomes 0..256, while 300..400 becomes 256..256, which is
  // empty.
  rect = Ordered(rect);
  int w = static_cast<int>(width);
  int h = static_cast<int>(height);
  rect.mXMin = std::clamp(rect.mXMin, 0, w);
  rect.mXMax = std::clamp(rect.mXMax, 0, w);
  rect.mYMin = std::clamp(rect.mYMin, 0, h);
  rect.mYMax = std::clamp(rect.mYMax, 0, h);
  return rect;
}

bool IsEmpty(const RIRAImage::Rect& rect) {
  return rect.mXMin >= rect.mXMax || rect.mYMin >= rect.mYMax;
}

// The four-bin histograms of one image, per channel, as fractions of its pixels.
void Histogram(const RIRAImage& image, float bins[4][4]) {
  // Each channel byte b gives bin floor(max(4*b/255 - 1, 0)), capped at 3. That puts 0..127 in bin
  // 0, 128..191 in bin 1, 192..254 in bin 2 and only 255 in bin 3. Channel 0 is the low byte of
  // the color.
  std::memset(bins, 0, sizeof(float) * 16);
  for (uint32_t y = 0; y < image.GetHeight(); ++y) {
    for (uint32_t x = 0; x < image.GetWidth(); ++x) {
      uint32_t color = image.GetColor(x, y);
      for (int channel = 0; channel < 4; ++channel) {
        float value = static_cast<float>((color >> (8 * channel)) & 0xFF) / 255.0f;
        int bin = static_cast<int>(std::max(4.0f * value - 1.0f, 0.0f));
        bins[channel][std::min(bin, 3)] += 1.0f;
      }
    }
  }
  // The only caller, Compare, has already ruled out zero width or height, so the area here is
  // never 0.
  float area = static_cast<float>(image.GetWidth()) * static_cast<float>(image.GetHeight());
  for (int channel = 0; channel < 4; ++channel) {
    for (int bin = 0; bin < 4; ++bin) bins[channel][bin] /= area;
  }
}

}  // namespace

RIRAImage::RIRAImage() {
  RTTI_BEGIN(RIRAImage)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

RIRAImage::~RIRAImage() {
  Clear();
}

uint32_t RIRAImage::GetBitsPerPixel() const {
  return USPixel::GetDepth(mPixelFormat, mColorFormat);
}

uint32_t RIRAImage::GetRowSize() const {
  // Rows have no padding, so GetRowAddr is y times this. Index-4 packs two pixels per byte and
  // rounds up: width 5 takes 3 bytes.
  if (mPixelFormat == USPixel::INDEX_4) return (mWidth + 1) / 2;
  return GetBitsPerPixel() / 8 * mWidth;
}

uint32_t RIRAImage::GetPaletteCount() const {
  return USPixel::GetPaletteCount(mPixelFormat);
}

uint32_t RIRAImage::GetPaletteSize() const {
  return USPixel::GetPaletteSize(mPixelFormat, mColorFormat);
}

bool RIRAImage::IsPow2() const {
  // x & (x-1) clears the lowest set bit, so 64 passes and 96 gives 64 and fails. Zero sizes also
  // pass.
  return (mWidth & (mWidth - 1)) == 0 && (mHeight & (mHeight - 1)) == 0;
}

// Values beyond the largest 32-bit power of two have none: 0.
uint32_t RIRAImage::NextPow2(uint32_t value) {
  // The early return keeps the doubling loop from wrapping past 2^31. Examples: 100 gives 128, 128
  // gives 128, and 0 gives 0.
  if (value > 0x80000000u) return 0;
  uint32_t power = 1;
  while (power < value) power <<= 1;
  return value ? power : 0;
}

void RIRAImage::FreeBlocks() {
  // Only the owned blocks are freed. mBitmap is just cleared, because it is either mData or
  // borrowed memory.
  zl_free(mData);
  zl_free(mPalette);
  mData = nullptr;
  mPalette = nullptr;
  mBitmap = nullptr;
}

// Sizes whose bitmap would not fit 32 bits, or that memory refuses, leave
// the image without a bitmap.
bool RIRAImage::Alloc() {
  FreeBlocks();
  // The size is worked out in 64 bits. RGBA 4 bytes × 40000 × 40000 is 6.4e9, over 32 bits, and is
  // refused. A zero width or height gives size 0 and fails too.
  if (mWidth > kMaxSide || mHeight > kMaxSide) return false;
  uint32_t bytesPerRow = mPixelFormat == USPixel::INDEX_4 ? 0 : GetBitsPerPixel() / 8;
  uint64_t rowSize = mPixelFormat == USPixel::INDEX_4 ? (static_cast<uint64_t>(mWidth) + 1) / 2
                                                      : static_cast<uint64_t>(bytesPerRow) * mWidth;
  uint64_t size = rowSize * mHeight;
  if (size == 0 || size > 0xFFFFFFFFu) return false;
  mData = zl_malloc(static_cast<size_t>(size));
  // The palette is zeroed here. The bitmap is left for Init's ClearBitmap.
  uint32_t paletteSize = GetPaletteSize();
  if (paletteSize) {
    mPalette = zl_malloc(paletteSize);
    if (mPalette) std::memset(mPalette, 0, paletteSize);
  }
  if (!mData || (paletteSize && !mPalette)) {
    FreeBlocks();
    return false;
  }
  // Set only after every block succeeded, so any failure leaves mData, mPalette and mBitmap all
  // null.
  mBitmap = mData;
  return true;
}

bool RIRAImage::Init(uint32_t width, uint32_t height, uint32_t colorFormat, uint32_t pixelFormat) {
  Clear();
  // Formats are checked as ranges before anything is stored or allocated.
  if (colorFormat > USColor::RGBA_8888 || pixelFormat > USPixel::INDEX_8) return false;
  mWidth = width;
  mHeight = height;
  mColorFormat = colorFormat;
  mPixelFormat = pixelFormat;
  if (!Alloc()) {
    // Resets sizes and formats so a failed image does not report dimensions without a bitmap.
    Clear();
    return false;
  }
  ClearBitmap();
  return true;
}

void RIRAImage::InitWithBitmap(void* bitmap, uint32_t width, uint32_t height, uint32_t colorFormat, bool copy) {
  Clear();
  if (!bitmap) return;
  if (copy) {
    // With copy, the image owns a fresh truecolor bitmap, and the memcpy runs only if Init
    // succeeded.
    if (Init(width, height, colorFormat, USPixel::TRUECOLOR)) std::memcpy(mBitmap, bitmap, GetBitmapSize());
    return;
  }
  // Without copy, mData stays null, so Clear and the destructor never free the caller's memory,
  // which must outlive this image or its next Clear.
  mWidth = width;
  mHeight = height;
  mColorFormat = colorFormat;
  mPixelFormat = USPixel::TRUECOLOR;
  mBitmap = bitmap;
}

void RIRAImage::Clear() {
  FreeBlocks();
  mWidth = 0;
  mHeight = 0;
  mPixelFormat = PIXEL_FMT_NONE;
  mColorFormat = COLOR_FMT_NONE;
}

void RIRAImage::Take(RIRAImage& other) {
  // Taking from itself would clear the image.
  if (&other == this) return;
  Clear();
  mPixelFormat = other.mPixelFormat;
  mColorFormat = other.mColorFormat;
  mWidth = other.mWidth;
  mHeight = other.mHeight;
  mData = other.mData;
  mPalette = other.mPalette;
  mBitmap = other.mBitmap;
  // other's pointers are nulled before its Clear, so the blocks now owned here are not freed.
  other.mData = nullptr;
  other.mPalette = nullptr;
  other.mBitmap = nullptr;
  other.Clear();
}

void RIRAImage::Copy(const RIRAImage& source) {
  if (&source == this) return;
  // An invalid source leaves this image cleared. A failed Init also leaves it cleared, because
  // Init starts with Clear.
  if (!source.IsOK()) {
    Clear();
    return;
  }
  if (!Init(source.mWidth, source.mHeight, source.mColorFormat, source.mPixelFormat)) return;
  std::memcpy(mBitmap, source.mBitmap, GetBitmapSize());
  if (mPalette && source.mPalette) std::memcpy(mPalette, source.mPalette, GetPaletteSize());
}

void* RIRAImage::GetRowAddr(uint32_t y) const {
  // Multiplies in size_t so large offsets do not wrap at 32 bits. Callers must pass y < height.
  return static_cast<uint8_t*>(mBitmap) + static_cast<size_t>(GetRowSize()) * y;
}

uint32_t RIRAImage::GetPixel(uint32_t x, uint32_t y) const {
  if (!mBitmap || x >= mWidth || y >= mHeight) return 0;
  const uint8_t* row = static_cast<const uint8_t*>(GetRowAddr(y));
  // Even x reads the low nibble and odd x the high one: x = 3 is the high nibble of byte 1.
  if (mPixelFormat == USPixel::INDEX_4) return (x & 1) ? row[x / 2] >> 4 : row[x / 2] & 15;
  uint32_t bytes = PixelBytes();
  return USPixel::ReadPixel(row + static_cast<size_t>(x) * bytes, bytes);
}

void RIRAImage::SetPixel(uint32_t x, uint32_t y, uint32_t value) {
  if (!mBitmap || x >= mWidth || y >= mHeight) return;
  uint8_t* row = static_cast<uint8_t*>(GetRowAddr(y));
  if (mPixelFormat == USPixel::INDEX_4) {
    uint8_t& byte = row[x / 2];
    value &= 15;
    // The value is cut to 4 bits and the other nibble is kept. Byte 0xAB with x even and value 5
    // becomes 0xA5.
    byte = (x & 1) ? static_cast<uint8_t>((byte & 0x0F) | value << 4) : static_cast<uint8_t>((byte & 0xF0) | value);
    return;
  }
  uint32_t bytes = PixelBytes();
  USPixel::WritePixel(row + static_cast<size_t>(x) * bytes, value, bytes);
}

uint32_t RIRAImage::GetPaletteColor(uint32_t index) const {
  if (!mPalette || index >= GetPaletteCount()) return 0;
  // Entries sit USColor::GetSize(mColorFormat) bytes apart. A missing palette or an out-of-range
  // index reads as 0.
  return USColor::ReadRGBA(static_cast<const uint8_t*>(mPalette) + index * USColor::GetSize(mColorFormat), mColorFormat);
}

void RIRAImage::SetPaletteColor(uint32_t index, uint32_t color) {
  if (!mPalette || index >= GetPaletteCount()) return;
  USColor::WriteRGBA(static_cast<uint8_t*>(mPalette) + index * USColor::GetSize(mColorFormat), color, mColorFormat);
}

uint32_t RIRAImage::GetColor(uint32_t x, uint32_t y) const {
  if (!mBitmap || x >= mWidth || y >= mHeight) return 0;
  uint32_t pixel = GetPixel(x, y);
  // Truecolor pixels are converted to RGBA, while indexed pixels are looked up in the palette.
  if (mPixelFormat == USPixel::TRUECOLOR) return USColor::ConvertToRGBA(pixel, mColorFormat);
  return GetPaletteColor(pixel);
}

void RIRAImage::SetColor(uint32_t x, uint32_t y, uint32_t color) {
  // Indexed images ignore this, since no palette entry is searched for the color.
  if (mPixelFormat != USPixel::TRUECOLOR) return;
  SetPixel(x, y, USColor::ConvertFromRGBA(color, mColorFormat));
}

void RIRAImage::ClearBitmap() {
  if (mBitmap) std::memset(mBitmap, 0, GetBitmapSize());
}

void RIRAImage::ClearRect(Rect rect) {
  rect = Clipped(rect, mWidth, mHeight);
  if (!mBitmap || IsEmpty(rect)) return;
  for (int y = rect.mYMin; y < rect.mYMax; ++y) {
    // Index-4 goes pixel by pixel because a rectangle edge can split a byte. Other formats zero
    // each row's span in one memset.
    if (mPixelFormat == USPixel::INDEX_4) {
      for (int x = rect.mXMin; x < rect.mXMax; ++x) SetPixel(x, y, 0);
      continue;
    }
    uint32_t bytes = PixelBytes();
    uint8_t* row = static_cast<uint8_t*>(GetRowAddr(y));
    std::memset(row + rect.mXMin * bytes, 0, (rect.mXMax - rect.mXMin) * bytes);
  }
}

void RIRAImage::FillRect(Rect rect, uint32_t color) {
  // Color 0 goes to ClearRect, which zeroes indices too. Any other color is written only to
  // truecolor images.
  if (color == 0) {
    ClearRect(rect);
    return;
  }
  rect = Clipped(rect, mWidth, mHeight);
  if (!mBitmap || IsEmpty(rect) || mPixelFormat != USPixel::TRUECOLOR) return;
  uint32_t value = USColor::ConvertFromRGBA(color, mColorFormat);
  for (int y = rect.mYMin; y < rect.mYMax; ++y) {
    for (int x = rect.mXMin; x < rect.mXMax; ++x) SetPixel(x, y, value);
  }
}

void RIRAImage::CopyBits(const RIRAImage& source, int64_t srcX, int64_t srcY, int64_t destX, int64_t destY,
                         int64_t width, int64_t height) {
  // Formats must match exactly. Index-4 is refused because its pixels do not start on byte
  // boundaries.
  if (source.mPixelFormat != mPixelFormat || source.mColorFormat != mColorFormat) return;
  if (!mBitmap || !source.mBitmap || mPixelFormat == USPixel::INDEX_4) return;
  // Cutting a start moves both starts, so the pixels keep corresponding.
  auto clipStart = [](int64_t& start, int64_t& other, int64_t& size) {
    if (start < 0) {
      size += start;
      other -= start;
      start = 0;
    }
  };
  // Negative starts are cut on both sides. Example: srcX -3, destX 10 and width 20 become 0, 13
  // and 17. The extent is then capped by what remains in each image.
  clipStart(srcX, destX, width);
  clipStart(srcY, destY, height);
  clipStart(destX, srcX, width);
  clipStart(destY, srcY, height);
  width = std::min({width, int64_t(source.mWidth) - srcX, int64_t(mWidth) - destX});
  height = std::min({height, int64_t(source.mHeight) - srcY, int64_t(mHeight) - destY});
  if (width <= 0 || height <= 0) return;
  size_t bytes = PixelBytes();
  for (int64_t i = 0; i < height; ++i) {
    const uint8_t* from = static_cast<const uint8_t*>(source.GetRowAddr(uint32_t(srcY + i))) + srcX * bytes;
    uint8_t* to = static_cast<uint8_t*>(GetRowAddr(uint32_t(destY + i))) + destX * bytes;
    // memmove, because source and destination may be the same image with overlapping rows.
    std::memmove(to, from, static_cast<size_t>(width) * bytes);
  }
}

// Every destination pixel takes the source position that the whole,
// unclipped rectangles give it; pixels whose position falls outside the
// source image or rectangle are left alone. Clipping either rectangle at
// either end therefore never shifts the picture.
void RIRAImage::CopyRect(const RIRAImage& source, Rect srcRect, Rect destRect, uint32_t filter) {
  // An axis flips when exactly one rectangle runs backwards on it. Two backwards rectangles cancel
  // out.
  bool flipX = (srcRect.mXMax < srcRect.mXMin) != (destRect.mXMax < destRect.mXMin);
  bool flipY = (srcRect.mYMax < srcRect.mYMin) != (destRect.mYMax < destRect.mYMin);
  Rect src = Ordered(srcRect);
  Rect dest = Ordered(destRect);
  int64_t srcWidth = int64_t(src.mXMax) - src.mXMin;
  int64_t srcHeight = int64_t(src.mYMax) - src.mYMin;
  int64_t destWidth = int64_t(dest.mXMax) - dest.mXMin;
  int64_t destHeight = int64_t(dest.mYMax) - dest.mYMin;
  // Unflipped, equal-size copies between identical formats go to the raw copy with no filtering.
  // That includes indexed images.
  if (!flipX && !flipY && source.mPixelFormat == mPixelFormat && source.mColorFormat == mColorFormat &&
      srcWidth == destWidth && srcHeight == destHeight) {
    CopyBits(source, src.mXMin, src.mYMin, dest.mXMin, dest.mYMin, srcWidth, srcHeight);
    return;
  }
  // The scaling path writes only truecolor targets. The source may be in any format, because it is
  // read through GetColor.
  if (!mBitmap || mPixelFormat != USPixel::TRUECOLOR || srcWidth <= 0 || srcHeight <= 0 || destWidth <= 0 ||
      destHeight <= 0) {
    return;
  }
  Rect valid = Clipped(src, source.mWidth, source.mHeight);
  Rect target = Clipped(dest, mWidth, mHeight);
  if (IsEmpty(valid) || IsEmpty(target)) return;

  // Example: source width 4 to destination width 8 gives xStep 0.5. Destination column 3 samples
  // 1.5, so x0 is 1 and fx is 127.
  double xStep = double(srcWidth) / double(destWidth);
  double yStep = double(srcHeight) / double(destHeight);
  // A flip samples the mirror image of the unflipped positions: from one
  // step before the far edge (its last column when the sizes are equal).
  double xStart = flipX ? double(src.mXMax) - xStep : double(src.mXMin);
  // Flipped, the same case starts at 3.5 and steps by -0.5, so column 0 samples 3.5 and column 7
  // samples 0.0.
  double yStart = flipY ? double(src.mYMax) - yStep : double(src.mYMin);
  if (flipX) xStep = -xStep;
  if (flipY) yStep = -yStep;
  const int64_t lastX = int64_t(source.mWidth) - 1;
  const int64_t lastY = int64_t(source.mHeight) - 1;

  for (int64_t y = target.mYMin; y < target.mYMax; ++y) {
    double sy = yStart + double(y - dest.mYMin) * yStep;
    int64_t y0 = static_cast<int64_t>(std::floor(sy));
    // Rows that fall outside the clipped source rectangle are skipped, leaving those destination
    // pixels unchanged.
    if (y0 < valid.mYMin || y0 >= valid.mYMax) continue;
    // The neighbour is clamped to the image, not the rectangle. It can therefore lie just outside
    // the rectangle, or equal y0 at the last row.
    int64_t y1 = std::min(y0 + 1, lastY);
    // The fractional part becomes a 0..255 weight: 0.5 gives 127.
    uint8_t fy = static_cast<uint8_t>(static_cast<int>((sy - double(y0)) * 255.0));
    for (int64_t x = target.mXMin; x < target.mXMax; ++x) {
      double sx = xStart + double(x - dest.mXMin) * xStep;
      int64_t x0 = static_cast<int64_t>(std::floor(sx));
      if (x0 < valid.mXMin || x0 >= valid.mXMax) continue;
      int64_t x1 = std::min(x0 + 1, lastX);
      uint8_t fx = static_cast<uint8_t>(static_cast<int>((sx - double(x0)) * 255.0));
      uint32_t c00 = source.GetColor(uint32_t(x0), uint32_t(y0));
      uint32_t c10 = source.GetColor(uint32_t(x1), uint32_t(y0));
      uint32_t c01 = source.GetColor(uint32_t(x0), uint32_t(y1));
      uint32_t c11 = source.GetColor(uint32_t(x1), uint32_t(y1));
      // Any filter value other than FILTER_LINEAR uses Nearest4.
      uint32_t color = filter == FILTER_LINEAR ? USColor::Bilerp4(c00, c10, c01, c11, fx, fy)
                                               : USColor::Nearest4(c00, c10, c01, c11, fx, fy);
      SetPixel(uint32_t(x), uint32_t(y), USColor::ConvertFromRGBA(color, mColorFormat));
    }
  }
}

// Images of no area and equal size have nothing that differs.
bool RIRAImage::Compare(const RIRAImage& other) const {
  if (mWidth != other.mWidth || mHeight != other.mHeight) return false;
  if (mWidth == 0 || mHeight == 0) return true;
  float mine[4][4];
  float theirs[4][4];
  Histogram(*this, mine);
  Histogram(other, theirs);
  float difference = 0.0f;
  for (int channel = 0; channel < 4; ++channel) {
    for (int bin = 0; bin < 4; ++bin) difference += std::fabs(mine[channel][bin] - theirs[channel][bin]);
  }
  // Sums the absolute differences over all 16 bins. In a 100×100 image, moving 100 pixels of one
  // channel to another bin changes two bins by 0.01 each, giving 0.02, which counts as different.
  // Pixel layout is ignored, so an image and its mirror compare equal.
  return difference < 0.02f;
}

void RIRAImage::BleedRect(int xMin, int yMin, int xMax, int yMax) {
  if (!mBitmap || mPixelFormat == USPixel::INDEX_4) return;
  const int width = static_cast<int>(mWidth);
  const int height = static_cast<int>(mHeight);
  xMax = std::min(xMax, width);
  yMax = std::min(yMax, height);
  xMin = std::max(xMin, 0);
  yMin = std::max(yMin, 0);
  if (xMin >= xMax || yMin >= yMax || xMin >= width || yMin >= height || xMax <= 0 || yMax <= 0) return;
  for (int y = yMin; y < yMax; ++y) {
    // Columns come first, so the row copies below carry the new corner pixels too.
    if (xMin > 0) SetPixel(xMin - 1, y, GetPixel(xMin, y));
    if (xMax < width) SetPixel(xMax, y, GetPixel(xMax - 1, y));
  }
  // The span reaches one pixel beyond each side, within the image, to take in those corner
  // columns.
  int spanStart = std::max(xMin - 1, 0);
  int spanEnd = std::min(xMax + 1, width);
  size_t bytes = PixelBytes();
  auto copyRow = [&](int from, int to) {
    const uint8_t* source = static_cast<const uint8_t*>(GetRowAddr(from)) + spanStart * bytes;
    uint8_t* target = static_cast<uint8_t*>(GetRowAddr(to)) + spanStart * bytes;
    std::memcpy(target, source, (spanEnd - spanStart) * bytes);
  };
  if (yMin > 0) copyRow(yMin, yMin - 1);
  if (yMax < height) copyRow(yMax - 1, yMax);
}

// A 4-bit image has no byte per pixel to place; it becomes an 8-bit one
// with the same indices and palette.
bool RIRAImage::ExpandIndex4(const RIRAImage& source) {
  RIRAImage expanded;
  // Each nibble becomes one byte with the same index. A failed Init leaves this image untouched.
  if (!expanded.Init(source.mWidth, source.mHeight, source.mColorFormat, USPixel::INDEX_8)) return false;
  for (uint32_t y = 0; y < source.mHeight; ++y) {
    for (uint32_t x = 0; x < source.mWidth; ++x) expanded.SetPixel(x, y, source.GetPixel(x, y));
  }
  std::memcpy(expanded.mPalette, source.mPalette, source.GetPaletteSize());
  Take(expanded);
  return true;
}

bool RIRAImage::ResizeCanvas(const RIRAImage& source, Rect rect) {
  // Index-4 input is first widened to index-8, because CopyBits refuses index-4. The result is
  // then index-8.
  if (source.mPixelFormat == USPixel::INDEX_4) {
    RIRAImage expanded;
    return expanded.ExpandIndex4(source) && ResizeCanvas(expanded, rect);
  }
  rect = Ordered(rect);
  RIRAImage canvas;
  // Places the source at (-xMin, -yMin). Rect -2,-2,10,10 on an 8×8 source gives a 12×12 canvas
  // with the source at (2,2) and a zero border. Rect 2,2,6,6 crops 4×4 from (2,2).
  uint32_t width = static_cast<uint32_t>(static_cast<int64_t>(rect.mXMax) - rect.mXMin);
  uint32_t height = static_cast<uint32_t>(static_cast<int64_t>(rect.mYMax) - rect.mYMin);
  // A zero extent fails here and leaves this image unchanged.
  if (!canvas.Init(width, height, source.mColorFormat, source.mPixelFormat)) return false;
  if (canvas.mPalette && source.mPalette) std::memcpy(canvas.mPalette, source.mPalette, source.GetPaletteSize());
  canvas.CopyBits(source, 0, 0, -int64_t(rect.mXMin), -int64_t(rect.mYMin), source.mWidth, source.mHeight);
  Take(canvas);
  return true;
}

bool RIRAImage::PadToPow2(const RIRAImage& source) {
  Rect rect;
  // The source stays at the top-left: 100×60 becomes 128×64. A zero side gives 0, and Init then
  // fails.
  rect.mXMax = static_cast<int>(NextPow2(source.mWidth));
  rect.mYMax = static_cast<int>(NextPow2(source.mHeight));
  return ResizeCanvas(source, rect);
}

void RIRAImage::ConvertColors(const RIRAImage& source, uint32_t colorFormat) {
  // Truecolor converts every pixel. Indexed images keep their indices and convert only the palette
  // entries.
  if (colorFormat == source.mColorFormat) {
    Copy(source);
    return;
  }
  RIRAImage converted;
  if (!source.IsOK() ||
      !converted.Init(source.mWidth, source.mHeight, colorFormat, source.mPixelFormat)) {
    Clear();
    return;
  }
  if (source.mPixelFormat == USPixel::TRUECOLOR) {
    USColor::Convert(converted.mBitmap, colorFormat, source.mBitmap, source.mColorFormat,
                     source.mWidth * source.mHeight);
  } else {
    std::memcpy(converted.mBitmap, source.mBitmap, source.GetBitmapSize());
    USColor::Convert(converted.mPalette, colorFormat, source.mPalette, source.mColorFormat, source.GetPaletteCount());
  }
  Take(converted);
}

uint32_t RIRAImage::GetSubImageSize(Rect rect) const {
  uint32_t width = static_cast<uint32_t>(std::llabs(int64_t(rect.mXMax) - rect.mXMin));
  uint32_t height = static_cast<uint32_t>(std::llabs(int64_t(rect.mYMax) - rect.mYMin));
  // Reversed rectangles have the same size. RGB 24 bits over 10×5 gives 24×10/8×5 = 150 bytes.
  return GetBitsPerPixel() * width / 8 * height;
}

void RIRAImage::GetSubImage(Rect rect, void* buffer) const {
  if (mPixelFormat != USPixel::TRUECOLOR || !buffer) return;
  int64_t width = std::llabs(int64_t(rect.mXMax) - rect.mXMin);
  int64_t height = std::llabs(int64_t(rect.mYMax) - rect.mYMin);
  RIRAImage target;
  // Wraps the caller's buffer without taking ownership. Rows are packed at width × pixel bytes,
  // and the buffer must hold GetSubImageSize bytes. The copy starts at mXMin and mYMin exactly as
  // given.
  target.InitWithBitmap(buffer, uint32_t(width), uint32_t(height), mColorFormat, false);
  target.CopyBits(*this, rect.mXMin, rect.mYMin, 0, 0, width, height);
}

void RIRAImage::Load(USStream& stream, uint32_t transform) {
  Clear();
  uint8_t header[8] = {};
  // Peeking does not consume bytes, so the decoder sees the whole stream. An unrecognised prefix
  // leaves the image cleared. The second peek lets a stream shorter than eight bytes still reach
  // LoadJpg.
  if (stream.PeekBytes(header, 8) == 8 && std::memcmp(header, kPngSignature, 8) == 0) {
    LoadPng(stream, transform);
  } else if (stream.PeekBytes(header, 4) == 4 && header[0] == 0xFF && header[1] == 0xD8 && header[2] == 0xFF &&
             header[3] >= 0xE0 && header[3] <= 0xEF) {
    LoadJpg(stream, transform);
  }
}

uint64_t RIRAImage::BytesLeft(USStream& stream) {
  const uint32_t length = stream.GetLength();
  const uint32_t cursor = stream.GetCursor();
  // Returns 0 when the length is unknown or the cursor is past the end. CanHold takes 0 to mean no
  // limit is known.
  return length == USStream::UNKNOWN_SIZE || length < cursor ? 0 : length - cursor;
}

// A header may state any size: a few hundred bytes would otherwise take
// minutes and gigabytes to decode into a picture they cannot hold.
bool RIRAImage::CanHold(const char* kind, uint32_t width, uint32_t height, uint64_t units, uint64_t unitsPerByte,
                        uint64_t fileBytes) {
  // units/unitsPerByte is the fewest bytes a file could use. Example: 1e8 units at 1000 per byte
  // needs 1e5 bytes, so a 300-byte file is refused. unitsPerByte must be nonzero.
  if (fileBytes == 0 || units / unitsPerByte < fileBytes) return true;
  zl_fprintf(zl_stderr, "Refused a %s stating %u x %u pixels in %llu bytes: more than such a file can hold\n", kind,
             width, height, static_cast<unsigned long long>(fileBytes));
  return false;
}

void RIRAImage::Load(const char* fileName, uint32_t transform) {
  // Clear first, so a file that fails to open leaves an empty image.
  Clear();
  USFileStream file;
  if (file.OpenRead(fileName)) Load(file, transform);
}

void RIRAImage::RegisterLuaClass(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaClass(state);
  state.SetConstants({
    {"FILTER_LINEAR", FILTER_LINEAR},
    {"FILTER_NEAREST", FILTER_NEAREST},
    {"POW_TWO", POW_TWO},
    {"QUANTIZE", QUANTIZE},
    {"TRUECOLOR", TRUECOLOR},
    {"PREMULTIPLY_ALPHA", PREMULTIPLY_ALPHA},
    {"PIXEL_FMT_TRUECOLOR", USPixel::TRUECOLOR},
    {"PIXEL_FMT_INDEX_4", USPixel::INDEX_4},
    {"PIXEL_FMT_INDEX_8", USPixel::INDEX_8},
    {"COLOR_FMT_A_8", USColor::A_8},
    {"COLOR_FMT_RGB_888", USColor::RGB_888},
    {"COLOR_FMT_RGB_565", USColor::RGB_565},
    {"COLOR_FMT_RGBA_5551", USColor::RGBA_5551},
    {"COLOR_FMT_RGBA_4444", USColor::RGBA_4444},
    {"COLOR_FMT_RGBA_8888", USColor::RGBA_8888},
  });
}

void RIRAImage::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"bleedRect", _bleedRect},
    {"compare", _compare},
    {"convertColors", _convertColors},
    {"copy", _copy},
    {"copyBits", _copyBits},
    {"copyRect", _copyRect},
    {"fillRect", _fillRect},
    {"getColor32", _getColor32},
    {"getFormat", _getFormat},
    {"getRGBA", _getRGBA},
    {"getSize", _getSize},
    {"init", _init},
    {"load", _load},
    {"loadFromBuffer", _loadFromBuffer},
    {"padToPow2", _padToPow2},
    {"resize", _resize},
    {"resizeCanvas", _resizeCanvas},
    {"setColor32", _setColor32},
    {"setRGBA", _setRGBA},
    {"writePNG", _writePNG},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

RIRAImage* SelfImage(RIRALuaState& state, const char* signature) {
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRAImage>(1, true);
}

// A new image, bound to Lua and left on the stack as the method's result.
RIRAImage* PushNewImage(RIRALuaState& state) {
  // Pushed before the caller's operation runs, so Lua gets an image back even when that operation
  // fails and leaves it empty.
  auto* image = new RIRAImage();
  state.Push(static_cast<RIRALuaObject*>(image));
  return image;
}

// Reads four consecutive arguments starting at index. Missing ones read as 0.
RIRAImage::Rect ReadRect(const RIRALuaState& state, int index) {
  RIRAImage::Rect rect;
  rect.mXMin = state.GetValue<int>(index, 0);
  rect.mYMin = state.GetValue<int>(index + 1, 0);
  rect.mXMax = state.GetValue<int>(index + 2, 0);
  rect.mYMax = state.GetValue<int>(index + 3, 0);
  return rect;
}

}  // namespace

int RIRAImage::_bleedRect(lua_State* L) {
  RIRALuaState state(L);
  RIRAImage* self = SelfImage(state, "U");
  if (!self) return 0;
  Rect rect = ReadRect(state, 2);
  self->BleedRect(rect.mXMin, rect.mYMin, rect.mXMax, rect.mYMax);
  return 0;
}

int RIRAImage::_compare(lua_State* L) {
  RIRALuaState state(L);
  RIRAImage* self = SelfImage(state, "UU");
  if (!self) return 0;
  RIRAImage* other = state.GetLuaObject<RIRAImage>(2, true);
  // A missing second image compares as false.
  state.Push(other != nullptr && self->Compare(*other));
  return 1;
}

int RIRAImage::_convertColors(lua_State* L) {
  RIRALuaState state(L);
  RIRAImage* self = SelfImage(state, "UN");
  if (!self) return 0;
  uint32_t format = state.GetValue<uint32_t>(2, USColor::RGBA_8888);
  PushNewImage(state)->ConvertColors(*self, format);
  return 1;
}

int RIRAImage::_copy(lua_State* L) {
  RIRALuaState state(L);
  RIRAImage* self = SelfImage(state, "U");
  if (!self) return 0;
  PushNewImage(state)->Copy(*self);
  return 1;
}

int RIRAImage::_copyBits(lua_State* L) {
  RIRALuaState state(L);
  RIRAImage* self = SelfImage(state, "UUNNNNNN");
  if (!self) return 0;
  RIRAImage* source = state.GetLuaObject<RIRAImage>(2, true);
  if (!source) return 0;
  self->CopyBits(*source, state.GetValue<int>(3, 0), state.GetValue<int>(4, 0), state.GetValue<int>(5, 0),
                 state.GetValue<int>(6, 0), state.GetValue<int>(7, 0), state.GetValue<int>(8, 0));
  return 0;
}

// The destination's far corner defaults to the source rectangle's size.
int RIRAImage::_copyRect(lua_State* L) {
  RIRALuaState state(L);
  RIRAImage* self = SelfImage(state, "UUNNNNNN");
  if (!self) return 0;
  RIRAImage* source = state.GetLuaObject<RIRAImage>(2, true);
  if (!source) return 0;
  Rect src = ReadRect(state, 3);
  Rect dest;
  dest.mXMin = state.GetValue<int>(7, 0);
  dest.mYMin = state.GetValue<int>(8, 0);
  int64_t width = std::llabs(int64_t(src.mXMax) - src.mXMin);
  int64_t height = std::llabs(int64_t(src.mYMax) - src.mYMin);
  // The default far corner keeps the source size but always runs forwards. Source x 10..2 with
  // destination x 5 gives 5..13, so the copy flips horizontally.
  dest.mXMax = state.GetValue<int>(9, static_cast<int>(dest.mXMin + width));
  dest.mYMax = state.GetValue<int>(10, static_cast<int>(dest.mYMin + height));
  self->CopyRect(*source, src, dest, state.GetValue<uint32_t>(11, FILTER_LINEAR));
  return 0;
}

int RIRAImage::_fillRect(lua_State* L) {
  RIRALuaState state(L);
  RIRAImage* self = SelfImage(state, "U");
  if (!self) return 0;
  // The default color is 0, so leaving out a color clears the rectangle through ClearRect.
  self->FillRect(ReadRect(state, 2), state.GetColor32(6, 0.0f, 0.0f, 0.0f, 0.0f));
  return 0;
}

int RIRAImage::_getColor32(lua_State* L) {
  RIRALuaState state(L);
  RIRAImage* self = SelfImage(state, "UNN");
  if (!self) return 0;
  state.Push(self->GetColor(state.GetValue<uint32_t>(2, 0), state.GetValue<uint32_t>(3, 0)));
  return 1;
}

int RIRAImage::_getFormat(lua_State* L) {
  RIRALuaState state(L);
  RIRAImage* self = SelfImage(state, "U");
  if (!self) return 0;
  state.Push(self->mColorFormat);
  return 1;
}

int RIRAImage::_getRGBA(lua_State* L) {
  RIRALuaState state(L);
  RIRAImage* self = SelfImage(state, "UNN");
  if (!self) return 0;
  uint32_t color = self->GetColor(state.GetValue<uint32_t>(2, 0), state.GetValue<uint32_t>(3, 0));
  for (int channel = 0; channel < 4; ++channel) {
    // Channels are pushed low byte first, each scaled to 0..1.
    state.Push(static_cast<double>((color >> (8 * channel)) & 0xFF) / 255.0);
  }
  return 4;
}

int RIRAImage::_getSize(lua_State* L) {
  RIRALuaState state(L);
  RIRAImage* self = SelfImage(state, "U");
  if (!self) return 0;
  state.Push(self->mWidth);
  state.Push(self->mHeight);
  return 2;
}

int RIRAImage::_init(lua_State* L) {
  RIRALuaState state(L);
  RIRAImage* self = SelfImage(state, "UNN");
  if (!self) return 0;
  // Lua-created images are always truecolor, and the color format defaults to RGBA_8888.
  self->Init(state.GetValue<uint32_t>(2, 0), state.GetValue<uint32_t>(3, 0),
             state.GetValue<uint32_t>(4, USColor::RGBA_8888), USPixel::TRUECOLOR);
  return 0;
}

int RIRAImage::_load(lua_State* L) {
  RIRALuaState state(L);
  RIRAImage* self = SelfImage(state, "US");
  if (!self) return 0;
  const char* path = state.GetValue<const char*>(2, "");
  self->Load(path, state.GetValue<uint32_t>(3, 0));
  if (!self->IsOK()) {
    // Only after a failure, whether the file exists picks between the two messages.
    bool exists = USFileUtil::CheckFileExists(path, true);
    RIRAReportUnreadableFile("image", path, exists ? "not an image the engine can decode" : "no such file");
  }
  return 0;
}

int RIRAImage::_loadFromBuffer(lua_State* L) {
  RIRALuaState state(L);
  RIRAImage* self = SelfImage(state, "UU");
  if (!self) return 0;
  RIRADataBuffer* buffer = state.GetLuaObject<RIRADataBuffer>(2, true);
  if (!buffer) return 0;
  void* bytes = nullptr;
  uint32_t size = 0;
  // The buffer stays locked for the whole decode so its bytes remain valid while the stream reads
  // them.
  buffer->Lock(&bytes, &size);
  USByteStream stream;
  stream.SetBuffer(bytes, size, size);
  self->Load(stream, state.GetValue<uint32_t>(3, 0));
  buffer->Unlock();
  return 0;
}

int RIRAImage::_padToPow2(lua_State* L) {
  RIRALuaState state(L);
  RIRAImage* self = SelfImage(state, "U");
  if (!self) return 0;
  PushNewImage(state)->PadToPow2(*self);
  return 1;
}

int RIRAImage::_resize(lua_State* L) {
  RIRALuaState state(L);
  RIRAImage* self = SelfImage(state, "UNN");
  if (!self) return 0;
  uint32_t width = state.GetValue<uint32_t>(2, 0);
  uint32_t height = state.GetValue<uint32_t>(3, 0);
  uint32_t filter = state.GetValue<uint32_t>(4, FILTER_LINEAR);
  RIRAImage* image = PushNewImage(state);
  // On failure the empty image is still returned. Equal sizes take CopyRect's raw copy, and other
  // sizes are scaled with the chosen filter.
  if (!image->Init(width, height, self->mColorFormat, self->mPixelFormat)) return 1;
  Rect src;
  src.mXMax = static_cast<int>(self->mWidth);
  src.mYMax = static_cast<int>(self->mHeight);
  Rect dest;
  dest.mXMax = static_cast<int>(width);
  dest.mYMax = static_cast<int>(height);
  image->CopyRect(*self, src, dest, filter);
  return 1;
}

int RIRAImage::_resizeCanvas(lua_State* L) {
  RIRALuaState state(L);
  RIRAImage* self = SelfImage(state, "UNN");
  if (!self) return 0;
  Rect rect;
  // Two call forms: four numbers give a full rectangle, and two give a width and height from the
  // origin.
  if (state.IsType(4, LUA_TNUMBER) && state.IsType(5, LUA_TNUMBER)) {
    rect = ReadRect(state, 2);
  } else {
    rect.mXMax = state.GetValue<int>(2, 0);
    rect.mYMax = state.GetValue<int>(3, 0);
  }
  PushNewImage(state)->ResizeCanvas(*self, rect);
  return 1;
}

int RIRAImage::_setColor32(lua_State* L) {
  RIRALuaState state(L);
  RIRAImage* self = SelfImage(state, "UNNN");
  if (!self) return 0;
  self->SetColor(state.GetValue<uint32_t>(2, 0), state.GetValue<uint32_t>(3, 0), state.GetValue<uint32_t>(4, 0));
  return 0;
}

int RIRAImage::_setRGBA(lua_State* L) {
  RIRALuaState state(L);
  RIRAImage* self = SelfImage(state, "UNNNNN");
  if (!self) return 0;
  self->SetColor(state.GetValue<uint32_t>(2, 0), state.GetValue<uint32_t>(3, 0),
                 state.GetColor32(4, 0.0f, 0.0f, 0.0f, 1.0f));
  return 0;
}

// Nothing is created for an image that cannot be written as PNG.
int RIRAImage::_writePNG(lua_State* L) {
  RIRALuaState state(L);
  RIRAImage* self = SelfImage(state, "US");
  if (!self || !self->CanWritePNG()) return 0;
  USFileStream file;
  // The file is opened only after CanWritePNG agrees, so nothing is created for an image that
  // cannot be written.
  if (file.Open(state.GetValue<const char*>(2, ""), USFileStream::READ_WRITE_NEW)) self->WritePNG(file);
  return 0;
}
