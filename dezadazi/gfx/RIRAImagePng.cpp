// PNG decoding and encoding of RIRAImage over the engine's streams.
#include "RIRAImage.h"
#include "USStream.h"
#include "zl_util.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

namespace {

// Scratch rows live here rather than in a local of the decoding frames, so
// that the recovery path after an error can still free them.
struct PngContext {
  USStream* mStream = nullptr;
  uint64_t mFileBytes = 0;
  uint8_t* volatile mScratch = nullptr;
};

uint8_t* AllocScratch(PngContext& context, size_t size) {
  context.mScratch = static_cast<uint8_t*>(zl_malloc(size));
  return context.mScratch;
}

USStream& StreamOf(png_structp png) {
  return *static_cast<PngContext*>(png_get_io_ptr(png))->mStream;
}

// A stream that ends early or refuses bytes is an error like any other:
// libpng then jumps back to the recovery point.
void ReadData(png_structp png, png_bytep data, png_size_t length) {
  if (length > 0xFFFFFFFFu || StreamOf(png).ReadBytes(data, static_cast<uint32_t>(length)) != length) {
    png_error(png, "short read");
  }
}

void WriteData(png_structp png, png_bytep data, png_size_t length) {
  if (length > 0xFFFFFFFFu || StreamOf(png).WriteBytes(data, static_cast<uint32_t>(length)) != length) {
    png_error(png, "short write");
  }
}

void FlushData(png_structp png) {
  StreamOf(png).Flush();
}

// Errors jump straight back to the recovery point; neither they nor
// warnings are printed.
void JumpOnError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// A chunk may state up to 2 GB, which libpng would allocate before reading a
// byte of it. Text chunks are skipped unread: the engine has no use for them.
constexpr png_uint_32 kMaxSide = 32768;
// The limit libpng documents as its default; a larger chunk ends the decode.
constexpr png_alloc_size_t kMaxChunkBytes = 8000000;
constexpr png_uint_32 kMaxAncillaryChunks = 64;

void LimitReads(png_structp png) {
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  png_set_chunk_cache_max(png, kMaxAncillaryChunks);
  static const png_byte kTextChunks[] = {'t', 'E', 'X', 't', '\0', 'z', 'T', 'X', 't', '\0', 'i', 'T', 'X', 't', '\0'};
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kTextChunks, 3);
}

struct PngHeader {
  png_uint_32 mWidth = 0;
  png_uint_32 mHeight = 0;
  int mBitDepth = 0;
  int mColorType = 0;
  png_colorp mPalette = nullptr;
  int mPaletteCount = 0;
  png_bytep mTransAlpha = nullptr;
  int mTransCount = 0;
  int mPasses = 1;
};

uint32_t QuantizedFormat(uint32_t format) {
  if (format == USColor::RGB_888) return USColor::RGB_565;
  if (format == USColor::RGBA_8888) return USColor::RGBA_4444;
  return format;
}

// The format of the rows libpng hands out, checked after its transforms.
bool RowsMatch(png_structp png, png_infop info, uint32_t format) {
  return png_get_bit_depth(png, info) == 8 && png_get_channels(png, info) == USColor::GetSize(format);
}

// Each row of every pass goes into its place in a block of rows, which
// libpng fills in pass by pass.
void ReadRows(png_structp png, const PngHeader& header, uint8_t* rows, size_t rowBytes) {
  for (int pass = 0; pass < header.mPasses; ++pass) {
    for (png_uint_32 y = 0; y < header.mHeight; ++y) png_read_row(png, rows + rowBytes * y, nullptr);
  }
}

// Indexed images keep one index per pixel: sub-byte indices are unpacked by
// libpng and packed again in the image's own order (even x in the low nibble).
bool DecodeIndexed(png_structp png, png_infop info, const PngHeader& header, RIRAImage& image,
                   uint32_t transform, uint32_t width, uint32_t height, uint32_t colorFormat,
                   uint32_t pixelFormat, PngContext& context) {
  if (header.mBitDepth < 8) png_set_packing(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != header.mWidth) return false;
  if (!image.Init(width, height, colorFormat, pixelFormat)) return false;
  for (int i = 0; i < header.mPaletteCount; ++i) {
    uint32_t alpha = i < header.mTransCount ? header.mTransAlpha[i] : 255;
    uint32_t channels[3] = {header.mPalette[i].red, header.mPalette[i].green, header.mPalette[i].blue};
    if (transform & RIRAImage::PREMULTIPLY_ALPHA) {
      for (uint32_t& channel : channels) channel = alpha * channel >> 8;
    }
    image.SetPaletteColor(static_cast<uint32_t>(i), USColor::PackRGBA(channels[0], channels[1], channels[2], alpha));
  }
  uint8_t* indices = AllocScratch(context, static_cast<size_t>(header.mWidth) * header.mHeight);
  if (!indices) return false;
  ReadRows(png, header, indices, header.mWidth);
  for (png_uint_32 y = 0; y < header.mHeight; ++y) {
    const uint8_t* row = indices + static_cast<size_t>(header.mWidth) * y;
    if (pixelFormat == USPixel::INDEX_8) {
      std::memcpy(image.GetRowAddr(y), row, header.mWidth);
      continue;
    }
    for (png_uint_32 x = 0; x < header.mWidth; ++x) image.SetPixel(x, y, row[x]);
  }
  return true;
}

// Grey samples narrower than a byte are scaled up (white reads 255).
bool DecodeTruecolor(png_structp png, png_infop info, const PngHeader& header, RIRAImage& image,
                     uint32_t transform, uint32_t width, uint32_t height, uint32_t pngFormat,
                     uint32_t colorFormat, PngContext& context) {
  if (header.mColorType == PNG_COLOR_TYPE_GRAY && header.mBitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (header.mBitDepth == 16) png_set_strip_16(png);
  if (header.mColorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (header.mColorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_read_update_info(png, info);
  if (!RowsMatch(png, info, pngFormat)) return false;
  if (!image.Init(width, height, colorFormat, USPixel::TRUECOLOR)) return false;
  size_t rowBytes = png_get_rowbytes(png, info);
  bool premultiply = (transform & RIRAImage::PREMULTIPLY_ALPHA) != 0;
  if (pngFormat == colorFormat) {
    for (int pass = 0; pass < header.mPasses; ++pass) {
      for (png_uint_32 y = 0; y < header.mHeight; ++y) {
        png_read_row(png, static_cast<png_bytep>(image.GetRowAddr(y)), nullptr);
      }
    }
    if (premultiply) {
      for (png_uint_32 y = 0; y < header.mHeight; ++y) {
        USColor::PremultiplyAlpha(image.GetRowAddr(y), colorFormat, header.mWidth);
      }
    }
    return true;
  }
  size_t rows = header.mPasses > 1 ? header.mHeight : 1;
  uint8_t* scratch = AllocScratch(context, rowBytes * rows);
  if (!scratch) return false;
  if (header.mPasses > 1) ReadRows(png, header, scratch, rowBytes);
  for (png_uint_32 y = 0; y < header.mHeight; ++y) {
    uint8_t* source = header.mPasses > 1 ? scratch + rowBytes * y : scratch;
    if (header.mPasses == 1) png_read_row(png, source, nullptr);
    void* row = image.GetRowAddr(y);
    USColor::Convert(row, colorFormat, source, pngFormat, header.mWidth);
    if (premultiply) USColor::PremultiplyAlpha(row, colorFormat, header.mWidth);
  }
  return true;
}

// Deflate's best: 258 bytes for a match coded in two bits.
constexpr uint64_t kMaxInflatedPerByte = 1032;

// The rows as stored, each with its filter byte, inflate from the file.
bool CanHoldRows(png_structp png, png_infop info, const PngHeader& header, uint64_t fileBytes) {
  const uint64_t rows = static_cast<uint64_t>(header.mHeight) * (png_get_rowbytes(png, info) + 1);
  return RIRAImage::CanHold("PNG", header.mWidth, header.mHeight, rows, kMaxInflatedPerByte, fileBytes);
}

bool DecodePng(png_structp png, png_infop info, RIRAImage& image, uint32_t transform, PngContext& context) {
  PngHeader header;
  png_read_info(png, info);
  png_get_IHDR(png, info, &header.mWidth, &header.mHeight, &header.mBitDepth, &header.mColorType, nullptr,
               nullptr, nullptr);
  if (!CanHoldRows(png, info, header, context.mFileBytes)) return false;
  png_get_PLTE(png, info, &header.mPalette, &header.mPaletteCount);
  png_get_tRNS(png, info, &header.mTransAlpha, &header.mTransCount, nullptr);
  header.mPasses = png_set_interlace_handling(png);
  if (header.mPaletteCount > 256) return false;

  uint32_t pixelFormat = USPixel::TRUECOLOR;
  uint32_t pngFormat = 0;
  switch (header.mColorType) {
    case PNG_COLOR_TYPE_GRAY: pngFormat = USColor::A_8; break;
    case PNG_COLOR_TYPE_RGB: pngFormat = USColor::RGB_888; break;
    case PNG_COLOR_TYPE_RGBA: pngFormat = USColor::RGBA_8888; break;
    // Grey with alpha (white-on-transparent art) is expanded: the image formats have no such layout.
    case PNG_COLOR_TYPE_GRAY_ALPHA: pngFormat = USColor::RGBA_8888; break;
    case PNG_COLOR_TYPE_PALETTE:
      pixelFormat = header.mPaletteCount <= 16 ? USPixel::INDEX_4 : USPixel::INDEX_8;
      pngFormat = header.mTransCount > 0 ? USColor::RGBA_8888 : USColor::RGB_888;
      break;
    default: return false;
  }
  if (transform & RIRAImage::TRUECOLOR) pixelFormat = USPixel::TRUECOLOR;
  uint32_t colorFormat = (transform & RIRAImage::QUANTIZE) ? QuantizedFormat(pngFormat) : pngFormat;
  bool pow2 = (transform & RIRAImage::POW_TWO) != 0;
  uint32_t width = pow2 ? RIRAImage::NextPow2(header.mWidth) : header.mWidth;
  uint32_t height = pow2 ? RIRAImage::NextPow2(header.mHeight) : header.mHeight;
  if (width < header.mWidth || height < header.mHeight) return false;

  if (pixelFormat != USPixel::TRUECOLOR) {
    return DecodeIndexed(png, info, header, image, transform, width, height, colorFormat, pixelFormat, context);
  }
  return DecodeTruecolor(png, info, header, image, transform, width, height, pngFormat, colorFormat, context);
}

bool EncodePng(png_structp png, png_infop info, const RIRAImage& image, PngContext& context) {
  uint32_t format = image.GetColorFormat();
  int colorType = PNG_COLOR_TYPE_RGBA;
  uint32_t pngFormat = USColor::RGBA_8888;
  if (format == USColor::A_8) {
    colorType = PNG_COLOR_TYPE_GRAY;
    pngFormat = USColor::A_8;
  } else if (format == USColor::RGB_888 || format == USColor::RGB_565) {
    colorType = PNG_COLOR_TYPE_RGB;
    pngFormat = USColor::RGB_888;
  }
  png_set_IHDR(png, info, image.GetWidth(), image.GetHeight(), 8, colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  uint8_t* scratch = nullptr;
  if (pngFormat != format) {
    scratch = AllocScratch(context, static_cast<size_t>(image.GetWidth()) * USColor::GetSize(pngFormat));
    if (!scratch) return false;
  }
  for (uint32_t y = 0; y < image.GetHeight(); ++y) {
    auto* row = static_cast<png_bytep>(image.GetRowAddr(y));
    if (scratch) {
      USColor::Convert(scratch, pngFormat, row, format, image.GetWidth());
      row = scratch;
    }
    png_write_row(png, row);
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

// A corrupt or truncated file leaves the image empty.
void RIRAImage::LoadPng(USStream& stream, uint32_t transform) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpOnError, IgnoreWarning);
  if (!png) return;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return;
  }
  PngContext context;
  context.mStream = &stream;
  context.mFileBytes = BytesLeft(stream);
  if (setjmp(png_jmpbuf(png)) != 0) {
    Clear();
  } else {
    png_set_read_fn(png, &context, ReadData);
    LimitReads(png);
    if (!DecodePng(png, info, *this, transform, context)) Clear();
  }
  zl_free(context.mScratch);
  png_destroy_read_struct(&png, &info, nullptr);
}

bool RIRAImage::CanWritePNG() const {
  return IsOK() && mPixelFormat == USPixel::TRUECOLOR && mColorFormat <= USColor::RGBA_8888;
}

bool RIRAImage::WritePNG(USStream& stream) const {
  if (!CanWritePNG() || !(stream.GetCaps() & USStream::CAN_WRITE)) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpOnError, IgnoreWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  PngContext context;
  context.mStream = &stream;
  volatile bool written = false;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_write_fn(png, &context, WriteData, FlushData);
    written = EncodePng(png, info, *this, context);
  }
  zl_free(context.mScratch);
  png_destroy_write_struct(&png, &info);
  return written;
}
