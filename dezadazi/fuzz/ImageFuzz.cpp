// A libFuzzer target for the PNG and JPEG decoders: any bytes are decoded as
// they are and with every transform, and a decoded image is read whole.

#include "RIRAImage.h"
#include "USByteStream.h"

#include <cstddef>
#include <cstdint>

namespace {

const uint32_t kTransforms[] = {
  0,
  RIRAImage::POW_TWO | RIRAImage::QUANTIZE | RIRAImage::TRUECOLOR | RIRAImage::PREMULTIPLY_ALPHA,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size > UINT32_MAX) return 0;
  for (uint32_t transform : kTransforms) {
    USByteStream stream;
    stream.SetBuffer(const_cast<uint8_t*>(bytes), static_cast<uint32_t>(size), static_cast<uint32_t>(size));
    RIRAImage image;
    image.Load(stream, transform);
    if (!image.IsOK()) continue;
    uint32_t sum = 0;
    for (uint32_t y = 0; y < image.GetHeight(); ++y) {
      const auto* row = static_cast<const uint8_t*>(image.GetRowAddr(y));
      for (uint32_t i = 0; i < image.GetRowSize(); ++i) sum += row[i];
    }
    image.SetPixel(0, 0, sum);
  }
  return 0;
}
