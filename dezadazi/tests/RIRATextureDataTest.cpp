/*
 * Tests that RIRATextureData turns TEX files from the Python generator and DDS files from
 * ImageMagick into lists of levels, refuses corrupted files, and only recognises and measures PVR
 * and KTX headers. The fixture's helpers shell out to build a file, read its bytes back, and patch
 * little-endian fields in place, so each case starts from a real file and changes one field. Each
 * decode check covers the container, the format, the byte size of every level and the leading
 * bytes of chosen levels. Tex and Dds overwrite one shared output file each, so a later ReadFile
 * sees only the most recent file.
 */
#include "DataTest.h"
#include "RIRATexHeader.h"
#include "RIRATextureData.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

class TextureDataTest : public DataTest {
 protected:
  // A TEX file from the generator kept with the tests.
  std::string Tex(const std::string& arguments) {
    // The generator writes out.tex in the working directory, and the arguments are pasted into the
    // shell line unquoted.
    Shell(std::string("python3 ") + RIRA_SOURCE_DIR + "/dezadazi/tests/tex_writer.py out.tex " + arguments);
    return ReadFile("out.tex");
  }

  std::string Dds(const std::string& arguments) {
    // The .dds extension of the output makes convert write a DDS container.
    Shell("convert " + arguments + " out.dds");
    return ReadFile("out.dds");
  }

  // The explicit size bounds the decoder to the string's bytes, so it reads nothing past them.
  static bool Decode(RIRATextureData& data, const std::string& bytes) { return data.Decode(bytes.data(), bytes.size()); }

  static std::vector<uint32_t> LevelSizes(const RIRATextureData& data) {
    std::vector<uint32_t> sizes;
    for (const RIRATextureDataLevel& level : data.mLevels) sizes.push_back(level.mSize);
    return sizes;
  }

  static std::string FirstBytes(const RIRATextureData& data, uint32_t level, size_t count) {
    // A count of 0 yields an empty string, which lets the compressed DDS cases skip the byte check
    // by giving an empty expectation.
    return std::string(reinterpret_cast<const char*>(data.GetLevelData(data.mLevels[level])), count);
  }

  static void PutU32(std::string& bytes, size_t at, uint32_t value) {
    // Writes the low byte first, so 0x40000000 lands as 00 00 00 40. The caller must keep at + 4
    // within the string, because operator[] does no range check.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
  }
};

// For dxt1 256x256 there are nine levels from 256 down to 1: 64x64 blocks of 8 bytes give 32768,
// and from 4x4 down each level still fills one block, so the last three are 8. For rgb 3x5 with
// two levels, 3*5*3 gives 45, then the halved 1x2 level gives 6.
TEST_F(TextureDataTest, TexFilesDecodeIntoTheirLevels) {
  const struct {
    const char* arguments;
    uint32_t format;
    std::vector<uint32_t> sizes;
    std::string level0;
  } cases[] = {
    {"--format dxt1 --size 256x256", RIRATextureData::FORMAT_DXT1,
     {32768, 8192, 2048, 512, 128, 32, 8, 8, 8}, std::string("\x00\xF8\x00\x00\x00\x00\x00\x00", 8)},
    {"--format dxt3 --size 8x8 --deflate low,high --colour 00ff0080", RIRATextureData::FORMAT_DXT3,
     {64, 16, 16, 16}, std::string("\x88\x88\x88\x88\x88\x88\x88\x88\xE0\x07", 10)},
    {"--format dxt5 --size 16x4 --deflate high --colour 0000ff40", RIRATextureData::FORMAT_DXT5,
     {64, 32, 16, 16, 16}, std::string("\x40\x40\x00\x00\x00\x00\x00\x00\x1F\x00", 10)},
    {"--format rgba --size 4x1 --deflate low --colour 10203040", RIRATextureData::FORMAT_RGBA,
     {16, 8, 4}, "\x10\x20\x30\x40\x10"},
    {"--format rgb --size 3x5 --levels 2", RIRATextureData::FORMAT_RGB, {45, 6}, std::string("\xff\x00\x00\xff", 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    RIRATextureData data;
    // ASSERT ends this case on failure and prints the decoder's error text.
    ASSERT_TRUE(Decode(data, Tex(c.arguments))) << data.GetError();
    EXPECT_EQ(data.mContainer, RIRATextureData::CONTAINER_TEX);
    EXPECT_EQ(data.mFormat, c.format);
    // The generator writes level zero unless it is given --no-level-zero.
    EXPECT_EQ(data.mFirstLevel, 0u);
    EXPECT_EQ(LevelSizes(data), c.sizes);
    EXPECT_EQ(FirstBytes(data, 0, c.level0.size()), c.level0);
    // The smallest level holds the colour too: the parts are in their places.
    EXPECT_EQ(FirstBytes(data, static_cast<uint32_t>(data.mLevels.size() - 1), 1), c.level0.substr(0, 1));
  }

  // Levels keep the GL sizes of a chain that halves to 1: 4 x 1, 2 x 1, 1 x 1.
  RIRATextureData narrow;
  // A 4x1 image gives three levels, because its longer side halves twice before reaching 1.
  ASSERT_TRUE(Decode(narrow, Tex("--format rgba --size 4x1")));
  EXPECT_EQ(narrow.mLevels[2].mWidth, 1u);
  EXPECT_EQ(narrow.mLevels[2].mHeight, 1u);
  uint32_t width = 0, height = 0;
  // Still the 4x1 file written at 74, because no Tex call has written since.
  std::string bytes = ReadFile("out.tex");
  EXPECT_TRUE(RIRATextureData::GetSize(bytes.data(), bytes.size(), width, height));
  // Packs both values into one comparison: 4 * 10 + 1 = 41.
  EXPECT_EQ(width * 10 + height, 41u);
  // Only the 32 header bytes are passed, yet the whole file size comes back, so the size is worked
  // out from header fields alone.
  EXPECT_EQ(RIRATextureData::GetStreamSize(bytes.data(), 32), bytes.size());
}

// The texture LOD leaves out the largest levels but always keeps the
// smallest; a file without level 0 starts at level 1.
TEST_F(TextureDataTest, TexLevelsLeftOutByTheTextureLod) {
  RIRATextureData data;
  ASSERT_TRUE(Decode(data, Tex("--format dxt1 --size 256x256")));
  EXPECT_EQ(data.GetSkippedLevels(0), 0u);
  // Nine levels: a LOD of 2 drops the two largest, and a LOD of 20 is capped at 8 so that the 1x1
  // level stays.
  EXPECT_EQ(data.GetSkippedLevels(2), 2u);
  EXPECT_EQ(data.GetSkippedLevels(20), 8u);

  ASSERT_TRUE(Decode(data, Tex("--format rgba --size 16x16 --no-level-zero --deflate low")));
  EXPECT_EQ(data.mFirstLevel, 1u);
  // The level list starts at 8x8, but mWidth still reports the full 16.
  EXPECT_EQ(data.mWidth, 16u);
  EXPECT_EQ(data.mLevels.size(), 4u);
  EXPECT_EQ(data.mLevels[0].mWidth, 8u);
  EXPECT_EQ(data.GetSkippedLevels(0), 0u);
  // The LOD counts from level 0, which the file already lacks, so only one more level is dropped.
  EXPECT_EQ(data.GetSkippedLevels(2), 1u);
  EXPECT_EQ(FirstBytes(data, 0, 4), std::string("\xff\x00\x00\xff", 4));

  // Two raw parts come through as they are.
  std::string raw = Tex("--format rgb --size 2x2");
  std::vector<uint8_t> block;
  std::string error;
  // Without deflate flags, Decompress hands back exactly the input bytes.
  ASSERT_TRUE(RIRATexHeader::Decompress(raw.data(), raw.size(), block, error));
  EXPECT_EQ(std::string(block.begin(), block.end()), raw);
}

// Nothing in a file stops the program: each of these only fails to decode.
TEST_F(TextureDataTest, BrokenTexFilesAreRefused) {
  // Both parts are deflated, so both size fields and the deflated data exist to be patched.
  const std::string good = Tex("--format dxt5 --size 16x16 --deflate low,high");
  const struct {
    const char* name;
    size_t at;
    std::string patch;
    size_t keep;
  } cases[] = {
    {"cut short", 0, "", good.size() - 1},
    {"header only", 0, "", 32},
    {"bad tag", 0, "TEX!", 0},
    {"format 6", 9, "\x06", 0},
    {"format 0", 9, std::string(1, '\0'), 0},
    {"too many levels", 8, "\x06", 0},
    {"255 levels", 8, "\xff", 0},
    {"no levels", 8, std::string(1, '\0'), 0},
    {"no width", 4, std::string(2, '\0'), 0},
    {"low part sized wrong", 16, "\x01", 0},
    {"high part sized wrong", 24, std::string("\x00\x02", 2), 0},
    {"deflated data broken", 40, "\xff\xff\xff\xff", 0},
    {"deflate that cannot make its size", 12, std::string("\x02\x00\x00\x00", 4), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = good;
    // A patch of the same length overwrites in place, an empty patch leaves the bytes as they are,
    // and a keep of 0 means no truncation.
    bytes.replace(c.at, c.patch.size(), c.patch);
    if (c.keep) bytes.resize(c.keep);
    RIRATextureData data;
    EXPECT_FALSE(Decode(data, bytes));
    EXPECT_FALSE(data.GetError().empty());
    // A failed decode leaves no partial levels behind.
    EXPECT_TRUE(data.mLevels.empty());
  }
  // A level of 1 GB claimed by a few stored bytes is refused before anything is allocated.
  std::string huge = Tex("--format rgba --size 2x2 --levels 1 --deflate high");
  // Sets the two 16-bit fields at 4 and 6 to 0x4000 = 16384 each, and 16384 * 16384 * 4 bytes =
  // 0x40000000 is written into the size field at 24. The claimed size then agrees with the
  // dimensions, and only the few stored bytes contradict it.
  huge.replace(4, 4, std::string("\x00\x40\x00\x40", 4));
  PutU32(huge, 24, 0x40000000u);
  RIRATextureData data;
  EXPECT_FALSE(Decode(data, huge));
}

TEST_F(TextureDataTest, DdsFilesFromImageMagick) {
  const struct {
    const char* arguments;
    uint32_t format;
    std::vector<uint32_t> sizes;
    std::string level0;
  } cases[] = {
    {"-size 64x32 xc:'rgba(0,255,0,0.5)' -define dds:compression=dxt5", RIRATextureData::FORMAT_DXT5,
     {2048, 512, 128, 32, 16, 16, 16}, ""},
    {"-size 8x4 xc:red -define dds:compression=dxt1", RIRATextureData::FORMAT_DXT1, {16, 8, 8, 8}, ""},
    {"-size 8x4 xc:red -define dds:compression=none -define dds:mipmaps=3", RIRATextureData::FORMAT_BGR,
     {96, 24, 6, 3}, std::string("\x00\x00\xff\x00", 4)},
    {"-size 5x3 xc:'rgba(255,0,0,0.4)' -define dds:compression=none -define dds:mipmaps=0",
     RIRATextureData::FORMAT_BGRA, {60}, std::string("\x00\x00\xff\x66", 4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string bytes = Dds(c.arguments);
    RIRATextureData data;
    ASSERT_TRUE(Decode(data, bytes)) << data.GetError();
    EXPECT_EQ(data.mContainer, RIRATextureData::CONTAINER_DDS);
    EXPECT_EQ(data.mFormat, c.format);
    EXPECT_EQ(LevelSizes(data), c.sizes);
    EXPECT_EQ(FirstBytes(data, 0, c.level0.size()), c.level0);
    // Level 0 starts right after the 128 bytes that GetStreamSize below is given as the header.
    EXPECT_EQ(data.mLevels[0].mOffset, 128u) << "offsets count from the start of the file";
    // A reader of a stream takes exactly the file, uncompressed levels below
    // 4 pixels included.
    EXPECT_EQ(RIRATextureData::GetStreamSize(bytes.data(), 128), bytes.size());
  }

  std::string dxt1 = Dds("-size 8x8 xc:blue -define dds:compression=dxt1");
  const struct {
    const char* name;
    size_t at;
    uint32_t value;
    size_t keep;
  } broken[] = {
    {"cut short", 0, 0, dxt1.size() - 1},
    {"too many levels", 28, 5, 0},
    {"unknown four-character code", 84, 0x31545844u + 0x01000000u, 0},
    {"no width", 16, 0, 0},
  };
  for (const auto& b : broken) {
    SCOPED_TRACE(b.name);
    std::string bytes = dxt1;
    // A nonzero keep truncates the file instead of patching it.
    if (b.keep) {
      bytes.resize(b.keep);
    } else {
      PutU32(bytes, b.at, b.value);
    }
    RIRATextureData data;
    EXPECT_FALSE(Decode(data, bytes));
    EXPECT_FALSE(data.GetError().empty());
  }
}

// PVR and KTX files are recognised and measured, and fail to decode cleanly;
// KTX key/value data is passed over.
TEST_F(TextureDataTest, PvrAndKtxAreRecognisedOnly) {
  // A 52-byte header plus 1000 data bytes. The height goes at 4, the width at 8, the data size at
  // 20 and the tag at 44, so GetSize expects 64x32 and GetStreamSize expects 1052.
  std::string pvr(52 + 1000, '\0');
  PutU32(pvr, 4, 32);
  PutU32(pvr, 8, 64);
  PutU32(pvr, 20, 1000);
  pvr.replace(44, 4, "PVR!");

  std::string ktx(64, '\0');
  // The 12-byte identifier is followed by the endianness word at 12.
  ktx.replace(0, 12, std::string("\xABKTX 11\xBB\r\n\x1A\n", 12));
  PutU32(ktx, 12, 0x04030201);
  PutU32(ktx, 36, 16);
  PutU32(ktx, 40, 8);
  PutU32(ktx, 56, 2);
  PutU32(ktx, 60, 40);
  // A 40-byte key/value block, which matches the field at 60, then the two levels counted at 56,
  // each a 4-byte size field followed by its data.
  ktx += std::string(40, 'k') + std::string(4 + 64, 'a') + std::string(4 + 16, 'b');

  const struct {
    const std::string* bytes;
    uint32_t container;
    uint32_t width;
    uint32_t height;
  } cases[] = {{&pvr, RIRATextureData::CONTAINER_PVR, 64, 32}, {&ktx, RIRATextureData::CONTAINER_KTX, 16, 8}};
  for (const auto& c : cases) {
    const std::string& bytes = *c.bytes;
    EXPECT_EQ(RIRATextureData::Sniff(bytes.data(), bytes.size()), c.container);
    uint32_t width = 0, height = 0;
    EXPECT_TRUE(RIRATextureData::GetSize(bytes.data(), bytes.size(), width, height));
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(RIRATextureData::GetStreamSize(bytes.data(), bytes.size()), bytes.size());
    RIRATextureData data;
    EXPECT_FALSE(Decode(data, bytes));
    // mContainer is set even though decoding fails, so sniffing happens before the refusal.
    EXPECT_EQ(data.mContainer, c.container);
    EXPECT_NE(data.GetError().find("not supported"), std::string::npos);
  }

  // The other byte order, a cut header and plain bytes are no container.
  std::string swapped = ktx;
  // The byte-reversed endianness word is not accepted as KTX.
  PutU32(swapped, 12, 0x01020304);
  // The PVR prefix is one byte short of the 52-byte header.
  for (const std::string& bytes : {swapped, pvr.substr(0, 51), std::string(200, 'x')}) {
    EXPECT_EQ(RIRATextureData::Sniff(bytes.data(), bytes.size()), RIRATextureData::CONTAINER_NONE);
    // An unrecognised buffer reports a stream size of 0.
    EXPECT_EQ(RIRATextureData::GetStreamSize(bytes.data(), bytes.size()), 0u);
  }
}

}  // namespace
