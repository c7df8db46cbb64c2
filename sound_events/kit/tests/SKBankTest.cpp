// The two bank readers against banks written by bank_writer.py from tones
// made by sox, and against hand-checked bytes.

#include "KitTestSupport.h"

#include "SKCodec.h"
#include "SKCodecBank.h"
#include "SKFile.h"
#include "SKMpegDecoder.h"

#include <atomic>
#include <iterator>

using namespace kittest;

namespace {

// A file that cannot be opened reads as an empty string, which the tests check for when loading
// references.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Tones shared by the banks of one test.
class BankFolder : public TempFolder {
 public:
  // Three tones made once per folder: mono.wav is 0.2 s at 22050 Hz (4410 frames) and stereo.wav
  // 0.15 s at 44100 Hz (6615 frames), the lengths the format tests expect.
  BankFolder() {
    RunTool("sox -n -r 22050 -c 1 -b 16 " + Path("mono.wav") + " synth 0.2 sine 440 gain -3");
    RunTool("sox -n -r 22050 -c 1 -b 16 " + Path("low.wav") + " synth 0.13 sine 200 gain -6");
    RunTool("sox -n -r 44100 -c 2 -b 16 " + Path("stereo.wav") + " synth 0.15 sine 300 sine 500 gain -3");
  }

  // Writes the bank that `description` describes; "$F" in it stands for this folder.
  std::string Bank(const std::string& name, const std::string& description) const {
    // A single description is written under `name` itself, with no index appended.
    return Banks({description}, name).front();
  }

  // Writes the banks of `descriptions` in one run of the writer, as name0, name1...
  std::vector<std::string> Banks(const std::vector<std::string>& descriptions, const std::string& name = "bank") const {
    std::vector<std::string> paths;
    std::string list = "[";
    for (const std::string& description : descriptions) {
      // Names get an index only when there are several, e.g. bank0 and bank1; a single bank keeps
      // the bare name.
      paths.push_back(Path(name + (descriptions.size() > 1 ? std::to_string(paths.size()) : "")));
      // Each description must begin with "{", whose place is taken by an object opening with its
      // "out" path; every entry after the first is preceded by a comma.
      list += (paths.size() > 1 ? ", {\"out\": \"" : "{\"out\": \"") + paths.back() + "\", " + description.substr(1);
    }
    list += "]";
    // Each "$F" becomes the folder path with a trailing slash; the search resumes at the replaced
    // spot, and the inserted path holds no "$F".
    for (size_t at = list.find("$F"); at != std::string::npos; at = list.find("$F", at)) list.replace(at, 2, Path(""));
    // One run of the script writes every bank; KIT_TESTS_DIR is spliced in as a string literal,
    // and the returned paths follow the descriptions' order.
    RunTool("python3 " KIT_TESTS_DIR "/bank_writer.py " + Write(name + ".json", list));
    return paths;
  }
};

// A codec opened straight on a bank file.
struct OpenedBank {
  explicit OpenedBank(const std::string& path, uint32_t mode = SK_DEFAULT, SKCreateSoundInfo* info = nullptr) {
    // Globals are prepared here because the codec is opened directly, with no system created.
    SKPrepareGlobals();
    result = SKFile::Open(path.c_str(), nullptr, 0, &file);
    // A key from info is set on the file before the codec reads the header, so enciphered banks
    // can be parsed.
    if (result == SK_OK && info && info->encryptionKey) file->SetKey(info->encryptionKey);
    // result keeps the first failure; codec stays null when the file or the codec fails to open.
    if (result == SK_OK) result = SKCodecRegistry::Get().OpenFile(file, mode, info, 8, nullptr, &codec);
  }
  ~OpenedBank() {
    // The codec is closed before it is freed, and both go before the file they read.
    if (codec) {
      codec->Close();
      SKDelete(codec);
    }
    if (file) SKFile::Close(file);
  }
  // Only valid when the opened codec is the bank codec.
  SKCodecBank* Bank() const { return static_cast<SKCodecBank*>(codec); }

  SKWaveFormat Wave(int subsound) const {
    SKWaveFormat wave;
    EXPECT_EQ(codec->GetWaveFormat(subsound, &wave), SK_OK);
    return wave;
  }

  // Every decoded byte of a subsound, frames as wide as the codec delivers.
  std::string Decode(int subsound) const {
    const SKWaveFormat wave = Wave(subsound);
    // The frame width uses the codec's channel count, not the subsound's, so a mono sample in a
    // widened stream decodes as two channels.
    const uint32_t frameBytes = SKFormatFrameBytes(wave.format, codec->mChannels);
    // A mono 16-bit sample of 4410 frames gives 8820 bytes, read as four 2000-byte chunks and one
    // of 820.
    const size_t total = size_t(wave.lengthPCM) * frameBytes;
    std::string out;
    EXPECT_EQ(codec->SetPosition(subsound, 0, SK_TIMEUNIT_PCM), SK_OK);
    std::string chunk(frameBytes * 1000, '\0');
    while (out.size() < total) {
      uint32_t got = 0;
      SKResult read = codec->Read(&chunk[0], static_cast<uint32_t>(chunk.size()), &got);
      out.append(chunk, 0, got);
      // Stops on an empty read or an error; the substr then drops anything read past the expected
      // length.
      if (!got || read != SK_OK) break;
    }
    return out.substr(0, total);
  }

  SKFile* file = nullptr;
  SKCodec* codec = nullptr;
  SKResult result = SK_OK;
};

// The same four 16-bit frames in both layouts, field by field.
const unsigned char kFourFrames[] = {0x02, 0x01, 0x04, 0x03, 0xFE, 0xFF, 0xFF, 0x7F};

// The exact bank the writer must produce for four.wav with this name, loop, sync point, hash and
// identifier; the test also feeds it straight to the reader.
const unsigned char kGoldenFSB4[] = {
    'F', 'S', 'B', '4',
    0x01, 0x00, 0x00, 0x00,  // one sample
    0x5C, 0x00, 0x00, 0x00,  // sample headers: 92 bytes
    0x20, 0x00, 0x00, 0x00,  // data: 8 bytes aligned to 32
    0x00, 0x00, 0x04, 0x00,  // version 0x40000
    0x00, 0x00, 0x00, 0x00,  // bank mode
    0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,  // hash
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10,  // identifier
    0x5C, 0x00,  // record size, sync chunk included
    't', 'o', 'n', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0x04, 0x00, 0x00, 0x00,  // frames
    0x08, 0x00, 0x00, 0x00,  // stored bytes
    0x01, 0x00, 0x00, 0x00,  // loop start
    0x03, 0x00, 0x00, 0x00,  // loop end
    0x12, 0x40, 0x00, 0x80,  // 16-bit, loop normal, nameless sync points, sync chunk
    0x22, 0x56, 0x00, 0x00,  // 22050 Hz
    0xFF, 0x00,              // volume 255
    0x80, 0x00,              // pan centre
    0x80, 0x00,              // priority 128
    0x01, 0x00,              // mono
    0x00, 0x00, 0x80, 0x3F,  // 3D minimum 1.0
    0x00, 0x40, 0x1C, 0x46,  // 3D maximum 10000.0
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    'S', 'Y', 'N', 'C', 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,  // one point at frame 2
    0x02, 0x01, 0x04, 0x03, 0xFE, 0xFF, 0xFF, 0x7F,  // the frames, then zeros to 32 bytes
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The same sample in the newer layout, checked the same two ways.
const unsigned char kGoldenFSB5[] = {
    'F', 'S', 'B', '5',
    0x01, 0x00, 0x00, 0x00,  // header version 1
    0x01, 0x00, 0x00, 0x00,  // one sample
    0x1C, 0x00, 0x00, 0x00,  // sample headers: 28 bytes
    0x09, 0x00, 0x00, 0x00,  // name table: 9 bytes
    0x08, 0x00, 0x00, 0x00,  // data: 8 bytes
    0x02, 0x00, 0x00, 0x00,  // 16-bit PCM
    0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00,  // bank flags
    0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,  // hash
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10,  // identifier
    // chunks follow, 22050 Hz (code 5), mono, data offset 0, 4 frames (bits 34 up)
    0x0B, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00,
    0x11, 0x00, 0x00, 0x06,  // more chunks follow; 8 bytes, type 3 (loop)
    0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
    0x08, 0x00, 0x00, 0x0A,  // last chunk, 4 bytes, type 5 (sync points without names)
    0x02, 0x00, 0x00, 0x00,
    0x04, 0x00, 0x00, 0x00, 't', 'o', 'n', 'e', 0x00,  // name table
    0x02, 0x01, 0x04, 0x03, 0xFE, 0xFF, 0xFF, 0x7F};

TEST(BankGoldens, WriterMatchesHandCheckedBytesAndTheReadersReadThem) {
  BankFolder folder;
  // four.wav is built by hand: each 32-bit word below packs two of the 2-byte fields WavBytes
  // writes, low half first.
  std::string four = "RIFF";
  Put(four, 36 + 8, 4);
  four += "WAVEfmt ";
  for (uint32_t field : {16u, 1u | 1u << 16, 22050u, 44100u, 2u | 16u << 16}) Put(four, field, 4);
  four += "data";
  Put(four, 8, 4);
  four.append(reinterpret_cast<const char*>(kFourFrames), sizeof(kFourFrames));
  // Written before Banks runs, since every description refers to $F/four.wav.
  folder.Write("four.wav", four);
  struct Case {
    const char* layout;
    std::string golden;
  } cases[] = {
      {"fsb4", std::string(std::begin(kGoldenFSB4), std::end(kGoldenFSB4))},
      {"fsb5", std::string(std::begin(kGoldenFSB5), std::end(kGoldenFSB5))},
  };
  std::vector<std::string> descriptions;
  // One description per case in the same order, so written[n] belongs to cases[n].
  for (const Case& c : cases) {
    descriptions.push_back(std::string(R"({"layout": ")") + c.layout + R"(", "hash": "1122334455667788",
        "identifier": "0102030405060708090a0b0c0d0e0f10", "samples": [{"wav": "$F/four.wav", "name": "tone",
        "loop": [1, 3], "sync": [[2, ""]], "sync_named": false}]})");
  }
  const std::vector<std::string> written = folder.Banks(descriptions);
  for (size_t n = 0; n < written.size(); ++n) {
    const Case& c = cases[n];
    // Compares the writer's output byte for byte with the hand-checked bytes.
    EXPECT_EQ(ReadFile(written[n]), c.golden) << c.layout;
    // The reader then runs on the golden bytes themselves rather than the writer's output;
    // hand.fsb is overwritten on each round.
    const std::string path = folder.Write("hand.fsb", c.golden);
    OpenedBank bank(path);
    ASSERT_EQ(bank.result, SK_OK) << c.layout;
    ASSERT_EQ(bank.codec->mNumSubsounds, 1);
    const SKWaveFormat wave = bank.Wave(0);
    EXPECT_STREQ(wave.name, "tone");
    EXPECT_EQ(wave.format, SK_FORMAT_PCM16);
    EXPECT_EQ(wave.channels, 1);
    EXPECT_EQ(wave.frequency, 22050);
    EXPECT_EQ(wave.lengthPCM, 4u);
    EXPECT_EQ(wave.lengthBytes, 8u);
    EXPECT_EQ(wave.loopStart, 1u);
    EXPECT_EQ(wave.loopEnd, 3u);
    EXPECT_EQ(bank.Decode(0), std::string(std::begin(kFourFrames), std::end(kFourFrames)));
    uint64_t hash = 0;
    EXPECT_EQ(bank.codec->GetHash(&hash), SK_OK);
    // The eight hash bytes read as one little-endian 64-bit value, so the first stored byte, 0x11,
    // is the lowest.
    EXPECT_EQ(hash, 0x8877665544332211ull);
    ASSERT_EQ(bank.Bank()->NumSyncPoints(0), 1);
    uint32_t offset = 0;
    // Preset to a non-empty string so the check proves GetSyncPoint writes the empty name.
    char name[8] = "x";
    EXPECT_EQ(bank.Bank()->GetSyncPoint(0, 0, &offset, name, sizeof(name)), SK_OK);
    EXPECT_EQ(offset, 2u);
    EXPECT_STREQ(name, "");
  }
}

TEST(BankFormats, EverySampleDecodesToItsSource) {
  BankFolder folder;
  struct Case {
    const char* bank;  // the bank's own fields; samples and reference are added
    bool stereo;
  } cases[] = {
      {R"("layout": "fsb4", "format": "pcm8")", false},
      {R"("layout": "fsb4", "format": "pcm16")", true},
      {R"("layout": "fsb4", "format": "pcm16", "big_endian": true)", false},
      {R"("layout": "fsb4", "format": "float", "big_endian": true)", true},
      {R"("layout": "fsb4", "format": "ima")", false},
      {R"("layout": "fsb4", "format": "ima")", true},
      {R"("layout": "fsb4", "format": "pcm16", "version": 196609)", false},
      {R"("layout": "fsb5", "format": "pcm8")", true},
      {R"("layout": "fsb5", "format": "pcm16", "version": 0)", false},
      {R"("layout": "fsb5", "format": "pcm16", "version": 0, "long_header": true)", true},
      {R"("layout": "fsb5", "format": "float")", false},
      {R"("layout": "fsb5", "format": "pcm16", "big_endian": true)", true},
      {R"("layout": "fsb5", "format": "ima")", false},
      {R"("layout": "fsb5", "format": "ima")", true},
  };
  std::vector<std::string> descriptions;
  for (const Case& c : cases) {
    const std::string source = c.stereo ? "stereo" : "mono";
    // descriptions.size() is read before the push, so case n writes its reference folder as
    // ref<n>, the name the loop below reads; both samples use the same source, the second only
    // overriding the frequency to 32000.
    descriptions.push_back(std::string("{") + c.bank + R"(, "reference": "$F/ref)" + std::to_string(descriptions.size()) +
                    R"(", "samples": [{"wav": "$F/)" + source + R"(.wav", "name": "first"}, {"wav": "$F/)" + source +
                    R"(.wav", "name": "second", "frequency": 32000}]})");
  }
  const std::vector<std::string> paths = folder.Banks(descriptions);
  for (size_t n = 0; n < paths.size(); ++n) {
    const Case& c = cases[n];
    // The writer's reference folder holds each sample's expected decoded bytes as <index>.raw.
    const std::string reference = folder.Path("ref" + std::to_string(n));
    OpenedBank bank(paths[n]);
    ASSERT_EQ(bank.result, SK_OK) << c.bank;
    ASSERT_EQ(bank.codec->mNumSubsounds, 2) << c.bank;
    for (int i = 0; i < 2; ++i) {
      const SKWaveFormat wave = bank.Wave(i);
      EXPECT_STREQ(wave.name, i ? "second" : "first") << c.bank;
      EXPECT_EQ(wave.channels, c.stereo ? 2 : 1) << c.bank;
      EXPECT_EQ(wave.frequency, i ? 32000 : (c.stereo ? 44100 : 22050)) << c.bank;
      // The second sample keeps its source's frame count even though its frequency is set to
      // 32000.
      EXPECT_EQ(wave.lengthPCM, c.stereo ? 6615u : 4410u) << c.bank;
      const std::string expected = ReadFile(reference + "/" + std::to_string(i) + ".raw");
      // A missing reference reads as empty, which would otherwise make the comparison meaningless.
      ASSERT_FALSE(expected.empty());
      // EXPECT_TRUE on == reports only the case and sample on failure instead of printing both
      // long byte strings.
      EXPECT_TRUE(bank.Decode(i) == expected) << c.bank << " sample " << i;
    }
  }
}

TEST(BankFormats, ImaAdpcmSeeksInsideBlocksAndStaysCompressedWhenAsked) {
  BankFolder folder;
  std::string reference = folder.Path("ref");
  std::string path = folder.Bank("ima.fsb", R"({"layout": "fsb4", "format": "ima", "reference": ")" + reference +
                                                R"(", "samples": [{"wav": "$F/stereo.wav", "name": "s",
                                                "stereo_block": true}]})");
  // The writer's whole decode, used both for the full comparison and for every seek.
  const std::string whole = ReadFile(reference + "/0.raw");
  OpenedBank bank(path);
  ASSERT_EQ(bank.result, SK_OK);
  EXPECT_TRUE(bank.Decode(0) == whole);
  // Each seek reads 12 bytes, three stereo 16-bit frames of 4 bytes, and compares them with the
  // reference at byte frame * 4.
  for (uint32_t frame : {0u, 63u, 64u, 1000u, 6000u}) {
    ASSERT_EQ(bank.codec->SetPosition(0, frame, SK_TIMEUNIT_PCM), SK_OK);
    char got[12];
    uint32_t read = 0;
    ASSERT_EQ(bank.codec->Read(got, sizeof(got), &read), SK_OK);
    ASSERT_EQ(read, sizeof(got));
    EXPECT_EQ(std::string(got, sizeof(got)), whole.substr(frame * 4, sizeof(got))) << frame;
  }

  // Reopened asking for compressed samples: the format stays IMA ADPCM with 72-byte blocks, and
  // CanPoint reports SK_ERR_MEMORY_CANTPOINT.
  OpenedBank compressed(path, SK_CREATECOMPRESSEDSAMPLE);
  ASSERT_EQ(compressed.result, SK_OK);
  const SKWaveFormat wave = compressed.Wave(0);
  EXPECT_EQ(wave.format, SK_FORMAT_IMAADPCM);
  EXPECT_TRUE(wave.mode & SK_CREATECOMPRESSEDSAMPLE);
  EXPECT_EQ(wave.blockAlign, 72);
  EXPECT_EQ(compressed.codec->CanPoint(), SK_ERR_MEMORY_CANTPOINT);
}

// Interleaved 16-bit frames of `channels` channels, one channel as floats.
std::vector<float> Pcm16Channel(const std::string& bytes, int channels, int channel) {
  std::vector<float> out;
  // Starts at the channel's first byte and steps one frame, 2 * channels bytes, at a time; the
  // bound ignores a trailing odd byte.
  for (size_t at = 2 * size_t(channel); at + 1 < bytes.size(); at += 2 * size_t(channels))
    out.push_back(int16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8) / 32768.0f);
  return out;
}

// The lag (in frames, within +-range) at which `part` matches `whole` from `at` best.
int BestLag(const std::vector<float>& whole, const std::vector<float>& part, int at, int range) {
  // When no lag lets `part` fit inside `whole`, 0 is returned.
  int best = 0;
  double bestError = 1e30;
  for (int lag = -range; lag <= range; ++lag) {
    // Skips lags that would read before the start or past the end of `whole`.
    if (at + lag < 0 || size_t(at + lag) + part.size() > whole.size()) continue;
    double error = 0.0;
    for (size_t i = 0; i < part.size(); ++i) error += std::fabs(whole[at + lag + i] - part[i]);
    // The strict comparison keeps the most negative lag among equal errors.
    if (error < bestError) {
      bestError = error;
      best = lag;
    }
  }
  return best;
}

TEST(BankMpeg, TonesDecodeAtTheirPitchAndLevelAndSeeksLandWithinAFrame) {
  BankFolder folder;
  // A gain of -6.0206 dB halves the amplitude to 0.5, giving the RMS 0.5 / sqrt(2), about 0.354,
  // used below; both files last 1 s, so each lengthPCM equals its rate.
  RunTool("sox -n -r 48000 -c 1 -b 16 " + folder.Path("a440.wav") + " synth 1 sine 440 gain -6.0206");
  RunTool("sox -n -r 44100 -c 2 -b 16 " + folder.Path("duo.wav") + " synth 1 sine 440 sine 660 gain -6.0206");
  const char* samples = R"("samples": [{"wav": "$F/a440.wav", "name": "mono"}, {"wav": "$F/duo.wav", "name": "duo"}])";
  const std::vector<std::string> paths =
    folder.Banks({std::string(R"({"layout": "fsb4", "format": "mpeg", )") + samples + "}",
                  std::string(R"({"layout": "fsb5", "format": "mpeg", )") + samples + "}"});
  const double sourceRms = 0.5 / std::sqrt(2.0);
  for (const std::string& path : paths) {
    OpenedBank bank(path);
    ASSERT_EQ(bank.result, SK_OK) << path;
    // The codec reports two channels even though the first sample is mono.
    ASSERT_EQ(bank.codec->mChannels, 2);
    EXPECT_EQ(bank.codec->CanPoint(), SK_ERR_MEMORY_CANTPOINT);
    ASSERT_TRUE(bank.codec->mMpegDecoder);
    // The decoder's flags are expected to differ between the two layouts.
    EXPECT_EQ(bank.codec->mMpegDecoder->Flags(), path == paths[0] ? 0x2u : 0x82u);
    EXPECT_EQ(bank.codec->mMpegDecoder->BlockBytes(), 2u * 2304u);
    EXPECT_EQ(bank.codec->mBlockFrames, 1152u);
    struct Expected {
      int rate;
      double tones[2];
    } expected[] = {{48000, {440.0, 440.0}}, {44100, {440.0, 660.0}}};
    for (int i = 0; i < 2; ++i) {
      const SKWaveFormat wave = bank.Wave(i);
      EXPECT_EQ(wave.format, SK_FORMAT_PCM16);
      EXPECT_EQ(wave.frequency, expected[i].rate);
      EXPECT_EQ(wave.lengthPCM, uint32_t(expected[i].rate));
      const std::string decoded = bank.Decode(i);
      // One second of two 16-bit channels is rate * 4 bytes; any extra would be leading encoder
      // delay left in.
      EXPECT_EQ(decoded.size(), size_t(expected[i].rate) * 4) << "the encoder delay is cut";
      for (int c = 0; c < 2; ++c) {
        const std::vector<float> tone = Pcm16Channel(decoded, 2, c);
        // Pitch within 1% and level within 1 dB of the source, checked per channel.
        EXPECT_NEAR(ToneFrequency(tone, expected[i].rate), expected[i].tones[c], expected[i].tones[c] * 0.01)
          << path << " sample " << i << " channel " << c;
        EXPECT_NEAR(Decibels(Rms(tone) / sourceRms), 0.0, 1.0) << path << " sample " << i << " channel " << c;
      }
      // Channel 1 of the full decode is the reference every seek below is matched against.
      const std::vector<float> whole = Pcm16Channel(decoded, 2, 1);
      // Seeks at the start, inside the first 1152-frame block, on its end, and deep inside; each
      // reads 576 frames, which must match the whole decode with no lag found in a search of
      // +-1152 frames.
      for (uint32_t frame : {0u, 1000u, 1152u, 24000u, 40000u}) {
        ASSERT_EQ(bank.codec->SetPosition(i, frame, SK_TIMEUNIT_PCM), SK_OK);
        std::string chunk(576 * 4, '\0');
        uint32_t got = 0;
        ASSERT_EQ(bank.codec->Read(&chunk[0], uint32_t(chunk.size()), &got), SK_OK);
        ASSERT_EQ(got, chunk.size());
        const int lag = BestLag(whole, Pcm16Channel(chunk, 2, 1), int(frame), 1152);
        EXPECT_LE(std::abs(lag), 1152) << path << " seek to " << frame;
        EXPECT_EQ(lag, 0) << path << " seek to " << frame;
      }
    }
    // Opened as compressed samples the data is handed over as stored.
    OpenedBank compressed(path, SK_CREATECOMPRESSEDSAMPLE);
    ASSERT_EQ(compressed.result, SK_OK);
    // As compressed samples the stored MPEG format is kept, with a block alignment of 2 * 2304
    // bytes.
    const SKWaveFormat wave = compressed.Wave(1);
    EXPECT_EQ(wave.format, SK_FORMAT_MPEG);
    EXPECT_TRUE(wave.mode & SK_CREATECOMPRESSEDSAMPLE);
    EXPECT_EQ(wave.blockAlign, 2304 * 2);
  }
}

TEST(BankCipher, KeyOpensEncipheredBanksAndPlainBanksOpenEitherWay) {
  BankFolder folder;
  const char* samples = R"("samples": [{"wav": "$F/mono.wav", "name": "a"}])";
  struct Case {
    const char* bank;
    const char* key;
    SKResult expected;
  } cases[] = {
      {R"("layout": "fsb4", "key": "testkey-19")", "testkey-19", SK_OK},
      {R"("layout": "fsb4", "key": "testkey-19")", "Testkey-19", SK_ERR_FORMAT},
      {R"("layout": "fsb4", "key": "testkey-19")", nullptr, SK_ERR_FORMAT},
      {R"("layout": "fsb5", "key": "another key")", "another key", SK_OK},
      {R"("layout": "fsb5", "key": "another key")", "Another key", SK_ERR_FORMAT},
      {R"("layout": "fsb4")", "testkey-19", SK_OK},
      {R"("layout": "fsb4")", nullptr, SK_OK},
      {R"("layout": "fsb5")", "testkey-19", SK_OK},
      {R"("layout": "fsb4", "patch": [[0, "46534233"]])", "testkey-19", SK_ERR_FORMAT},  // "FSB3"
      {R"("layout": "fsb4", "patch": [[0, "46534232"]])", nullptr, SK_ERR_FORMAT},       // "FSB2"
      {R"("layout": "fsb4", "version": 196608, "key": "testkey-19")", "testkey-19", SK_ERR_VERSION},
  };
  // paths[0] is an unkeyed bank whose reference gives the decoded bytes every opened case must
  // match; the cases themselves start at paths[1].
  std::vector<std::string> descriptions = {std::string(R"({"layout": "fsb5", "reference": "$F/ref", )") + samples + "}"};
  for (const Case& c : cases) descriptions.push_back(std::string("{") + c.bank + ", " + samples + "}");
  const std::vector<std::string> paths = folder.Banks(descriptions);
  const std::string reference = ReadFile(folder.Path("ref/0.raw"));
  for (size_t n = 1; n < paths.size(); ++n) {
    // Case n - 1 belongs to path n because of the reference bank placed first.
    const Case& c = cases[n - 1];
    const std::string& path = paths[n];
    SKCreateSoundInfo info;
    // Keys must match exactly: a change in letter case alone is refused with SK_ERR_FORMAT, as is
    // a keyed bank opened with no key, while banks written without a key open either way.
    info.encryptionKey = c.key;
    info.suggestedSoundType = SK_SOUND_TYPE_BANK;
    OpenedBank bank(path, SK_DEFAULT, &info);
    EXPECT_EQ(bank.result, c.expected) << c.bank << " " << (c.key ? c.key : "(no key)");
    if (bank.result == SK_OK) {
      // Only banks that opened are decoded, and an enciphered bank must decode to the plain bank's
      // bytes.
      EXPECT_TRUE(bank.Decode(0) == reference) << c.bank;
    }
  }
}

// Two tones of each kind, so that every sample's data follows another's.
const char* kFourSamples = R"("samples": [{"wav": "$F/mono.wav", "name": "zero"}, {"wav": "$F/low.wav",
    "name": "one"}, {"wav": "$F/mono.wav", "name": "two"}, {"wav": "$F/low.wav", "name": "three"}])";

class BankSystemTest : public KitTest {
 protected:
  SKSound* Open(const std::string& path, uint32_t mode, SKCreateSoundInfo* info = nullptr) {
    SKCreateSoundInfo local;
    if (!info) info = &local;
    // Forces the bank type on the caller's info or a local one, and opens by path rather than from
    // memory.
    info->suggestedSoundType = SK_SOUND_TYPE_BANK;
    SKSound* sound = nullptr;
    EXPECT_EQ(mSystem->createSound(path.c_str(), mode, info, &sound), SK_OK);
    return sound;
  }

  static std::string Name(SKSound* sound) {
    // Zeroed so the returned string is terminated within the buffer.
    char name[64] = {};
    EXPECT_EQ(sound->getName(name, sizeof(name)), SK_OK);
    return name;
  }
};

TEST_F(BankSystemTest, InclusionListOpensOnlyTheListedSamples) {
  BankFolder folder;
  const std::vector<std::string> paths = folder.Banks({std::string(R"({"layout": "fsb4", )") + kFourSamples + "}",
                                                      std::string(R"({"layout": "fsb5", )") + kFourSamples + "}"});
  for (const std::string& path : paths) {
    const std::string layout = path;
    // Indices 3 and 1 given out of order; numSubsounds matches the list's length.
    const int list[] = {3, 1};
    SKCreateSoundInfo info;
    info.inclusionList = list;
    info.inclusionListNum = 2;
    info.numSubsounds = 2;
    SKSound* bank = Open(path, SK_CREATESAMPLE, &info);
    ASSERT_NE(bank, nullptr);
    int count = 0;
    bank->getNumSubSounds(&count);
    ASSERT_EQ(count, 2) << layout;
    // In the bank's order, whatever the list's.
    SKSound* sub = nullptr;
    // Subsounds come back in the bank's order: index 0 is sample 1, "one", and index 1 is sample
    // 3, "three".
    bank->getSubSound(0, &sub);
    EXPECT_EQ(Name(sub), "one") << layout;
    bank->getSubSound(1, &sub);
    EXPECT_EQ(Name(sub), "three") << layout;
    // Released before info is reused for the next open.
    bank->release();

    // 4 lies past the last of the bank's four samples (0 to 3), so the whole open is refused.
    const int outside[] = {0, 4};
    info.inclusionList = outside;
    SKSound* refused = nullptr;
    EXPECT_EQ(mSystem->createSound(path.c_str(), SK_CREATESAMPLE, &info, &refused), SK_ERR_INVALID_PARAM);
  }
}

TEST_F(BankSystemTest, BanksWithAnIdentifierShareTheirParsedHeaders) {
  BankFolder folder;
  std::vector<std::string> descriptions;
  for (const char* layout : {"fsb4", "fsb5"}) {
    const std::string description = std::string(R"({"layout": ")") + layout + R"(", )" + kFourSamples;
    // Each layout gets a bank with an identifier at an even index and an identical one without it
    // at the next, which the loop below pairs as n and n + 1.
    descriptions.push_back(description + R"(, "identifier": "000102030405060708090a0b0c0d0e0f"})");
    descriptions.push_back(description + "}");
  }
  const std::vector<std::string> paths = folder.Banks(descriptions);
  for (size_t n = 0; n < paths.size(); n += 2) {
    const std::string layout = n ? "fsb5" : "fsb4";
    const std::string& shared = paths[n];
    const std::string& single = paths[n + 1];
    OpenedBank first(shared);
    OpenedBank second(shared);
    ASSERT_EQ(first.result, SK_OK);
    ASSERT_EQ(second.result, SK_OK);
    // The first opener makes the shared record and the second reuses it, so exactly one record
    // exists.
    EXPECT_FALSE(first.Bank()->Describe().shared) << layout;
    EXPECT_TRUE(second.Bank()->Describe().shared) << layout;
    // The count is 1 in both rounds because the previous round's banks were destroyed at the end
    // of its body, dropping their record.
    EXPECT_EQ(SKBankShared::CountForTests(), 1);
    EXPECT_STREQ(second.Wave(2).name, "two");
    // Both openers of the shared header decode the same subsound to the same bytes.
    EXPECT_TRUE(second.Decode(3) == first.Decode(3));
    // Another subset count is another header.
    const int list[] = {2};
    SKCreateSoundInfo info;
    info.inclusionList = list;
    // A different subset count makes a separate, unshared record, raising the count to 2.
    info.inclusionListNum = info.numSubsounds = 1;
    OpenedBank subset(shared, SK_DEFAULT, &info);
    ASSERT_EQ(subset.result, SK_OK);
    EXPECT_FALSE(subset.Bank()->Describe().shared);
    EXPECT_STREQ(subset.Wave(0).name, "two");
    EXPECT_EQ(SKBankShared::CountForTests(), 2);
    OpenedBank unshared(single);
    OpenedBank again(single);
    // Without an identifier nothing is shared, even on a second open, and the count stays at 2.
    EXPECT_FALSE(again.Bank()->Describe().shared);
    EXPECT_EQ(SKBankShared::CountForTests(), 2);
  }
  // Every record is gone once all the openers have been destroyed.
  EXPECT_EQ(SKBankShared::CountForTests(), 0);
}

// File callbacks whose reads wait while `hold` is set.
struct HeldFile {
  // Plain stdio callbacks; the size is found by seeking to the end and back to the start.
  static SKResult Open(const char* name, int, unsigned int* size, void** handle, void**) {
    FILE* file = std::fopen(name, "rb");
    if (!file) return SK_ERR_FILE_NOTFOUND;
    std::fseek(file, 0, SEEK_END);
    *size = static_cast<unsigned int>(std::ftell(file));
    std::fseek(file, 0, SEEK_SET);
    *handle = file;
    return SK_OK;
  }
  static SKResult Close(void* handle, void*) {
    std::fclose(static_cast<FILE*>(handle));
    return SK_OK;
  }
  // Waits while hold is set, so a read from the loading thread stalls the open; a short read
  // reports SK_ERR_FILE_EOF.
  static SKResult Read(void* handle, void* buffer, unsigned int size, unsigned int* read, void*) {
    while (hold.load()) SKSleep(1);
    *read = static_cast<unsigned int>(std::fread(buffer, 1, size, static_cast<FILE*>(handle)));
    return *read == size ? SK_OK : SK_ERR_FILE_EOF;
  }
  static SKResult Seek(void* handle, unsigned int position, void*) {
    return std::fseek(static_cast<FILE*>(handle), position, SEEK_SET) == 0 ? SK_OK : SK_ERR_FILE_BAD;
  }
  // Atomic because the test thread sets it while another thread polls it.
  static std::atomic<bool> hold;
};
std::atomic<bool> HeldFile::hold{false};

TEST_F(BankSystemTest, NonBlockingOpenReportsLoadingThenReady) {
  BankFolder folder;
  std::string path = folder.Bank("bank.fsb", std::string(R"({"layout": "fsb5", "format": "ima", )") + kFourSamples + "}");
  // The callbacks take over file access for the opens that follow.
  ASSERT_EQ(mSystem->setFileSystem(&HeldFile::Open, &HeldFile::Close, &HeldFile::Read, &HeldFile::Seek, 2048), SK_OK);
  // Set before the open so the non-blocking load cannot finish until it is cleared.
  HeldFile::hold = true;
  SKCreateSoundInfo info;
  info.nonBlockThreadId = 2;
  SKSound* bank = Open(path, SK_CREATESAMPLE | SK_NONBLOCKING, &info);
  ASSERT_NE(bank, nullptr);
  // Starts as READY so the check proves getOpenState wrote LOADING.
  SKOpenState state = SK_OPENSTATE_READY;
  EXPECT_EQ(bank->getOpenState(&state), SK_OK);
  EXPECT_EQ(state, SK_OPENSTATE_LOADING);
  int count = 0;
  // Subsound queries fail with SK_ERR_NOTREADY while the bank is loading.
  EXPECT_EQ(bank->getNumSubSounds(&count), SK_ERR_NOTREADY);
  // Clearing it here also leaves the static flag clear for any later test.
  HeldFile::hold = false;
  // Polls up to 5000 sleeps for the load to finish.
  for (int i = 0; i < 5000 && state == SK_OPENSTATE_LOADING; ++i) {
    SKSleep(1);
    bank->getOpenState(&state);
  }
  ASSERT_EQ(state, SK_OPENSTATE_READY);
  ASSERT_EQ(bank->getNumSubSounds(&count), SK_OK);
  EXPECT_EQ(count, 4);
  SKSound* sub = nullptr;
  bank->getSubSound(2, &sub);
  // Subsound 2 is "two", mono.wav's 440 Hz tone, checked on the left channel over about 0.1 s.
  Play(sub);
  std::vector<float> mixed = Mix(kRate / 10);
  EXPECT_NEAR(ToneFrequency(Channel(mixed, 0)), 440.0, 3.0);
}

TEST_F(BankSystemTest, LongStreamedBankPlaysWithoutGapsOrStarving) {
  BankFolder folder;
  // 8 s at 48000 Hz is 384000 frames, exactly 750 blocks of kBlock.
  RunTool("sox -n -r 48000 -c 1 -b 16 " + folder.Path("long.wav") + " synth 8 sine 440 gain -6");
  std::string path = folder.Bank("long.fsb", R"({"layout": "fsb5", "format": "ima", "samples": [
      {"wav": "$F/mono.wav", "name": "short"}, {"wav": "$F/long.wav", "name": "long"}]})");
  // The same bank is opened whole as a sample here and below as a stream starting at subsound 1.
  SKSound* sample = Open(path, SK_CREATESAMPLE);
  SKCreateSoundInfo info;
  info.initialSubsound = 1;
  info.suggestedSoundType = SK_SOUND_TYPE_BANK;
  SKSound* stream = nullptr;
  ASSERT_EQ(mSystem->createStream(path.c_str(), SK_DEFAULT, &info, &stream), SK_OK);
  SKSound* whole = nullptr;
  SKSound* streamed = nullptr;
  sample->getSubSound(1, &whole);
  stream->getSubSound(1, &streamed);
  const size_t frames = 8 * kRate;
  Play(whole);
  // The in-memory sample's 8 s of output is the reference the stream must reproduce.
  const std::vector<float> expected = Mix(frames);
  whole->release();
  Play(streamed);
  // Cleared by hand because this loop calls update directly instead of Mix, so the starving flag
  // can be read after every block.
  mCaptured.clear();
  bool starved = false;
  // The same number of updates Mix ran, so the two captures must match sample for sample.
  for (size_t done = 0; done < frames; done += kBlock) {
    ASSERT_EQ(mSystem->update(), SK_OK);
    bool starving = false;
    stream->getOpenState(nullptr, nullptr, &starving);
    starved = starved || starving;
  }
  EXPECT_FALSE(starved);
  ASSERT_EQ(mCaptured.size(), expected.size());
  EXPECT_TRUE(mCaptured == expected);
  // A 0.1 s window starting 0.25 s before the end must still be loud, so the stream did not fall
  // silent early.
  EXPECT_GT(Rms(Channel(mCaptured, 0, frames - kRate / 4, kRate / 10)), 0.2);
}

TEST(BankLayout, OlderLayoutSharesDataWidensStreamsAndKeepsItsDefaults) {
  BankFolder folder;
  std::string reference = folder.Path("ref");
  std::string path = folder.Bank("older.fsb", R"({"layout": "fsb4", "reference": ")" + reference + R"(",
      "samples": [{"wav": "$F/mono.wav", "name": "first", "min_distance": 5.0, "max_distance": 5.0,
                   "pan": 0, "volume": 51, "priority": 7, "sync": [[900, "late"], [100, "early"]]},
                  {"wav": "$F/mono.wav", "name": ""},
                  {"wav": "$F/stereo.wav", "name": "wide", "pan": 255, "loop": [10, 20], "loop_mode": "bidi"}]})");
  {
    // A stream delivers every sample as wide as the widest: mono in both channels.
    OpenedBank bank(path, SK_CREATESTREAM);
    ASSERT_EQ(bank.result, SK_OK);
    // The second sample repeats the first's wav, so both point at the same stored data.
    EXPECT_EQ(bank.Bank()->Sample(1)->dataOffset, bank.Bank()->Sample(0)->dataOffset);
    const std::string mono = ReadFile(reference + "/0.raw");
    const std::string widened = bank.Decode(1);
    // Twice the mono size: each mono frame's two bytes appear in both the left and the right slot.
    ASSERT_EQ(widened.size(), 2 * mono.size());
    for (size_t frame = 0; frame < mono.size() / 2; ++frame) {
      ASSERT_EQ(widened.substr(frame * 4, 2), mono.substr(frame * 2, 2)) << frame;
      ASSERT_EQ(widened.substr(frame * 4 + 2, 2), mono.substr(frame * 2, 2)) << frame;
    }
    // The loop mode is bidirectional only, without the normal-loop bit.
    EXPECT_EQ(bank.Wave(2).mode & (SK_LOOP_NORMAL | SK_LOOP_BIDI), SK_LOOP_BIDI);
  }
  // A separate system, since this test has no fixture; it is released at the end.
  SKSystem* system = nullptr;
  ASSERT_EQ(SKSystemCreate(&system), SK_OK);
  system->setOutput(SK_OUTPUT_NRT);
  ASSERT_EQ(system->init(8, 0, nullptr), SK_OK);
  SKSound* bank = nullptr;
  ASSERT_EQ(system->createSound(path.c_str(), SK_3D, nullptr, &bank), SK_OK);
  SKSound* first = nullptr;
  SKSound* wide = nullptr;
  bank->getSubSound(0, &first);
  bank->getSubSound(2, &wide);
  float frequency = 0, volume = 0, pan = 0, minimum = 0, maximum = 0;
  int priority = 0;
  first->getDefaults(&frequency, &volume, &pan, &priority);
  EXPECT_EQ(frequency, 22050.0f);
  // A stored volume of 51 comes back as 51 / 255 = 0.2.
  EXPECT_FLOAT_EQ(volume, 0.2f);
  // Pan 0 maps to -1 here and, for the third sample, 255 to +1.
  EXPECT_EQ(pan, -1.0f);
  EXPECT_EQ(priority, 7);
  first->get3DMinMaxDistance(&minimum, &maximum);
  // The distances written as 5.0 are not taken; the test expects 1.0 and 10000.0.
  EXPECT_EQ(minimum, 1.0f);
  EXPECT_EQ(maximum, 10000.0f);
  wide->getDefaults(&frequency, &volume, &pan, &priority);
  EXPECT_EQ(pan, 1.0f);
  int points = 0;
  first->getNumSyncPoints(&points);
  // Written late first, the points come back in offset order: early at 100, then late at 900.
  ASSERT_EQ(points, 2);
  char name[32];
  unsigned int offset = 0;
  for (int i = 0; i < 2; ++i) {
    SKSyncPoint* point = nullptr;
    first->getSyncPoint(i, &point);
    first->getSyncPointInfo(point, name, sizeof(name), &offset, SK_TIMEUNIT_PCM);
    EXPECT_EQ(std::string(name), i ? "late" : "early");
    EXPECT_EQ(offset, i ? 900u : 100u);
  }
  system->release();
}

TEST(BankLayout, BasicHeadersTakeTheFirstSamplesProperties) {
  BankFolder folder;
  std::string reference = folder.Path("ref");
  std::string path = folder.Bank("basic.fsb", R"({"layout": "fsb4", "basic": true, "reference": ")" + reference +
                                                  R"(", "samples": [{"wav": "$F/mono.wav", "name": "all",
                                                  "loop": [5, 50]}, {"wav": "$F/low.wav"}, {"wav": "$F/mono.wav"}]})");
  OpenedBank bank(path);
  ASSERT_EQ(bank.result, SK_OK);
  ASSERT_EQ(bank.codec->mNumSubsounds, 3);
  for (int i = 0; i < 3; ++i) {
    const SKWaveFormat wave = bank.Wave(i);
    EXPECT_STREQ(wave.name, "all");
    // Every sample takes the first's name, but only the first keeps its loop start.
    EXPECT_EQ(wave.loopStart, i ? 0u : 5u);
    EXPECT_TRUE(bank.Decode(i) == ReadFile(reference + "/" + std::to_string(i) + ".raw")) << i;
  }
}

TEST(BankLayout, NewerLayoutChunksNamesAndLengths) {
  BankFolder folder;
  // 0.05 s at 37000 Hz is 1850 frames of three 16-bit channels, 6 bytes each: 11100 bytes.
  RunTool("sox -n -r 37000 -c 3 -b 16 " + folder.Path("three.wav") + " synth 0.05 sine 300");
  std::string path = folder.Bank("chunks.fsb", R"({"layout": "fsb5", "samples": [
      {"wav": "$F/three.wav", "name": "three", "order": 1, "sync": [[7, "mark"]]},
      {"wav": "$F/three.wav", "name": "nameless-points", "sync": [[3, ""], [1, ""]], "sync_named": false}]})");
  OpenedBank bank(path);
  ASSERT_EQ(bank.result, SK_OK);
  const SKWaveFormat first = bank.Wave(0);
  EXPECT_EQ(first.channels, 3);
  EXPECT_EQ(first.frequency, 37000);
  EXPECT_EQ(first.channelMask, 0x20000000u);
  // The first length runs to the next sample's aligned offset, the last to the data's end.
  EXPECT_EQ(first.lengthBytes, (1850u * 6 + 31) / 32 * 32);
  // The last sample ends at the data's end, 11100, while the first runs to the next 32-byte
  // boundary: (11100 + 31) / 32 * 32 = 11104.
  EXPECT_EQ(bank.Wave(1).lengthBytes, 1850u * 6);
  EXPECT_EQ(bank.Bank()->NumSyncPoints(0), 1);
  EXPECT_EQ(bank.Bank()->NumSyncPoints(1), 2);
  EXPECT_EQ(bank.codec->GetSetupChunk(0, nullptr, nullptr), SK_ERR_FORMAT);

  // With SK_LOWMEM sample names are dropped, so the second sample's name reads as empty.
  OpenedBank lean(path, SK_LOWMEM);
  ASSERT_EQ(lean.result, SK_OK);
  EXPECT_STREQ(lean.Wave(1).name, "");
}

TEST_F(BankSystemTest, CompressedSamplesPlayThroughTheSharedDecoders) {
  BankFolder folder;
  RunTool("sox -n -r 48000 -c 1 -b 16 " + folder.Path("a440.wav") + " synth 1 sine 440 gain -6.0206");
  const char* samples = R"("samples": [{"wav": "$F/a440.wav", "name": "a"}])";
  const std::vector<std::string> paths =
    folder.Banks({std::string(R"({"layout": "fsb4", "format": "mpeg", )") + samples + "}",
                  std::string(R"({"layout": "fsb5", "format": "mpeg", )") + samples + "}",
                  std::string(R"({"layout": "fsb5", "format": "ima", )") + samples + "}"});
  // One MPEG decoder: a second channel of an MPEG sample waits for it.
  mSystem->release();
  // The fixture's system is replaced so the advanced settings can be set before init; the
  // remaining steps repeat Start's order, capture callback included.
  ASSERT_EQ(SKSystemCreate(&mSystem), SK_OK);
  SKAdvancedSettings settings;
  // A single compressed decoder, so two MPEG channels cannot both decode at once.
  settings.maxCompressedCodecs = 1;
  ASSERT_EQ(mSystem->setAdvancedSettings(&settings), SK_OK);
  ASSERT_EQ(mSystem->setOutput(SK_OUTPUT_NRT), SK_OK);
  ASSERT_EQ(mSystem->setDSPBufferSize(kBlock, 4), SK_OK);
  ASSERT_EQ(mSystem->init(8, 0, nullptr), SK_OK);
  ASSERT_EQ(mSystem->setCaptureCallback(&KitTest::Capture, this), SK_OK);
  // One centred channel's expected RMS: 0.5 * sqrt(0.5) / sqrt(2) = 0.25.
  const double centred = 0.5 * std::sqrt(0.5) / std::sqrt(2.0);
  for (const std::string& path : paths) {
    SKSound* bank = Open(path, SK_CREATECOMPRESSEDSAMPLE);
    SKSound* sample = nullptr;
    ASSERT_EQ(bank->getSubSound(0, &sample), SK_OK);
    int format = 0;
    ASSERT_EQ(sample->getFormat(nullptr, &format, nullptr, nullptr), SK_OK);
    // The last bank holds IMA ADPCM; the first two hold MPEG.
    const bool mpeg = path != paths.back();
    EXPECT_EQ(format, mpeg ? SK_FORMAT_MPEG : SK_FORMAT_IMAADPCM);
    unsigned int used = 0;
    ASSERT_EQ(sample->getMemoryInfo(SK_MEMBITS_ALL, 0, &used, nullptr), SK_OK);
    // One second of 48000 Hz 16-bit mono decoded would take 96000 bytes.
    EXPECT_LT(used, 48000u) << "kept compressed";
    // Two channels start together: both play in phase, unless one waits.
    SKChannel first = Play(sample, true);
    // Both start paused and are unpaused back to back, so they begin on the same block.
    SKChannel second = Play(sample, true);
    ASSERT_EQ(first.setPaused(false), SK_OK);
    ASSERT_EQ(second.setPaused(false), SK_OK);
    // The first block is skipped; with MPEG only one channel decodes, giving one channel's level
    // (0 dB), while IMA plays both in phase, doubling the amplitude (+6.02 dB).
    std::vector<float> left = Channel(Mix(kRate / 4), 0, kBlock);
    EXPECT_NEAR(ToneFrequency(left), 440.0, 4.4) << path;
    EXPECT_NEAR(Decibels(Rms(left) / centred), mpeg ? 0.0 : 6.02, 1.0) << path;
    ASSERT_EQ(first.stop(), SK_OK);
    // Once the first channel stops, the waiting one gets the decoder and plays at one channel's
    // level.
    left = Channel(Mix(kRate / 8), 0, kBlock);
    EXPECT_NEAR(Decibels(Rms(left) / centred), 0.0, 1.0) << "the waiting channel plays " << path;
    ASSERT_EQ(second.stop(), SK_OK);
    bank->release();
  }
}

TEST_F(BankSystemTest, LengthsBeyondTheDataAreCutToIt) {
  BankFolder folder;
  const std::string sample = R"("samples": [{"wav": "$F/mono.wav", "name": "a"}]})";
  // The frame counts at 80 (older layout) and in the word's top bits at 64 (newer).
  for (const std::string& path : folder.Banks({R"({"layout": "fsb4", "patch": [[80, "ffffff7f"]], )" + sample,
                                               R"({"layout": "fsb5", "patch": [[64, "fcffffff"]], )" + sample})) {
    // The oversized frame count is cut to the stored data, leaving mono.wav's 4410 frames.
    SKSound* bank = Open(path, SK_CREATESAMPLE);
    ASSERT_NE(bank, nullptr) << path;
    SKSound* sub = nullptr;
    bank->getSubSound(0, &sub);
    unsigned int length = 0;
    sub->getLength(&length, SK_TIMEUNIT_PCM);
    EXPECT_EQ(length, 4410u) << path;
  }
}

// Each malformed bank and the code it is refused with.
TEST(BankRefusals, MalformedBanksAreRefusedWithTheirCodes) {
  BankFolder folder;
  const std::string two = R"("samples": [{"wav": "$F/mono.wav", "name": "a", "loop": [1, 9]},
                                         {"wav": "$F/low.wav", "name": "b"}])";
  const std::string synced = R"("samples": [{"wav": "$F/mono.wav", "name": "a", "sync": [[1, "x"]]}])";
  // Older layout: header 48 bytes, then records of 80 bytes at 48 and 128.
  // Newer layout: header 60 bytes; the first sample's word at 60 and its loop chunk at 68.
  struct Case {
    std::string bank;
    SKResult expected;
    // The mode each bank is opened with; most cases use SK_DEFAULT.
    uint32_t mode = SK_DEFAULT;
  } cases[] = {
    {R"("layout": "fsb4", "truncate": 40, )" + two, SK_ERR_FILE_BAD},
    {R"("layout": "fsb4", "patch": [[4, "00000000"]], )" + two, SK_ERR_FILE_BAD},
    {R"("layout": "fsb4", "patch": [[16, "00000300"]], )" + two, SK_ERR_VERSION},
    {R"("layout": "fsb4", "patch": [[20, "01000000"]], )" + two, SK_ERR_FORMAT},
    {R"("layout": "fsb4", "patch": [[8, "ffffff7f"]], )" + two, SK_ERR_FILE_BAD},
    {R"("layout": "fsb4", "patch": [[8, "50000000"]], )" + two, SK_ERR_FILE_BAD},
    {R"("layout": "fsb4", "patch": [[110, "0000"]], )" + two, SK_ERR_FILE_BAD},
    {R"("layout": "fsb4", "patch": [[50, "00"]], )" + two, SK_ERR_FILE_BAD},
    {R"("layout": "fsb4", "patch": [[128, "0001"]], )" + two, SK_ERR_FILE_BAD},
    {R"("layout": "fsb4", "patch": [[48, "ffff"], [120, "00010000"]], )" + two, SK_ERR_UNSUPPORTED},
    {R"("layout": "fsb4", "patch": [[48, "ffff"], [120, "ffffff00"]], )" + two, SK_ERR_FILE_BAD},
    {R"("layout": "fsb4", "patch": [[84, "ffffff00"]], )" + two, SK_ERR_FILE_BAD},
    {R"("layout": "fsb4", "patch": [[132, "ffffff7f"]], )" + synced, SK_ERR_FILE_BAD},
    {R"("layout": "fsb4", "patch": [[96, "00008000"]], )" + two, SK_ERR_FORMAT},
    {R"("layout": "fsb4", "patch": [[96, "00000002"]], )" + two, SK_ERR_FORMAT},
    {R"("layout": "fsb5", "truncate": 50, )" + two, SK_ERR_FILE_BAD},
    {R"("layout": "fsb5", "version": 2, )" + two, SK_ERR_FORMAT},
    {R"("layout": "fsb5", "patch": [[8, "00000000"]], )" + two, SK_ERR_FILE_BAD},
    {R"("layout": "fsb5", "patch": [[24, "03000000"]], )" + two, SK_ERR_FORMAT},
    {R"("layout": "fsb5", "patch": [[12, "ffffff00"]], )" + two, SK_ERR_FILE_BAD},
    {R"("layout": "fsb5", "version": 0, "patch": [[20, "ffff0000"]], )" + two, SK_ERR_FILE_BAD},
    {R"("layout": "fsb5", "patch": [[68, "08000006"]], )" + two, SK_ERR_INTERNAL},
    {R"("layout": "fsb5", "patch": [[68, "ffff0006"]], )" + two, SK_ERR_INTERNAL},
    {R"("layout": "fsb5", "patch": [[68, "10000012"]], )" + two, SK_ERR_FORMAT},
    {R"("layout": "fsb5", "patch": [[68, "1000000c"]], )" + two, SK_ERR_FORMAT},
    {R"("layout": "fsb5", "patch": [[68, "10000010"]], )" + two, SK_ERR_INTERNAL},
    {R"("layout": "fsb5", "patch": [[16, "04000000"]], )" + two, SK_ERR_INTERNAL},
    {R"("layout": "fsb5", "patch": [[92, "ff000000"]], )" + two, SK_ERR_INTERNAL},
    {R"("layout": "fsb5", "patch": [[68, "06020008"]], )" + synced, SK_ERR_INTERNAL},
    {R"("layout": "fsb5", "samples": [{"wav": "$F/mono.wav", "name": "a", "rate_code": 11}])", SK_ERR_INTERNAL},
    {R"("layout": "fsb5", "samples": [{"wav": "$F/mono.wav", "name": "a", "data_offset": 64},
                                        {"wav": "$F/low.wav", "name": "b", "data_offset": 32}])",
     SK_ERR_INTERNAL},
    {R"("layout": "fsb5", "samples": [{"wav": "$F/mono.wav", "name": "a", "data_offset": 1048576}])", SK_ERR_INTERNAL},
    // Banks that ask for the acceptance check refuse streams and software mixing.
    {R"("layout": "fsb4", "bank_mode": 16, )" + two, SK_ERR_FORMAT, SK_SOFTWARE},
    {R"("layout": "fsb5", "bank_mode": 2, )" + two, SK_ERR_FORMAT, SK_CREATESTREAM},
    // MPEG samples of more than two channels (six here) play only as streams.
    {R"("layout": "fsb5", "patch": [[24, "0b000000"], [60, "4b"]], )" + two, SK_ERR_TOOMANYCHANNELS},
    {R"("layout": "fsb4", "patch": [[96, "02020000"], [110, "0600"]], )" + two, SK_ERR_TOOMANYCHANNELS},
    // A failure after the shared header record was made drops the record.
    {R"("layout": "fsb4", "identifier": "0f0e0d0c0b0a09080706050403020100", "patch": [[190, "0000"]], )" + two,
     SK_ERR_FILE_BAD},
  };
  std::vector<std::string> descriptions;
  // Wrapped in braces in the cases' order, so paths[n] matches cases[n].
  for (const Case& c : cases) descriptions.push_back("{" + c.bank + "}");
  const std::vector<std::string> paths = folder.Banks(descriptions);
  for (size_t n = 0; n < paths.size(); ++n) {
    SKCreateSoundInfo info;
    info.suggestedSoundType = SK_SOUND_TYPE_BANK;
    // Each case is opened as a bank with its own mode and must fail with exactly its code.
    OpenedBank bank(paths[n], cases[n].mode, &info);
    EXPECT_EQ(bank.result, cases[n].expected) << cases[n].bank;
  }
  // No shared record survives, including the one the identifier case made before it failed.
  EXPECT_EQ(SKBankShared::CountForTests(), 0);
}

}  // namespace
