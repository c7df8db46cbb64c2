// The file layer (buffered reads, callbacks, the bank key) and the WAV codec
// against files and decodes made by sox.

#include "KitTestSupport.h"

#include "SKCodec.h"
#include "SKFile.h"
#include "SKSampleConvert.h"

using namespace kittest;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The float samples of a WAV written by sox as 32-bit float.
std::vector<float> FloatWavSamples(const std::string& path) {
  std::string bytes = ReadAll(path);
  size_t data = bytes.find("data");
  std::vector<float> samples((bytes.size() - data - 8) / 4);
  std::memcpy(samples.data(), bytes.data() + data + 8, samples.size() * 4);
  return samples;
}

// Everything a codec decodes from a file, as floats.
std::vector<float> Decode(const std::string& path, int* channels) {
  SKPrepareGlobals();
  SKFile* file = nullptr;
  EXPECT_EQ(SKFile::Open(path.c_str(), nullptr, 0, &file), SK_OK);
  SKCodec* codec = nullptr;
  EXPECT_EQ(SKCodecRegistry::Get().OpenFile(file, SK_DEFAULT, nullptr, 8, nullptr, &codec), SK_OK);
  std::vector<float> out;
  if (!codec) {
    SKFile::Close(file);
    return out;
  }
  SKWaveFormat wave;
  codec->GetWaveFormat(0, &wave);
  *channels = wave.channels;
  codec->SetPosition(0, 0, SK_TIMEUNIT_PCM);
  const uint32_t frameBytes = SKFormatFrameBytes(wave.format, wave.channels);
  std::vector<unsigned char> buffer(frameBytes * 1000);
  while (out.size() < size_t(wave.lengthPCM) * wave.channels) {
    uint32_t got = 0;
    SKResult result = codec->Read(buffer.data(), static_cast<uint32_t>(buffer.size()), &got);
    size_t count = got / SKFormatFrameBytes(wave.format, 1);
    size_t at = out.size();
    out.resize(at + count);
    SKConvertToFloat(buffer.data(), wave.format, static_cast<uint32_t>(count), out.data() + at);
    if (!got || result != SK_OK) break;
  }
  out.resize(std::min(out.size(), size_t(wave.lengthPCM) * wave.channels));
  codec->Close();
  SKDelete(codec);
  SKFile::Close(file);
  return out;
}

TEST(WavCodec, DecodesEveryFormatLikeSox) {
  struct Case {
    const char* encoding;
    int channels;
    float tolerance;
  } cases[] = {
      {"-e unsigned-integer -b 8", 1, 1.0f / 128},
      {"-e signed-integer -b 16", 2, 1.0f / 32768},
      {"-e signed-integer -b 24", 1, 1.0f / 8388608},
      {"-e signed-integer -b 32", 2, 1e-7f},
      {"-e floating-point -b 32", 1, 0.0f},
      {"-e ima-adpcm", 1, 0.0f},
      {"-e ima-adpcm", 2, 0.0f},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    std::string source = folder.Path("source.wav");
    std::string reference = folder.Path("reference.wav");
    RunTool("sox -n -r 22050 -c " + std::to_string(c.channels) + " " + c.encoding + " " + source +
        " synth 0.3 sine 440 sine 660 gain -3");
    // sox's own decode of the same file is the reference.
    RunTool("sox " + source + " -e floating-point -b 32 " + reference);
    int channels = 0;
    std::vector<float> decoded = Decode(source, &channels);
    std::vector<float> expected = FloatWavSamples(reference);
    EXPECT_EQ(channels, c.channels) << c.encoding;
    // sox decodes the padding of the last ADPCM block too; the frame count
    // in the file's fact chunk ends the sound.
    ASSERT_EQ(decoded.size(), size_t(6615) * c.channels) << c.encoding;
    ASSERT_GE(expected.size(), decoded.size()) << c.encoding;
    float worst = 0.0f;
    for (size_t i = 0; i < decoded.size(); ++i) worst = std::max(worst, std::fabs(decoded[i] - expected[i]));
    // IMA ADPCM decodes to 16 bits on both sides; sox's float conversion of
    // 16-bit samples is exact, so ours must match to the last bit.
    EXPECT_LE(worst, c.tolerance == 0.0f ? 1e-9f : c.tolerance) << c.encoding;
  }
}

TEST(WavCodec, SeeksInsideAdpcmBlocks) {
  TempFolder folder;
  std::string source = folder.Path("ima.wav");
  RunTool("sox -n -r 22050 -c 1 -e ima-adpcm " + source + " synth 0.5 sine 300");
  int channels = 0;
  std::vector<float> whole = Decode(source, &channels);
  SKFile* file = nullptr;
  ASSERT_EQ(SKFile::Open(source.c_str(), nullptr, 0, &file), SK_OK);
  SKCodec* codec = nullptr;
  ASSERT_EQ(SKCodecRegistry::Get().OpenFile(file, SK_DEFAULT, nullptr, 8, nullptr, &codec), SK_OK);
  for (uint32_t frame : {0u, 1u, 1000u, 4321u}) {
    ASSERT_EQ(codec->SetPosition(0, frame, SK_TIMEUNIT_PCM), SK_OK);
    int16_t sample[3];
    uint32_t got = 0;
    codec->Read(sample, sizeof(sample), &got);
    ASSERT_EQ(got, sizeof(sample));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(sample[i] / 32768.0f, whole[frame + i]) << frame;
  }
  codec->Close();
  SKDelete(codec);
  SKFile::Close(file);
}

// An odd block size puts the decoded 16-bit frames after the block on an odd
// address unless the codec aligns them.
TEST(WavCodec, AdpcmBlocksOfOddSizeDecode) {
  const int kBlockAlign = 37;
  std::string data;
  for (int predictor : {1000, 2000}) {
    Put(data, static_cast<uint32_t>(predictor), 2);
    Put(data, 0, 2);
    data.append(kBlockAlign - 4, '\0');
  }
  std::string wav = "RIFF";
  Put(wav, static_cast<uint32_t>(36 + data.size()), 4);
  wav += "WAVEfmt ";
  Put(wav, 16, 4);
  Put(wav, 0x11, 2);
  Put(wav, 1, 2);
  Put(wav, 8000, 4);
  Put(wav, 4000, 4);
  Put(wav, kBlockAlign, 2);
  Put(wav, 4, 2);
  wav += "data";
  Put(wav, static_cast<uint32_t>(data.size()), 4);
  wav += data;
  TempFolder folder;
  std::string path = folder.Path("odd.wav");
  std::ofstream(path, std::ios::binary) << wav;
  int channels = 0;
  std::vector<float> decoded = Decode(path, &channels);
  ASSERT_EQ(decoded.size(), 2u * ((kBlockAlign - 4) * 2 + 1));
  // Zero codes keep the predictor: each block holds its header's value from
  // its first frame through its last, past its last whole run of eight.
  const size_t blockFrames = decoded.size() / 2;
  for (size_t frame = 0; frame < blockFrames; ++frame) {
    EXPECT_EQ(decoded[frame], 1000 / 32768.0f) << frame;
    EXPECT_EQ(decoded[blockFrames + frame], 2000 / 32768.0f) << frame;
  }
}

TEST(WavCodec, ChunkSizesThatWrapTheWalkBackAreRefused) {
  // The fuzz target's past failures: a chunk, or the fourth of four, whose
  // size brings the walk back to a chunk already read. The open returns.
  SKPrepareGlobals();
  for (const char* name : {"chunk-size-wraps-to-itself", "fourth-chunk-wraps-to-the-first"}) {
    std::string input = ReadAll(std::string(KIT_TESTS_DIR "/../fuzz/regressions/wav/") + name);
    ASSERT_FALSE(input.empty()) << name;
    input.pop_back();  // the fuzz target's open choice
    SKFile* file = nullptr;
    ASSERT_EQ(SKFile::OpenMemory(input.data(), static_cast<uint32_t>(input.size()), &file), SK_OK);
    SKCodec* codec = nullptr;
    EXPECT_NE(SKCodecRegistry::Get().OpenFile(file, SK_DEFAULT, nullptr, 8, nullptr, &codec), SK_OK) << name;
    SKFile::Close(file);
  }
}

unsigned char Reverse(unsigned char v) {
  unsigned char r = 0;
  for (int i = 0; i < 8; ++i)
    if (v & (1 << i)) r |= static_cast<unsigned char>(0x80 >> i);
  return r;
}

TEST(KitFile, KeyDeciphersBothFormsAndLeavesPlainFilesAlone) {
  TempFolder folder;
  const std::string key = "0123456789";
  std::string plain;
  for (int i = 0; i < 10000; ++i) plain.push_back(static_cast<char>((i * 7 + 3) & 0xFF));
  plain.replace(0, 4, "DATA");
  std::string firstForm;
  std::string secondForm;
  for (size_t q = 0; q < plain.size(); ++q) {
    unsigned char k = static_cast<unsigned char>(key[q % key.size()]);
    unsigned char p = static_cast<unsigned char>(plain[q]);
    firstForm.push_back(static_cast<char>(Reverse(static_cast<unsigned char>(p ^ k))));  // R(s) ^ k = p
    secondForm.push_back(static_cast<char>(k ^ Reverse(p)));                              // R(k ^ s) = p
  }
  struct Case {
    std::string stored;
    uint32_t flags;
    const char* key;
  } cases[] = {{firstForm, 0, key.c_str()}, {secondForm, SKFile::FLAG_CIPHER_FORM2, key.c_str()},
               {"FSB4" + plain.substr(4), 0, key.c_str()}, {plain, 0, nullptr}};
  for (const Case& c : cases) {
    std::string path = folder.Write("file.bin", c.stored);
    SKFile* file = nullptr;
    ASSERT_EQ(SKFile::Open(path.c_str(), nullptr, 4096, &file), SK_OK);
    file->SetKey(c.key);
    file->SetFlags(c.flags);
    ASSERT_EQ(file->Seek(5000), SK_OK);
    std::string tail(plain.size() - 5000, '\0');
    uint32_t got = 0;
    ASSERT_EQ(file->Read(&tail[0], static_cast<uint32_t>(tail.size()), &got), SK_OK);
    std::string expected = c.stored.compare(0, 4, "FSB4") == 0 ? c.stored : plain;
    EXPECT_EQ(tail, expected.substr(5000));
    ASSERT_EQ(file->Seek(0), SK_OK);
    std::string head(8, '\0');
    file->Read(&head[0], 8, &got);
    EXPECT_EQ(head, expected.substr(0, 8));
    // A short read reports what it read.
    file->Seek(static_cast<uint32_t>(plain.size() - 3));
    char rest[8];
    EXPECT_EQ(file->Read(rest, sizeof(rest), &got), SK_ERR_FILE_EOF);
    EXPECT_EQ(got, 3u);
    SKFile::Close(file);
  }
}

TEST(KitFile, CancelledReadsAnswerEjected) {
  TempFolder folder;
  std::string path = folder.Write("file.bin", std::string(5000, 'a'));
  SKFile* file = nullptr;
  ASSERT_EQ(SKFile::Open(path.c_str(), nullptr, 0, &file), SK_OK);
  SKAsyncOp op;
  file->SetAsyncOp(&op);
  char buffer[16];
  uint32_t got = 0;
  EXPECT_EQ(file->Read(buffer, sizeof(buffer), &got), SK_OK);
  op.Cancel();
  EXPECT_EQ(file->Read(buffer, sizeof(buffer), &got), SK_ERR_FILE_DISKEJECTED);
  EXPECT_EQ(got, 0u);
  SKFile::Close(file);
}

}  // namespace
