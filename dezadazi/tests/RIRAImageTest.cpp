/*
 * Loads ImageMagick-made PNG and JPEG fixtures through RIRAImage and checks every pixel against
 * ImageMagick's own raw RGBA decoding. It also checks that bad or truncated files leave an empty
 * image. Forged headers that state huge chunks or sizes are refused while peak memory stays low,
 * measured through /proc/self/status after resetting the peak with /proc/self/clear_refs. The
 * remaining tests cover decode transforms, PNG writing, pixel access, rectangle copies, canvas
 * operations and the Lua bindings. Tests that read fixture files must call MakeFixtures first,
 * since the files are generated by a shell script on each run.
 */
#include "DataTest.h"
#include "RIRAImage.h"
#include "USFileStream.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Returns the VmHWM line's value, the process's peak resident size in kB, or 0 when the line is
// absent. strtoul skips the spaces after the prefix and stops at " kB".
size_t PeakResidentKB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind with position 0 only matches at the start, so this is a prefix test.
    if (line.rfind("VmHWM:", 0) == 0) return std::strtoul(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// A PNG chunk stating the length given, whatever the data's own.
std::string PngChunk(const char* type, const std::string& data, uint32_t length) {
  // Builds a chunk as a 4-byte big-endian length, the type and data, then a 4-byte big-endian CRC.
  // The stated length is written as given, so a chunk can claim far more data than it carries.
  std::string bytes;
  // Shifts 24, 16, 8 and 0 give most significant byte first; length 13 becomes 00 00 00 0D.
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(length >> shift);
  std::string body = type + data;
  // As the PNG format requires, the CRC covers the type and data but not the length field.
  uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size()));
  bytes += body;
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(crc >> shift);
  return bytes;
}

// PNG files in every colour type and bit depth, and JPEG files, made by
// ImageMagick, each with ImageMagick's own decoding as raw RGBA beside it.
const char kFixtures[] = R"(set -e
convert -size 7x5 gradient:white-black -depth 8 \
  \( +clone -depth 1 -define png:color-type=0 -define png:bit-depth=1 -write g1.png +delete \) \
  \( +clone -depth 2 -define png:color-type=0 -define png:bit-depth=2 -write g2.png +delete \) \
  \( +clone -depth 4 -define png:color-type=0 -define png:bit-depth=4 -write g4.png +delete \) \
  \( +clone -define png:color-type=0 -define png:bit-depth=8 -write g8.png +delete \) \
  \( +clone -define png:color-type=0 -define png:bit-depth=16 -write g16.png +delete \) \
  \( +clone -alpha set -channel A -evaluate set 50% +channel -define png:color-type=4 -define png:bit-depth=8 \
     -write ga.png +delete \) \
  \( +clone -depth 2 -interlace PNG -define png:color-type=0 -define png:bit-depth=2 -write g2i.png +delete \) \
  null:
convert -size 7x5 gradient:red-blue -depth 8 \
  \( +clone -define png:color-type=2 -define png:bit-depth=8 -write c8.png +delete \) \
  \( +clone -define png:color-type=2 -define png:bit-depth=16 -write c16.png +delete \) \
  \( +clone +dither -colors 2 -define png:color-type=3 -define png:bit-depth=1 -write p1.png +delete \) \
  \( +clone +dither -colors 4 -define png:color-type=3 -define png:bit-depth=2 -write p2.png +delete \) \
  \( +clone +dither -colors 16 -define png:color-type=3 -define png:bit-depth=4 -write p4.png +delete \) \
  \( +clone +dither -colors 16 -define png:color-type=3 -define png:bit-depth=8 -write p8s.png +delete \) \
  \( -size 20x20 gradient:red-blue +dither -colors 200 -define png:color-type=3 -define png:bit-depth=8 \
     -write p8.png +delete \) \
  \( -size 7x5 gradient:'rgba(255,0,0,0.2)'-'rgba(0,0,255,0.9)' -depth 8 \
     \( +clone -define png:color-type=6 -define png:bit-depth=8 -write a8.png +delete \) \
     \( +clone -define png:color-type=6 -define png:bit-depth=16 -write a16.png +delete \) \
     \( +clone +define png:color-type +define png:bit-depth +dither -colors 8 -write PNG8:pt.png +delete \) \
     +delete \) \
  \( +clone -interlace PNG -define png:color-type=2 -define png:bit-depth=8 -write ci.png +delete \) \
  \( +clone +dither -colors 16 -interlace PNG -define png:color-type=3 -define png:bit-depth=4 -write p4i.png +delete \) \
  null:
convert -size 100x60 gradient:red-blue -depth 8 \( +clone -write big.png +delete \) \
  \( +clone -quality 95 -write c.jpg +delete \) \( +clone -colorspace Gray -type Grayscale -write g.jpg +delete \) \
  \( +clone -colorspace CMYK -write k.jpg +delete \) null:
mogrify -depth 8 -format rgba *.png *.jpg
head -c 200 big.png > cut.png
head -c 700 c.jpg > cut.jpg
)";

// Fixture for RIRAImage tests; the helpers it adds are static except MakeFixtures, which writes
// files through the inherited Shell.
class ImageTest : public DataTest {
 protected:

  void SetUp() override {
    DataTest::SetUp();
    // Defines Lua all(), which joins tostring of every argument with spaces; select('#') counts
    // trailing nils, so they show as "nil" instead of being dropped.
    Run("function all(...) local t = {} for i = 1, select('#', ...) do t[i] = tostring((select(i, ...))) end "
        "return table.concat(t, ' ') end");
  }

  // The script is passed inside single quotes to bash -c, so its own single quotes, as in the rgba
  // gradient, must be escaped first.
  void MakeFixtures() { Shell(std::string("bash -c '") + EscapeQuotes(kFixtures) + "'"); }

  static std::string EscapeQuotes(const std::string& text) {
    std::string out;
    // Each ' becomes '\'' which closes the quoted string, adds an escaped quote and reopens it.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out;
  }

  // Every pixel against ImageMagick's RGBA decoding, as the image's layout
  // shows it: grey becomes alpha, and colours without alpha are opaque.
  static int CountMismatches(const RIRAImage& image, const std::string& rgba, int tolerance) {
    // Counts pixels, not channels, whose packed colour differs from the expected RGBA by more than
    // tolerance in any channel. The expected file holds 4 bytes per pixel, row by row, at the
    // image's width.
    int mismatches = 0;
    for (uint32_t y = 0; y < image.GetHeight(); ++y) {
      for (uint32_t x = 0; x < image.GetWidth(); ++x) {
        const auto* expected = reinterpret_cast<const uint8_t*>(rgba.data()) + 4 * (y * image.GetWidth() + x);
        uint32_t want = USColor::PackRGBA(expected[0], expected[1], expected[2], expected[3]);
        // For an A_8 image, the grey value read from the red byte is expected in the top byte, the
        // alpha channel, with the colour channels zero.
        if (image.GetColorFormat() == USColor::A_8) want = static_cast<uint32_t>(expected[0]) << 24;
        uint32_t got = image.GetColor(x, y);
        for (int channel = 0; channel < 4; ++channel) {
          // Channel 0 is the low byte; PackRGBA puts red there and alpha in the top byte.
          int a = (got >> (8 * channel)) & 0xFF;
          int b = (want >> (8 * channel)) & 0xFF;
          if (std::abs(a - b) > tolerance) {
            ++mismatches;
            // Leaving after the first differing channel counts a pixel once even if several
            // channels differ.
            break;
          }
        }
      }
    }
    return mismatches;
  }

  // Max bounds are exclusive, as Rect(0, 0, 4, 4) covers a 4 x 4 image; a min greater than its max
  // mirrors that axis in CopyRect.
  static RIRAImage::Rect Rect(int xMin, int yMin, int xMax, int yMax) {
    RIRAImage::Rect rect;
    rect.mXMin = xMin;
    rect.mYMin = yMin;
    rect.mXMax = xMax;
    rect.mYMax = yMax;
    return rect;
  }

  static std::string Row(const RIRAImage& image, uint32_t y) {
    std::string text;
    // Raw values from GetPixel, so indexed images show indices and true-colour images show packed
    // values.
    for (uint32_t x = 0; x < image.GetWidth(); ++x) text += (x ? " " : "") + std::to_string(image.GetPixel(x, y));
    return text;
  }
};

TEST_F(ImageTest, FixturesLoadWithTheirLayoutAndPixels) {
  MakeFixtures();
  // Shorthands for the pixel layouts expected below.
  const uint32_t T = USPixel::TRUECOLOR, I4 = USPixel::INDEX_4, I8 = USPixel::INDEX_8;
  const struct {
    const char* file;
    uint32_t transform;
    uint32_t width;
    uint32_t pixelFormat;
    uint32_t colorFormat;
    int tolerance;
  } cases[] = {
    {"g1", 0, 7, T, USColor::A_8, 0},
    {"g2", 0, 7, T, USColor::A_8, 0},
    {"g2i", 0, 7, T, USColor::A_8, 0},
    {"g4", 0, 7, T, USColor::A_8, 0},
    {"g8", 0, 7, T, USColor::A_8, 0},
    {"g16", 0, 7, T, USColor::A_8, 0},
    {"c8", 0, 7, T, USColor::RGB_888, 0},
    {"c16", 0, 7, T, USColor::RGB_888, 0},
    {"ci", 0, 7, T, USColor::RGB_888, 0},
    {"a8", 0, 7, T, USColor::RGBA_8888, 0},
    {"a16", 0, 7, T, USColor::RGBA_8888, 0},
    {"ga", 0, 7, T, USColor::RGBA_8888, 0},
    {"p1", 0, 7, I4, USColor::RGB_888, 0},
    {"p2", 0, 7, I4, USColor::RGB_888, 0},
    {"p4", 0, 7, I4, USColor::RGB_888, 0},
    {"p4i", 0, 7, I4, USColor::RGB_888, 0},
    {"p8s", 0, 7, I4, USColor::RGB_888, 0},
    {"p8", 0, 20, I8, USColor::RGB_888, 0},
    {"pt", 0, 7, I4, USColor::RGBA_8888, 0},
    {"p4", RIRAImage::TRUECOLOR, 7, T, USColor::RGB_888, 0},
    {"p8", RIRAImage::TRUECOLOR, 20, T, USColor::RGB_888, 0},
    {"pt", RIRAImage::TRUECOLOR, 7, T, USColor::RGBA_8888, 0},
    {"c", 0, 100, T, USColor::RGB_888, 2},
    {"g", 0, 100, T, USColor::A_8, 2},
  };
  for (const auto& c : cases) {
    std::string file = std::string(c.file) + (c.width == 100 ? ".jpg" : ".png");
    SCOPED_TRACE(file + " transform " + std::to_string(c.transform));
    RIRAImage image;
    // Cases with transform 0 expect the index width to follow the palette size, not the file's bit
    // depth. p8s is an 8-bit file with 16 colours and expects INDEX_4, while p8 with 200 colours
    // expects INDEX_8. RIRAImage::TRUECOLOR expands palettes to true colour instead.
    image.Load(file.c_str(), c.transform);
    ASSERT_TRUE(image.IsOK());
    EXPECT_EQ(image.GetWidth(), c.width);
    EXPECT_EQ(image.GetHeight(), c.width == 7 ? 5u : c.width == 20 ? 20u : 60u);
    EXPECT_EQ(image.GetPixelFormat(), c.pixelFormat);
    EXPECT_EQ(image.GetColorFormat(), c.colorFormat);
    // JPEG cases allow each channel to be off by 2 from ImageMagick's decoding; PNG cases must
    // match exactly.
    EXPECT_EQ(CountMismatches(image, ReadFile(std::string(c.file) + ".rgba"), c.tolerance), 0);
  }
}

// What cannot be decoded leaves the image empty, and the program goes on.
TEST_F(ImageTest, BadFilesLoadAsEmptyImages) {
  // Needed for cut.png, cut.jpg and k.jpg, the CMYK JPEG, which is also expected to fail.
  MakeFixtures();
  WriteFile("noise", Bytes("string.rep('\\23\\200\\7', 300)"));
  // A valid PNG signature followed by filler, so decoding starts and must fail inside the format.
  WriteFile("pngnoise", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, '\x55'));
  // JPEG start-of-image and APP0 markers followed by filler.
  WriteFile("jpgnoise", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(300, '\x55'));
  WriteFile("empty", "");
  for (const char* file : {"cut.png", "cut.jpg", "k.jpg", "noise", "pngnoise", "jpgnoise", "empty", "missing"}) {
    SCOPED_TRACE(file);
    RIRAImage image;
    // A good image is loaded first, so these checks show that a failed load clears the earlier
    // content; "missing" is never written.
    image.Load("c8.png", 0);
    image.Load(file, 0);
    EXPECT_FALSE(image.IsOK());
    EXPECT_EQ(image.GetWidth(), 0u);
    EXPECT_EQ(image.GetPixelFormat(), RIRAImage::PIXEL_FMT_NONE);
    EXPECT_EQ(image.GetColorFormat(), RIRAImage::COLOR_FMT_NONE);
  }
}

// 50 bytes whose text chunk states 2 GB: libpng allocates a chunk whole
// before reading it, unless the decoder limits chunks and skips text. A
// real comment of a few megabytes is still read past.
TEST_F(ImageTest, AChunkStatingGigabytesIsNotAllocated) {
  MakeFixtures();
  const auto chunk = PngChunk;
  // IHDR data: 1 x 1 pixels, bit depth 8, colour type 6 (RGBA), and zero compression, filter and
  // interlace.
  const std::string header("\0\0\0\1\0\0\0\1\x08\x06\0\0\0", 13);
  for (const char* type : {"tEXt", "zTXt", "iTXt", "iCCP", "prIV"}) {
    SCOPED_TRACE(type);
    // Each listed chunk type claims 0x7ffffff0 bytes but carries none.
    std::string file = std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header, 13) + chunk(type, "", 0x7ffffff0);
    WriteFile("huge.png", file.substr(0, 50));
    // The peak resident size starts again from the current one.
    std::ofstream("/proc/self/clear_refs") << "5";
    size_t before = PeakResidentKB();
    RIRAImage image;
    image.Load("huge.png", 0);
    EXPECT_FALSE(image.IsOK());
    // A decoder that allocated the stated chunk would raise the peak by about 2 GB; the test
    // allows 64 MB.
    EXPECT_LT(PeakResidentKB(), before + 64 * 1024);
  }
  std::string commented = ReadFile("c8.png");
  // Offset 33 is just past the 8-byte signature and the 25-byte IHDR chunk. The data is the
  // keyword "Comment", a NUL and 3 MiB of text, and its stated length, (3 << 20) + 8, matches it
  // exactly.
  commented.insert(33, chunk("tEXt", std::string("Comment\0", 8) + std::string(3 << 20, 'x'), (3 << 20) + 8));
  WriteFile("commented.png", commented);
  RIRAImage image;
  image.Load("commented.png", 0);
  EXPECT_TRUE(image.IsOK());
  // The large comment is skipped without changing the decoded pixels.
  EXPECT_EQ(CountMismatches(image, ReadFile("c8.rgba"), 0), 0);
}

// A header stating 32768 x 32768 pixels over a few hundred bytes is refused
// before anything is allocated or decoded; the most tightly packed real
// files ImageMagick writes, of one flat colour, still load.
TEST_F(ImageTest, StatedSizesTheFileCannotHoldAreRefused) {
  MakeFixtures();
  std::string jpeg = ReadFile("c.jpg");
  // Finds the baseline start-of-frame marker.
  const size_t frame = jpeg.find("\xFF\xC0");
  ASSERT_NE(frame, std::string::npos);
  // After the 2-byte marker, 2-byte length and 1-byte precision come the 2-byte height and width,
  // both set here to 0x8000, 32768.
  jpeg.replace(frame + 5, 4, std::string("\x80\0\x80\0", 4));
  WriteFile("stated.jpg", jpeg);
  const std::string side("\0\0\x80\0", 4);
  // 64 zero bytes deflate to a few bytes, far below the 32768 rows of 1 + 32768 * 4 bytes the
  // header implies.
  std::string rows(64, '\0');
  uLongf packedSize = compressBound(rows.size());
  std::string packed(packedSize, '\0');
  compress(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, reinterpret_cast<const Bytef*>(rows.data()), rows.size());
  // compress writes back the real size; the buffer was sized by compressBound.
  packed.resize(packedSize);
  WriteFile("stated.png", std::string("\x89PNG\r\n\x1a\n", 8) +
                            PngChunk("IHDR", side + side + std::string("\x08\x06\0\0\0", 5), 13) +
                            PngChunk("IDAT", packed, packed.size()) + PngChunk("IEND", "", 0));
  for (const char* file : {"stated.jpg", "stated.png"}) {
    SCOPED_TRACE(file);
    std::ofstream("/proc/self/clear_refs") << "5";
    size_t before = PeakResidentKB();
    ::testing::internal::CaptureStderr();
    RIRAImage image;
    image.Load(file, 0);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(image.IsOK());
    EXPECT_LT(PeakResidentKB(), before + 64 * 1024);
    const std::string kind = std::strstr(file, "jpg") ? "JPEG" : "PNG";
    EXPECT_NE(said.find("Refused a " + kind + " stating 32768 x 32768 pixels in " +
                        std::to_string(ReadFile(file).size()) + " bytes"),
              std::string::npos)
      << said;
  }

  // Flat 4096 x 4096 images compress extremely well, so a size check must still accept them as
  // real files.
  Shell("convert -size 4096x4096 xc:gray -colorspace Gray -define jpeg:optimize-coding=true flat.jpg && "
        "convert -size 4096x4096 xc:red -define png:compression-level=9 flat.png");
  for (const char* file : {"flat.jpg", "flat.png"}) {
    SCOPED_TRACE(file);
    RIRAImage image;
    image.Load(file, 0);
    EXPECT_TRUE(image.IsOK());
    EXPECT_EQ(image.GetWidth(), 4096u);
  }
}

TEST_F(ImageTest, DecodingTransforms) {
  MakeFixtures();
  RIRAImage image;
  // POW_TWO pads 100 x 60 up to 128 x 64, keeping the picture at the top left and zero in the
  // padding.
  image.Load("big.png", RIRAImage::POW_TWO);
  EXPECT_EQ(image.GetWidth(), 128u);
  EXPECT_EQ(image.GetHeight(), 64u);
  EXPECT_EQ(image.GetColorFormat(), USColor::RGB_888);
  // Red sits in the low byte, so 0xFF0000 is pure blue, the bottom of the red-blue gradient.
  EXPECT_EQ(image.GetColor(99, 59) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(image.GetPixel(100, 0) | image.GetPixel(0, 60) | image.GetPixel(127, 63), 0u);

  // QUANTIZE narrows RGB to RGB_565 here and RGBA to RGBA_4444 below.
  image.Load("c.jpg", RIRAImage::POW_TWO | RIRAImage::QUANTIZE);
  EXPECT_EQ(image.GetWidth(), 128u);
  EXPECT_EQ(image.GetColorFormat(), USColor::RGB_565);

  RIRAImage plain, quantized, premultiplied;
  plain.Load("a8.png", 0);
  quantized.Load("a8.png", RIRAImage::QUANTIZE);
  premultiplied.Load("a8.png", RIRAImage::QUANTIZE | RIRAImage::PREMULTIPLY_ALPHA);
  EXPECT_EQ(quantized.GetColorFormat(), USColor::RGBA_4444);
  // The expected quantized pixel is the plain colour converted to 4444, and the premultiplied one
  // is that value premultiplied.
  uint32_t value = USColor::ConvertFromRGBA(plain.GetColor(3, 2), USColor::RGBA_4444);
  EXPECT_EQ(quantized.GetPixel(3, 2), value);
  USColor::PremultiplyAlpha(&value, USColor::RGBA_4444, 1);
  EXPECT_EQ(premultiplied.GetPixel(3, 2), value);

  RIRAImage pixel;
  pixel.Init(1, 1, USColor::RGBA_8888, USPixel::TRUECOLOR);
  pixel.SetColor(0, 0, USColor::PackRGBA(200, 100, 50, 128));
  USFileStream out;
  ASSERT_TRUE(out.OpenWrite("pixel.png"));
  ASSERT_TRUE(pixel.WritePNG(out));
  out.Close();
  image.Load("pixel.png", RIRAImage::PREMULTIPLY_ALPHA);
  // Premultiplying by alpha 128 halves each channel: 200 * 128 / 256 = 100, then 50 and 25; alpha
  // stays 128.
  EXPECT_EQ(image.GetColor(0, 0), USColor::PackRGBA(100, 50, 25, 128));

  // Indices under premultiplied alpha: the palette carries the product.
  image.Load("pt.png", RIRAImage::PREMULTIPLY_ALPHA);
  plain.Load("pt.png", 0);
  uint32_t color = plain.GetColor(0, 0);
  uint32_t alpha = color >> 24;
  // Each palette colour channel is expected as channel * alpha >> 8, the same product applied to
  // true colour.
  EXPECT_EQ(image.GetColor(0, 0), USColor::PackRGBA((color & 0xFF) * alpha >> 8, ((color >> 8) & 0xFF) * alpha >> 8,
                                                    ((color >> 16) & 0xFF) * alpha >> 8, alpha));
}

// ImageMagick sees the written files as the same pictures; narrow colour
// formats are written widened to 8 bits.
TEST_F(ImageTest, WrittenPngsMatchImageMagick) {
  MakeFixtures();
  for (const char* file : {"g8", "c8", "a8"}) {
    SCOPED_TRACE(file);
    RIRAImage image;
    image.Load((std::string(file) + ".png").c_str(), 0);
    USFileStream out;
    ASSERT_TRUE(out.OpenWrite((std::string(file) + ".ours.png").c_str()));
    ASSERT_TRUE(image.WritePNG(out));
    out.Close();
    // compare -metric AE counts differing pixels and exits non-zero when the pictures differ.
    Shell(std::string("compare -metric AE ") + file + ".png " + file + ".ours.png null: 2>/dev/null");
    RIRAImage back;
    back.Load((std::string(file) + ".ours.png").c_str(), 0);
    EXPECT_EQ(back.GetColorFormat(), image.GetColorFormat());
    EXPECT_TRUE(back.Compare(image));
    EXPECT_EQ(CountMismatches(back, ReadFile(std::string(file) + ".rgba"), 0), 0);
  }
  // a8 quantized is RGBA_4444, which should be written widened; p4 is indexed and is expected to
  // produce no file.
  Run("i = RIRAImage.new() i:load('a8.png', RIRAImage.QUANTIZE) i:writePNG('narrow.png') "
      "p = RIRAImage.new() p:load('p4.png') p:writePNG('indexed.png')");
  // identify reports the written file's IHDR bit depth and colour type.
  Shell("test \"$(identify -format '%[png:IHDR.bit_depth] %[png:IHDR.color_type]' narrow.png)\" = '8 6 (RGBA)'");
  EXPECT_FALSE(std::filesystem::exists("indexed.png"));
}

TEST_F(ImageTest, NewImagesAndPixels) {
  RIRAImage image;
  image.Init(4, 4, USColor::RGBA_8888, USPixel::TRUECOLOR);
  // 5 is the value of RGBA_8888; the Lua test expects it from getFormat too.
  EXPECT_EQ(image.GetColorFormat(), 5u);
  EXPECT_EQ(Row(image, 3), "0 0 0 0");
  // Writes outside the image are dropped and reads outside it return 0, as the next checks show.
  image.SetColor(4, 0, 0xFFFFFFFF);
  image.SetColor(0, 4, 0xFFFFFFFF);
  EXPECT_EQ(image.GetColor(4, 0), 0u);
  EXPECT_EQ(Row(image, 0), "0 0 0 0");

  RIRAImage indexed;
  indexed.Init(3, 2, USColor::RGB_888, USPixel::INDEX_4);
  // Three 4-bit indices need 12 bits, rounded up to 2 bytes per row.
  EXPECT_EQ(indexed.GetRowSize(), 2u);
  indexed.SetPixel(2, 1, 0x1B);
  // Pixel (2, 1) lives in byte 1 * 2 + 1 = 3. Only the low nibble of 0x1B is kept, and an even x
  // uses the low nibble of its byte.
  EXPECT_EQ(static_cast<const uint8_t*>(indexed.GetBitmap())[3], 0x0B);
  indexed.SetPaletteColor(11, 0xFF102030);
  EXPECT_EQ(indexed.GetColor(2, 1), 0xFF102030u);
  indexed.SetColor(0, 0, 0xFFFFFFFF);
  // SetColor on an indexed image leaves the index at 0 here.
  EXPECT_EQ(indexed.GetPixel(0, 0), 0u);

  // A width of 2^31 is refused, and 70000 x 70000 x 4 bytes, about 19.6 GB, is refused too; the
  // failed Init also empties the earlier valid 4 x 4 image.
  EXPECT_FALSE(image.Init(1u << 31, 4, USColor::RGBA_8888, USPixel::TRUECOLOR));
  EXPECT_FALSE(image.Init(70000, 70000, USColor::RGBA_8888, USPixel::TRUECOLOR));
  EXPECT_FALSE(image.IsOK());
  EXPECT_EQ(image.GetWidth(), 0u);
}

TEST_F(ImageTest, CopyingRectangles) {
  RIRAImage source;
  source.Init(4, 4, USColor::A_8, USPixel::TRUECOLOR);
  for (uint32_t y = 0; y < 4; ++y) {
    // Pixel values are 10 * (x + 1) + y, so row 1 reads 11 21 31 41.
    for (uint32_t x = 0; x < 4; ++x) source.SetPixel(x, y, 10 * (x + 1) + y);
  }
  RIRAImage mirror;
  mirror.Init(4, 4, USColor::A_8, USPixel::TRUECOLOR);
  // The destination's xMin 4 exceeds its xMax 0, so the row comes out mirrored.
  mirror.CopyRect(source, Rect(0, 0, 4, 4), Rect(4, 0, 0, 4), RIRAImage::FILTER_LINEAR);
  EXPECT_EQ(Row(mirror, 1), "41 31 21 11");

  // Clipping at either end of either rectangle keeps the pixels in place.
  const struct {
    RIRAImage::Rect src;
    RIRAImage::Rect dest;
    const char* row;
  } cases[] = {
    {Rect(-2, 0, 2, 1), Rect(0, 0, 8, 1), "0 0 0 0 10 10 20 20"},
    {Rect(2, 0, 6, 1), Rect(0, 0, 8, 1), "30 30 40 40 0 0 0 0"},
    {Rect(0, 0, 4, 1), Rect(-4, 0, 4, 1), "30 30 40 40 0 0 0 0"},
    {Rect(0, 0, 4, 1), Rect(4, 0, 12, 1), "0 0 0 0 10 10 20 20"},
    {Rect(-2, 0, 2, 1), Rect(8, 0, 0, 1), "20 20 10 10 0 0 0 0"},
    {Rect(-3, 0, 1, 1), Rect(-2, 0, 6, 1), "0 0 0 0 10 10 0 0"},
    {Rect(0, 0, 4, 1), Rect(8, 0, 0, 1), "40 40 30 30 20 20 10 10"},
  };
  // Four source columns into eight destination columns doubles each one. In Rect(-3..1) to
  // Rect(-2..6), source -3 fills destination -2 and -1, -2 fills 0 and 1, -1 fills 2 and 3, and 0
  // fills 4 and 5 with 10. Columns 6 and 7 stay 0.
  for (const auto& c : cases) {
    RIRAImage wide;
    wide.Init(8, 1, USColor::A_8, USPixel::TRUECOLOR);
    wide.CopyRect(source, c.src, c.dest, RIRAImage::FILTER_NEAREST);
    EXPECT_EQ(Row(wide, 0), c.row);
  }

  // Equal rectangles copy raw bytes: indices too, which resampling could not place.
  RIRAImage indices, target;
  indices.Init(2, 2, USColor::RGB_888, USPixel::INDEX_8);
  indices.SetPixel(1, 1, 77);
  target.Init(3, 3, USColor::RGB_888, USPixel::INDEX_8);
  target.CopyRect(indices, Rect(0, 0, 2, 2), Rect(1, 1, 3, 3), RIRAImage::FILTER_LINEAR);
  // Equal-size rectangles copy raw bytes, so index 77 moves from (1, 1) to (2, 2).
  EXPECT_EQ(target.GetPixel(2, 2), 77u);
  RIRAImage shifted;
  shifted.Init(3, 3, USColor::RGB_888, USPixel::INDEX_8);
  // With the source offset by -1, the index at (1, 1) lands at (2, 2); the reverse offset below
  // puts it at (0, 0).
  shifted.CopyBits(indices, -1, -1, 0, 0, 3, 3);
  EXPECT_EQ(Row(shifted, 2), "0 0 77");
  shifted.CopyBits(indices, 0, 0, -1, -1, 3, 3);
  EXPECT_EQ(Row(shifted, 0), "77 0 0");
}

TEST_F(ImageTest, CanvasesPaddingBleedingAndConversion) {
  RIRAImage small;
  small.Init(2, 2, USColor::RGBA_8888, USPixel::TRUECOLOR);
  small.FillRect(Rect(0, 0, 2, 2), 0xFF00FF00);
  RIRAImage canvas;
  // Rect(-1, -1, 3, 3) gives a 4 x 4 canvas with the 2 x 2 picture at offset 1 and zero margins.
  canvas.ResizeCanvas(small, Rect(-1, -1, 3, 3));
  EXPECT_EQ(canvas.GetWidth(), 4u);
  EXPECT_EQ(canvas.GetColor(1, 1), 0xFF00FF00u);
  EXPECT_EQ(canvas.GetColor(2, 2), 0xFF00FF00u);
  EXPECT_EQ(canvas.GetColor(0, 0) | canvas.GetColor(3, 1) | canvas.GetColor(1, 3), 0u);

  RIRAImage odd, padded;
  odd.Init(5, 3, USColor::RGB_888, USPixel::TRUECOLOR);
  padded.PadToPow2(odd);
  EXPECT_EQ(padded.GetWidth(), 8u);
  EXPECT_EQ(padded.GetHeight(), 4u);
  // An image already sized in powers of two is copied byte for byte.
  padded.PadToPow2(small);
  EXPECT_TRUE(padded.Compare(small));
  EXPECT_EQ(0, std::memcmp(padded.GetBitmap(), small.GetBitmap(), small.GetBitmapSize()));

  // A 4-bit image is widened to 8-bit indices rather than refused.
  RIRAImage nibbles;
  nibbles.Init(3, 1, USColor::RGB_888, USPixel::INDEX_4);
  nibbles.SetPaletteColor(5, 0xFF0000FF);
  nibbles.SetPixel(2, 0, 5);
  padded.PadToPow2(nibbles);
  // After padding, the 4-bit palette image becomes 8-bit indices, keeping its palette and the
  // index at (2, 0).
  EXPECT_EQ(padded.GetPixelFormat(), USPixel::INDEX_8);
  EXPECT_EQ(padded.GetWidth(), 4u);
  EXPECT_EQ(padded.GetColor(2, 0), 0xFF0000FFu);

  RIRAImage pixel, converted;
  pixel.Init(1, 1, USColor::RGBA_8888, USPixel::TRUECOLOR);
  pixel.SetColor(0, 0, 0x80402010);
  converted.ConvertColors(pixel, USColor::RGBA_4444);
  // Each channel keeps its top four bits, so r 0x10, g 0x20, b 0x40 and a 0x80 pack as 0x1248 with
  // red highest.
  EXPECT_EQ(converted.GetPixel(0, 0), 0x1248u);
  converted.ConvertColors(converted, USColor::RGBA_8888);
  // Converting in place back to 8 bits shifts each nibble up, 1 to 0x10, which restores the
  // original exactly.
  EXPECT_EQ(converted.GetColor(0, 0), 0x80402010u);

  RIRAImage bleed;
  bleed.Init(4, 4, USColor::A_8, USPixel::TRUECOLOR);
  for (uint32_t y = 1; y < 3; ++y) {
    for (uint32_t x = 1; x < 3; ++x) bleed.SetPixel(x, y, 10 * x + y);
  }
  // Pixels outside the rectangle take the nearest pixel inside it, so row 0 repeats row 1 and
  // column 0 repeats column 1.
  bleed.BleedRect(1, 1, 3, 3);
  EXPECT_EQ(Row(bleed, 0), "11 11 21 21");
  EXPECT_EQ(Row(bleed, 1), "11 11 21 21");
  EXPECT_EQ(Row(bleed, 2), "12 12 22 22");
  EXPECT_EQ(Row(bleed, 3), "12 12 22 22");

  RIRAImage other;
  other.Init(4, 3, USColor::A_8, USPixel::TRUECOLOR);
  // Images of different sizes never compare equal.
  EXPECT_FALSE(bleed.Compare(other));
}

TEST_F(ImageTest, LuaMethods) {
  WriteFile("in.bin", "");
  // setRGBA gets no alpha here, and the result shows it as opaque. Green 0.5 becomes 0x7F, giving
  // 0xFF007FFF = 4278222847. fillRect paints opaque blue, 0xFFFF0000 = 4294901760.
  Run("i = RIRAImage.new() i:init(4, 2) i:setRGBA(1, 1, 1, 0.5, 0) i:fillRect(2, 0, 4, 1, 0, 0, 1, 1)");
  EXPECT_EQ(Eval("all(i:getSize())"), "4 2");
  EXPECT_EQ(Eval("all(i:getFormat(), i:getColor32(1, 1), i:getColor32(3, 0), i:getColor32(9, 9))"),
            "5 4278222847 4294901760 0");
  EXPECT_EQ(Eval("all(i:getRGBA(3, 0))"), "0 0 1 1");
  // The canvas starts at -1, so the original (3, 0) appears at (4, 1) in c.
  Run("r = i:resize(8, 4, RIRAImage.FILTER_NEAREST) c = i:resizeCanvas(-1, -1, 5, 3) d = i:copy()");
  EXPECT_EQ(Eval("all(r:getSize())"), "8 4");
  // Comparing with a table that is not an image returns false.
  EXPECT_EQ(Eval("all(r:getColor32(7, 0), c:getColor32(4, 1), i:compare(d), i:compare(r), i:compare({}))"),
            "4294901760 4294901760 true false false");
  // The PNG written to disk and reloaded from a data buffer equals the original.
  Run("b = RIRADataBuffer.new() i:writePNG('i.png') b:load('i.png') j = RIRAImage.new() j:loadFromBuffer(b)");
  EXPECT_EQ(Eval("all(j:compare(i), j:getColor32(1, 1), RIRAImage.COLOR_FMT_RGBA_4444, RIRAImage.PREMULTIPLY_ALPHA)"),
            "true 4278222847 4 8");
  Run("j:loadFromBuffer(RIRADataBuffer.new()) k = i:convertColors(RIRAImage.COLOR_FMT_RGB_565)");
  EXPECT_EQ(Eval("all(j:getSize())"), "0 0");
  // RGB_565 is format 2; blue's 5 bits widen to 0xF8, giving 0xFFF80000 = 4294443008.
  EXPECT_EQ(Eval("all(k:getFormat(), k:getColor32(3, 0))"), "2 4294443008");
}

}  // namespace
