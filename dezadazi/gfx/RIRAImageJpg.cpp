// JPEG decoding of RIRAImage over the engine's streams.
#include "RIRAImage.h"
#include "USStream.h"
#include "zl_util.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

namespace {

const uint32_t kSourceBufferSize = 2048;

// The decoder's input, and the scratch row it converts through, which the
// recovery path after an error frees.
struct JpegSource {
  jpeg_source_mgr mPublic;
  USStream* mStream;
  JOCTET mBuffer[kSourceBufferSize];
  uint8_t* volatile mScratch;
};

// The library's own error manager ends the process; this one jumps back to
// the decoder, which leaves the image empty.
struct JpegErrors {
  jpeg_error_mgr mPublic;
  jmp_buf mJump;
};

void ExitToDecoder(j_common_ptr info) {
  longjmp(reinterpret_cast<JpegErrors*>(info->err)->mJump, 1);
}

void KeepQuiet(j_common_ptr) {}

JpegSource& SourceOf(j_decompress_ptr info) {
  return *reinterpret_cast<JpegSource*>(info->src);
}

void InitSource(j_decompress_ptr) {}

void TermSource(j_decompress_ptr) {}

// A stream that ends before the image does is an error: the image stays
// empty rather than ending in grey.
boolean FillInputBuffer(j_decompress_ptr info) {
  JpegSource& source = SourceOf(info);
  uint32_t read = source.mStream->ReadBytes(source.mBuffer, kSourceBufferSize);
  if (read == 0) ERREXIT(info, JERR_INPUT_EOF);
  source.mPublic.next_input_byte = source.mBuffer;
  source.mPublic.bytes_in_buffer = read;
  return TRUE;
}

// Skips within the buffer when it can, else past it in the stream; a stream
// that cannot seek that far is read through.
void SkipInputData(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  JpegSource& source = SourceOf(info);
  size_t skip = static_cast<size_t>(count);
  if (skip <= source.mPublic.bytes_in_buffer) {
    source.mPublic.next_input_byte += skip;
    source.mPublic.bytes_in_buffer -= skip;
    return;
  }
  uint32_t rest = static_cast<uint32_t>(skip - source.mPublic.bytes_in_buffer);
  source.mPublic.bytes_in_buffer = 0;
  if (source.mStream->Seek(static_cast<int32_t>(rest), SEEK_CUR) >= 0) return;
  while (rest > 0) {
    uint32_t read = source.mStream->ReadBytes(source.mBuffer, rest < kSourceBufferSize ? rest : kSourceBufferSize);
    if (read == 0) break;
    rest -= read;
  }
}

// Huffman coding spends at least a bit on every 8 x 8 block.
constexpr uint64_t kMaxPixelsPerByte = 8 * 64;

bool DecodeJpg(jpeg_decompress_struct& info, RIRAImage& image, uint32_t transform, uint64_t fileBytes) {
  jpeg_read_header(&info, TRUE);
  const uint64_t pixels = static_cast<uint64_t>(info.image_width) * info.image_height;
  if (!RIRAImage::CanHold("JPEG", info.image_width, info.image_height, pixels, kMaxPixelsPerByte, fileBytes)) {
    return false;
  }
  jpeg_start_decompress(&info);
  uint32_t jpegFormat = 0;
  if (info.out_color_space == JCS_GRAYSCALE && info.output_components == 1) {
    jpegFormat = USColor::A_8;
  } else if (info.out_color_space == JCS_RGB && info.output_components == 3) {
    jpegFormat = USColor::RGB_888;
  } else {
    return false;
  }
  uint32_t colorFormat = jpegFormat;
  if ((transform & RIRAImage::QUANTIZE) && jpegFormat == USColor::RGB_888) colorFormat = USColor::RGB_565;
  bool pow2 = (transform & RIRAImage::POW_TWO) != 0;
  uint32_t width = pow2 ? RIRAImage::NextPow2(info.output_width) : info.output_width;
  uint32_t height = pow2 ? RIRAImage::NextPow2(info.output_height) : info.output_height;
  if (width < info.output_width || height < info.output_height) return false;
  if (!image.Init(width, height, colorFormat, USPixel::TRUECOLOR)) return false;

  bool premultiply = (transform & RIRAImage::PREMULTIPLY_ALPHA) != 0;
  uint8_t* scratch = nullptr;
  if (colorFormat != jpegFormat) {
    size_t rowBytes = static_cast<size_t>(info.output_width) * info.output_components;
    SourceOf(&info).mScratch = static_cast<uint8_t*>(zl_malloc(rowBytes));
    scratch = SourceOf(&info).mScratch;
    if (!scratch) return false;
  }
  while (info.output_scanline < info.output_height) {
    uint32_t y = info.output_scanline;
    void* row = image.GetRowAddr(y);
    JSAMPROW target = static_cast<JSAMPROW>(scratch ? scratch : row);
    if (jpeg_read_scanlines(&info, &target, 1) != 1) return false;
    if (scratch) USColor::Convert(row, colorFormat, scratch, jpegFormat, info.output_width);
    if (premultiply) USColor::PremultiplyAlpha(row, colorFormat, info.output_width);
  }
  jpeg_finish_decompress(&info);
  return true;
}

}  // namespace

// A corrupt or truncated file, or colours other than grey and RGB (CMYK),
// leave the image empty.
void RIRAImage::LoadJpg(USStream& stream, uint32_t transform) {
  const uint64_t fileBytes = BytesLeft(stream);
  jpeg_decompress_struct info{};
  JpegErrors errors;
  info.err = jpeg_std_error(&errors.mPublic);
  errors.mPublic.error_exit = ExitToDecoder;
  errors.mPublic.output_message = KeepQuiet;
  JpegSource source;
  source.mStream = &stream;
  source.mPublic.init_source = InitSource;
  source.mPublic.fill_input_buffer = FillInputBuffer;
  source.mPublic.skip_input_data = SkipInputData;
  source.mPublic.resync_to_restart = jpeg_resync_to_restart;
  source.mPublic.term_source = TermSource;
  source.mPublic.next_input_byte = nullptr;
  source.mPublic.bytes_in_buffer = 0;
  source.mScratch = nullptr;
  if (setjmp(errors.mJump) != 0) {
    Clear();
  } else {
    jpeg_create_decompress(&info);
    info.src = &source.mPublic;
    if (!DecodeJpg(info, *this, transform, fileBytes)) Clear();
  }
  zl_free(source.mScratch);
  jpeg_destroy_decompress(&info);
}
