// Decoding a 2048 x 2048 RGBA PNG and a 2048 x 2048 JPEG through RIRAImage,
// against the same decodes written directly on libpng and libjpeg; the image
// class should stay within 10% of the bare libraries (the ratios are printed
// at the end). Also base64 and deflate of a 16 MB data buffer, in MB/s.
#include "RIRADataBuffer.h"
#include "RIRAImage.h"
#include "USByteStream.h"
#include "USMemStream.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Width and height of both test images.
const uint32_t kSide = 2048;
// 16 << 20 is 16,777,216 bytes, the exact length of the buffer text.
const size_t kBufferSize = 16 << 20;

// Smooth gradients with some texture, like game art rather than noise.
std::vector<uint8_t> Pixels(uint32_t channels) {
  // A linear congruential step from a fixed seed makes the image the same on every run. Each
  // channel is the gradient (x (c + 1) + y (3 - c)) / 16 plus the top three seed bits, 0 to 7,
  // wrapping at 256; at x 100, y 50, channel 0 the gradient is 250 / 16 = 15.
  std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide * channels);
  uint32_t seed = 1;
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      seed = seed * 1664525u + 1013904223u;
      uint8_t* pixel = &pixels[(static_cast<size_t>(y) * kSide + x) * channels];
      for (uint32_t c = 0; c < channels; ++c) pixel[c] = static_cast<uint8_t>((x * (c + 1) + y * (3 - c)) / 16 + (seed >> 29));
    }
  }
  return pixels;
}

const std::string& PngFile() {
  // Built once, on first use, so the encode happens before any timed loop starts.
  static const std::string bytes = [] {
    std::vector<uint8_t> pixels = Pixels(4);
    RIRAImage image;
    image.InitWithBitmap(pixels.data(), kSide, kSide, USColor::RGBA_8888, true);
    USMemStream stream;
    // Encodes through the image class itself, aborting if that fails, then rewinds the stream and
    // copies every byte out.
    if (!image.WritePNG(stream)) std::abort();
    std::string file(stream.GetLength(), '\0');
    stream.Seek(0, SEEK_SET);
    stream.ReadBytes(&file[0], stream.GetLength());
    return file;
  }();
  return bytes;
}

const std::string& JpegFile() {
  static const std::string bytes = [] {
    std::vector<uint8_t> pixels = Pixels(3);
    // Encoded with libjpeg at quality 90 into a buffer that jpeg_mem_dest allocates; that buffer
    // is copied into the string and then freed with free.
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = kSide;
    info.image_height = kSide;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    // Rows go in one at a time; each row starts next_scanline times 2048 times 3 bytes into the
    // pixels.
    while (info.next_scanline < kSide) {
      JSAMPROW row = &pixels[static_cast<size_t>(info.next_scanline) * kSide * 3];
      jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string file(reinterpret_cast<const char*>(out), size);
    std::free(out);
    return file;
  }();
  return bytes;
}

// The stream and image are made afresh in each iteration, so their setup is timed along with the
// decode. A width other than 2048 means the load failed, and the program stops rather than timing
// an empty image.
void DecodeThroughImage(benchmark::State& state, const std::string& file) {
  for (auto _ : state) {
    USByteStream stream;
    // SetBuffer takes a non-const pointer, hence the cast; length and capacity are both the file
    // size.
    stream.SetBuffer(const_cast<char*>(file.data()), static_cast<uint32_t>(file.size()), static_cast<uint32_t>(file.size()));
    RIRAImage image;
    image.Load(stream, 0);
    if (image.GetWidth() != kSide) std::abort();
    benchmark::DoNotOptimize(image.GetBitmap());
  }
}

void BM_ImagePng(benchmark::State& state) {
  DecodeThroughImage(state, PngFile());
}

void BM_ImageJpeg(benchmark::State& state) {
  DecodeThroughImage(state, JpegFile());
}

// State for the libpng read callback: the encoded file and how many bytes have been handed over so
// far.
struct MemoryReader {
  const std::string* mFile;
  size_t mCursor;
};

// libpng asks for length bytes at a time; each call copies them from the cursor and advances it.
void ReadMemory(png_structp png, png_bytep data, png_size_t length) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  std::memcpy(data, reader->mFile->data() + reader->mCursor, length);
  reader->mCursor += length;
}

void BM_BareLibpng(benchmark::State& state) {
  const std::string& file = PngFile();
  for (auto _ : state) {
    // No transforms are requested, so rows arrive in the file's stored layout, which the row
    // buffer is sized from.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    MemoryReader reader = {&file, 0};
    png_set_read_fn(png, &reader, ReadMemory);
    png_read_info(png, info);
    std::vector<uint8_t> pixels(png_get_rowbytes(png, info) * png_get_image_height(png, info));
    for (uint32_t y = 0; y < png_get_image_height(png, info); ++y) {
      // Reads row by row into one buffer allocated in each iteration, so the allocation is timed
      // too.
      png_read_row(png, &pixels[y * png_get_rowbytes(png, info)], nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    benchmark::DoNotOptimize(pixels.data());
  }
}

void BM_BareLibjpeg(benchmark::State& state) {
  const std::string& file = JpegFile();
  for (auto _ : state) {
    // Decodes from memory with default output settings; the buffer assumes three components per
    // pixel, as the encoder wrote them.
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(file.data()), file.size());
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    std::vector<uint8_t> pixels(static_cast<size_t>(info.output_width) * info.output_height * 3);
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = &pixels[static_cast<size_t>(info.output_scanline) * info.output_width * 3];
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    benchmark::DoNotOptimize(pixels.data());
  }
}

// Built once: words drawn by the generator from the eleven below, each followed by a space, until
// the text reaches 16 MB, then cut to exactly that size. The index is (seed >> 16) % 11, so it
// stays within the list.
const std::string& BufferContent() {
  static const std::string content = [] {
    static const char* const kWords[] = {"save", "level", "score", "item", "=", "{", "}", ",", "0.5", "1024", "\n"};
    std::string text;
    uint32_t seed = 7;
    while (text.size() < kBufferSize) {
      seed = seed * 1664525u + 1013904223u;
      text += kWords[(seed >> 16) % 11];
      text += ' ';
    }
    text.resize(kBufferSize);
    return text;
  }();
  return content;
}

// Each pass transforms a buffer that holds the input afresh; refilling it is not timed.
template <typename Transform>
void TransformBuffer(benchmark::State& state, const std::string& input, Transform transform) {
  // One buffer is reused across iterations; Load refills it before each pass.
  RIRADataBuffer buffer;
  for (auto _ : state) {
    state.PauseTiming();
    buffer.Load(input.data(), static_cast<uint32_t>(input.size()));
    state.ResumeTiming();
    if (!transform(buffer)) std::abort();
  }
  // Bytes are counted on each pass's input, so decode and inflate rates are relative to the
  // encoded text and the packed data, not the original 16 MB.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.size()));
}

// Runs a transform once, outside timing, and copies the result out between Lock and Unlock, giving
// the inputs for the decode and inflate benchmarks.
std::string Transformed(const std::string& input, bool (*transform)(RIRADataBuffer&)) {
  RIRADataBuffer buffer;
  buffer.Load(input.data(), static_cast<uint32_t>(input.size()));
  transform(buffer);
  void* bytes = nullptr;
  uint32_t size = 0;
  buffer.Lock(&bytes, &size);
  std::string output(static_cast<const char*>(bytes), size);
  buffer.Unlock();
  return output;
}

bool Base64Encode(RIRADataBuffer& buffer) { return buffer.Base64Encode(); }
bool Base64Decode(RIRADataBuffer& buffer) { return buffer.Base64Decode(); }
// Inflate is given the same -15 as Deflate, so it reads the format Deflate writes.
bool Deflate(RIRADataBuffer& buffer) { return buffer.Deflate(6, -15); }
bool Inflate(RIRADataBuffer& buffer) { return buffer.Inflate(-15); }

void BM_BufferBase64Encode(benchmark::State& state) {
  TransformBuffer(state, BufferContent(), Base64Encode);
}

void BM_BufferBase64Decode(benchmark::State& state) {
  // A static built before the timed loop, so the encode runs once and is not timed.
  static const std::string text = Transformed(BufferContent(), Base64Encode);
  TransformBuffer(state, text, Base64Decode);
}

void BM_BufferDeflate(benchmark::State& state) {
  TransformBuffer(state, BufferContent(), Deflate);
}

void BM_BufferInflate(benchmark::State& state) {
  static const std::string packed = Transformed(BufferContent(), Deflate);
  TransformBuffer(state, packed, Inflate);
}

// Keeps each benchmark's time per iteration, to print the ratios at the end;
// with repetitions, the medians are compared.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Records every run's real time per iteration under its benchmark name, aggregates included, so
  // with repetitions a median appears under a name ending in _median.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) mTimes[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }

  // Both times share the millisecond unit the pairs are registered with. Prints nothing when
  // either is missing; a result of 1.040 means the image class took 4% longer.
  void PrintRatio(const char* label, const std::string& ours, const std::string& bare) {
    double mine = Time(ours);
    double theirs = Time(bare);
    if (mine > 0.0 && theirs > 0.0) std::printf("%s: RIRAImage / bare library = %.3f\n", label, mine / theirs);
  }

 private:
  // Prefers the median when repetitions produced one, else the plain run; 0.0 marks a benchmark
  // that did not run.
  double Time(const std::string& name) {
    if (mTimes.count(name + "_median")) return mTimes[name + "_median"];
    return mTimes.count(name) ? mTimes[name] : 0.0;
  }

  std::map<std::string, double> mTimes;
};

}  // namespace

// The pairs compared by PrintRatio report in the same unit, so their times divide directly.
BENCHMARK(BM_ImagePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareLibjpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BufferBase64Encode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BufferBase64Decode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BufferDeflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BufferInflate)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The ratios print after all runs, once every time has been recorded.
  reporter.PrintRatio("PNG 2048x2048 RGBA", "BM_ImagePng", "BM_BareLibpng");
  reporter.PrintRatio("JPEG 2048x2048", "BM_ImageJpeg", "BM_BareLibjpeg");
  benchmark::Shutdown();
  return 0;
}
