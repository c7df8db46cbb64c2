// Sounds and streams: what they play, loops, positions, opening without
// blocking, starving streams, failures, memory and outputs.

#include "KitTestSupport.h"
#include "USDeviceTime.h"

#include <atomic>
#include <thread>

using namespace kittest;

namespace {

// A stereo file whose left channel counts frames and right channel is silent,
// so the mixed left channel shows exactly which frame played (balance pan
// keeps stereo sources at unit gain).
std::string Ramp(int frames) {
  std::vector<float> samples;
  for (int i = 0; i < frames; ++i) {
    samples.push_back(static_cast<float>(i + 1) / 32768.0f);
    samples.push_back(0.0f);
  }
  return WavBytes(samples, 2, kRate, true);
}

int FrameAt(const std::vector<float>& left, size_t i) {
  return static_cast<int>(std::lround(left[i] * 32768.0f)) - 1;
}

class SoundTest : public KitTest {};

// A second of tone plus one block beyond its end is rendered, once from the in-memory sample and
// once from the stream, and the two mixes must match float for float.
TEST_F(SoundTest, StreamPlaysTheSameFramesAsTheSample) {
  TempFolder folder;
  std::vector<float> tone = Sine(1234.5f, 0.5f, kRate);
  std::string path = folder.Write("tone.wav", WavBytes(tone, 1, kRate));
  SKSound* sample = nullptr;
  SKSound* stream = nullptr;
  ASSERT_EQ(mSystem->createSound(path.c_str(), SK_DEFAULT, nullptr, &sample), SK_OK);
  ASSERT_EQ(mSystem->createStream(path.c_str(), SK_DEFAULT, nullptr, &stream), SK_OK);
  Play(sample);
  std::vector<float> fromSample = Mix(kRate + kBlock);
  Play(stream);
  std::vector<float> fromStream = Mix(kRate + kBlock);
  ASSERT_EQ(fromSample.size(), fromStream.size());
  // Exact equality, not a tolerance, so the stream's decode path must deliver the very same frames
  // as the sample.
  for (size_t i = 0; i < fromSample.size(); ++i) ASSERT_EQ(fromSample[i], fromStream[i]) << "sample " << i;
  SKOpenState state;
  EXPECT_EQ(stream->getOpenState(&state), SK_OK);
  EXPECT_EQ(state, SK_OPENSTATE_READY);
  // A second play of a finished stream starts from its beginning again.
  Play(stream);
  EXPECT_EQ(Mix(kRate + kBlock), fromSample);
}

TEST_F(SoundTest, LoopsRepeatTheirRegionTheirCount) {
  // Each case picks a loop mode and whether the sound is opened as a stream; the bidirectional
  // loop is tried only on a sample.
  struct Case {
    uint32_t mode;
    bool stream;
  } cases[] = {{SK_LOOP_NORMAL, false}, {SK_LOOP_NORMAL, true}, {SK_LOOP_BIDI, false}};
  TempFolder folder;
  std::string path = folder.Write("ramp.wav", Ramp(100));
  for (const Case& c : cases) {
    SKSound* sound = nullptr;
    // For the stream case SK_CREATESTREAM is ORed into the loop mode, so the same createSound call
    // covers both kinds.
    ASSERT_EQ(mSystem->createSound(path.c_str(), c.mode | (c.stream ? uint32_t(SK_CREATESTREAM) : 0u), nullptr, &sound), SK_OK);
    // Loop region runs from frame 20 to frame 59 inclusive, which is why the first pass and every
    // forward pass end at 59.
    ASSERT_EQ(sound->setLoopPoints(20, SK_TIMEUNIT_PCM, 59, SK_TIMEUNIT_PCM), SK_OK);
    ASSERT_EQ(sound->setLoopCount(2), SK_OK);
    Play(sound);
    std::vector<float> left = Channel(Mix(kBlock), 0);
    std::vector<int> expected;
    // Frames 0 to 59 play once before any looping starts.
    for (int i = 0; i < 60; ++i) expected.push_back(i);
    for (int pass = 0; pass < 2; ++pass) {
      // With a loop count of 2, a bidirectional pass walks back 58 down to 20, then forward 21 to
      // 59, so the end points are not repeated; a normal pass replays 20 to 59.
      if (c.mode == SK_LOOP_BIDI) {
        for (int i = 58; i >= 20; --i) expected.push_back(i);
        for (int i = 21; i < 60; ++i) expected.push_back(i);
      } else {
        for (int i = 20; i < 60; ++i) expected.push_back(i);
      }
    }
    // After the loops the tail 60 to 99 plays once: 180 frames in all for a normal loop, 256 for a
    // bidirectional one.
    for (int i = 60; i < 100; ++i) expected.push_back(i);
    for (size_t i = 0; i < expected.size(); ++i)
      ASSERT_EQ(FrameAt(left, i), expected[i]) << "mode " << c.mode << " stream " << c.stream << " frame " << i;
    // The frame after the last expected one must be silence, proving the sound stopped rather than
    // looped again.
    EXPECT_EQ(left[expected.size()], 0.0f);
    sound->release();
  }
}

TEST_F(SoundTest, PositionsSetAndReadInEveryUnit) {
  // One second of ramp, so frame N of the mix shows frame N of the file.
  SKSound* sound = Load(Ramp(kRate));
  // Started paused so the position can be set before any frame is mixed.
  SKChannel channel = Play(sound, true);
  // 500 ms of a one-second sound is frame kRate / 2, the first value the unpaused mix must show.
  ASSERT_EQ(channel.setPosition(500, SK_TIMEUNIT_MS), SK_OK);
  channel.setPaused(false);
  std::vector<float> left = Channel(Mix(kBlock), 0);
  EXPECT_EQ(FrameAt(left, 0), kRate / 2);
  unsigned int position = 0;
  ASSERT_EQ(channel.getPosition(&position, SK_TIMEUNIT_PCM), SK_OK);
  // After one mixed block the read position has moved on by exactly kBlock frames.
  EXPECT_EQ(position, kRate / 2 + kBlock);
  ASSERT_EQ(channel.getPosition(&position, SK_TIMEUNIT_PCMBYTES), SK_OK);
  // Eight bytes per frame: two channels of four bytes each.
  EXPECT_EQ(position, (kRate / 2 + kBlock) * 8u);
  // kRate + 5 lies past the last frame (kRate - 1), so the set is refused.
  EXPECT_EQ(channel.setPosition(kRate + 5, SK_TIMEUNIT_PCM), SK_ERR_INVALID_POSITION);
  unsigned int length = 0;
  ASSERT_EQ(sound->getLength(&length, SK_TIMEUNIT_MS), SK_OK);
  EXPECT_EQ(length, 1000u);
  ASSERT_EQ(sound->getLength(&length, SK_TIMEUNIT_RAWBYTES), SK_OK);
  // The raw byte length uses the same eight bytes per frame, here kRate * 8.
  EXPECT_EQ(length, kRate * 8u);
}

TEST_F(SoundTest, NonBlockingOpenReportsLoadingThenReady) {
  TempFolder folder;
  std::string path = folder.Write("tone.wav", WavBytes(Sine(440.0f, 0.5f, kRate), 1, kRate));
  SKCreateSoundInfo info;
  info.nonBlockThreadId = 3;
  SKSound* sound = nullptr;
  ASSERT_EQ(mSystem->createSound(path.c_str(), SK_NONBLOCKING, &info, &sound), SK_OK);
  SKOpenState state = SK_OPENSTATE_ERROR;
  ASSERT_EQ(sound->getOpenState(&state), SK_OK);
  // Either state is allowed because the background open may already have finished before the first
  // query.
  ASSERT_TRUE(state == SK_OPENSTATE_LOADING || state == SK_OPENSTATE_READY);
  // Polls at 1 ms intervals for about two seconds at most before giving up on LOADING.
  for (int i = 0; i < 2000 && state == SK_OPENSTATE_LOADING; ++i) {
    SKSleep(1);
    sound->getOpenState(&state);
  }
  EXPECT_EQ(state, SK_OPENSTATE_READY);
  // The comma starts playback before mixing; a 0.5-amplitude sine has an RMS near 0.35, well above
  // 0.1.
  EXPECT_GT(Rms(Channel((Play(sound), Mix(kBlock * 4)), 0)), 0.1);

  SKSound* missing = nullptr;
  // A non-blocking open of a missing file still answers SK_OK here; the failure only shows later
  // through getOpenState.
  ASSERT_EQ(mSystem->createSound(folder.Path("none.wav").c_str(), SK_NONBLOCKING, nullptr, &missing), SK_OK);
  SKResult result = SK_OK;
  for (int i = 0; i < 2000; ++i) {
    // The result of the last query is kept so the error code can be checked once the state leaves
    // LOADING.
    result = missing->getOpenState(&state);
    if (state != SK_OPENSTATE_LOADING) break;
    SKSleep(1);
  }
  EXPECT_EQ(state, SK_OPENSTATE_ERROR);
  EXPECT_EQ(result, SK_ERR_FILE_NOTFOUND);
  SKChannel channel;
  // Playing a sound whose open failed returns that same open error.
  EXPECT_EQ(mSystem->playSound(SK_CHANNEL_FREE, missing, false, &channel), SK_ERR_FILE_NOTFOUND);
}

TEST_F(SoundTest, OpenFailuresAnswerTheirCodes) {
  TempFolder folder;
  SKSound* sound = nullptr;
  EXPECT_EQ(mSystem->createSound(folder.Path("none.wav").c_str(), SK_DEFAULT, nullptr, &sound), SK_ERR_FILE_NOTFOUND);
  // 200 bytes of 'x' carry no recognisable header, so the readers answer SK_ERR_FORMAT.
  std::string garbage = folder.Write("garbage.wav", std::string(200, 'x'));
  EXPECT_EQ(mSystem->createSound(garbage.c_str(), SK_DEFAULT, nullptr, &sound), SK_ERR_FORMAT);
  // Sixteen frames of ten channels, more channels than the kit accepts.
  std::string eight = WavBytes(std::vector<float>(16 * 10, 0.1f), 10, kRate);
  EXPECT_EQ(mSystem->createSound(folder.Write("ten.wav", eight).c_str(), SK_DEFAULT, nullptr, &sound),
            SK_ERR_TOOMANYCHANNELS);
  SKCreateSoundInfo wrongSize;
  // A cbSize other than the structure's own is rejected before the file is even looked at.
  wrongSize.cbSize = 12;
  EXPECT_EQ(mSystem->createSound(garbage.c_str(), SK_DEFAULT, &wrongSize, &sound), SK_ERR_INVALID_PARAM);
  // None of the failing calls left a sound behind in the out pointer.
  EXPECT_EQ(sound, nullptr);
}

// File callbacks over the C library; while `slow`, every read takes 400 ms,
// longer than the audio it brings.
struct SlowFile {
  // Reports the file size by seeking to the end and back before handing the FILE out as the
  // handle.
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
  static SKResult Read(void* handle, void* buffer, unsigned int size, unsigned int* read, void*) {
    // Every read is counted, slow or not, so the test can tell the callbacks were used at all.
    reads.fetch_add(1);
    if (slow.load()) SKSleep(400);
    *read = static_cast<unsigned int>(std::fread(buffer, 1, size, static_cast<FILE*>(handle)));
    // A short read still reports how many bytes arrived, but answers SK_ERR_FILE_EOF.
    return *read == size ? SK_OK : SK_ERR_FILE_EOF;
  }
  static SKResult Seek(void* handle, unsigned int position, void*) {
    return std::fseek(static_cast<FILE*>(handle), position, SEEK_SET) == 0 ? SK_OK : SK_ERR_FILE_BAD;
  }
  static std::atomic<int> reads;
  static std::atomic<bool> slow;
};
std::atomic<int> SlowFile::reads{0};
std::atomic<bool> SlowFile::slow{false};

TEST(KitStreams, FileCallbacksServeEveryReadAndAStreamThatRunsDryStarves) {
  TempFolder folder;
  std::string path = folder.Write("long.wav", WavBytes(Sine(440.0f, 0.5f, 20 * kRate), 1, kRate));
  SKSystem* system = nullptr;
  ASSERT_EQ(SKSystemCreate(&system), SK_OK);
  system->setOutput(SK_OUTPUT_NOSOUND);
  ASSERT_EQ(system->setFileSystem(&SlowFile::Open, &SlowFile::Close, &SlowFile::Read, &SlowFile::Seek, 2048),
            SK_OK);
  ASSERT_EQ(system->init(8, 0, nullptr), SK_OK);
  SlowFile::reads = 0;
  SlowFile::slow = false;
  SKCreateSoundInfo info;
  // A small decode buffer makes the stream run dry soon after reads start taking 400 ms.
  info.decodeBufferSize = 200;
  SKSound* stream = nullptr;
  ASSERT_EQ(system->createStream(path.c_str(), SK_DEFAULT, &info, &stream), SK_OK);
  // Opening the stream already went through the callbacks.
  EXPECT_GT(SlowFile::reads.load(), 0);
  // Reads slow down only after the open, so the open itself is not delayed.
  SlowFile::slow = true;
  SKChannel channel;
  ASSERT_EQ(system->playSound(SK_CHANNEL_FREE, stream, false, &channel), SK_OK);
  bool starving = false;
  // Waits up to about three seconds, 300 polls of 10 ms, for the stream to report starving.
  for (int i = 0; i < 300 && !starving; ++i) {
    SKSleep(10);
    stream->getOpenState(nullptr, nullptr, &starving);
  }
  EXPECT_TRUE(starving);
  // With reads fast again the stream must refill and stop starving within the same bound.
  SlowFile::slow = false;
  for (int i = 0; i < 300 && starving; ++i) {
    SKSleep(10);
    stream->getOpenState(nullptr, nullptr, &starving);
  }
  EXPECT_FALSE(starving);
  system->release();
}

TEST(KitMemory, AllocatorOnTheCallersBlockAndItsFailures) {
  // A 2 MiB block owned by the test that the kit must allocate from.
  std::vector<unsigned char> block(2u << 20);
  ASSERT_EQ(SKMemoryInitialize(block.data(), static_cast<unsigned int>(block.size())), SK_OK);
  SKSystem* system = nullptr;
  ASSERT_EQ(SKSystemCreate(&system), SK_OK);
  system->setOutput(SK_OUTPUT_NRT);
  ASSERT_EQ(system->init(32, 0, nullptr), SK_OK);
  // Static so the captureless lambda can reach it; reset since a static keeps its value between
  // runs.
  static int failures = 0;
  failures = 0;
  system->setCallback([](SKSystem*, int type, void*, void*) -> SKResult {
    if (type == SK_SYSTEM_CALLBACKTYPE_MEMORYALLOCATIONFAILED) ++failures;
    return SK_OK;
  });
  int current = 0;
  int peak = 0;
  SKMemoryGetStats(&current, &peak);
  EXPECT_GT(current, 0);
  EXPECT_GE(peak, current);
  // Once the system is running on the block, a second initialize is refused with
  // SK_ERR_INITIALIZED.
  EXPECT_EQ(SKMemoryInitialize(block.data(), 65536), SK_ERR_INITIALIZED);

  std::string big = WavBytes(std::vector<float>(12 * kRate, 0.1f), 2, kRate, true);
  SKCreateSoundInfo info;
  // With SK_OPENMEMORY the length in info is the size of the bytes passed in place of a path.
  info.length = static_cast<unsigned int>(big.size());
  SKSound* sound = nullptr;
  // Twelve seconds of stereo audio is expected not to fit in the 2 MiB block.
  EXPECT_EQ(system->createSound(big.data(), SK_OPENMEMORY, &info, &sound), SK_ERR_MEMORY);
  system->update();
  // Two updates, yet one failure counted: the allocation failure is reported once, not on every
  // update.
  system->update();
  EXPECT_EQ(failures, 1);
  system->release();
  SKMemoryGetStats(&current, nullptr);
  // After release every allocation made from the block has been returned.
  EXPECT_EQ(current, 0);
  EXPECT_EQ(SKMemoryRelease(), SK_OK);
}

TEST(KitOutputs, WavWriterFileIsWholeAfterEveryUpdate) {
  TempFolder folder;
  std::string path = folder.Path("out.wav");
  SKSystem* system = nullptr;
  ASSERT_EQ(SKSystemCreate(&system), SK_OK);
  system->setOutput(SK_OUTPUT_WAVWRITER_NRT);
  system->setDSPBufferSize(kBlock, 4);
  // The output file path reaches the writer through init's extra driver data.
  ASSERT_EQ(system->init(8, 0, const_cast<char*>(path.c_str())), SK_OK);
  for (int update = 1; update <= 3; ++update) {
    system->update();
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A 44-byte header plus one block of kBlock frames at eight bytes each per update, e.g. 44 + 2
    // * kBlock * 8 after the second.
    ASSERT_EQ(bytes.size(), 44u + update * kBlock * 8);
    uint32_t riff = 0;
    uint32_t data = 0;
    // The RIFF size at offset 4 and the data-chunk size at offset 40 are rewritten after every
    // update, so the file is valid at each point.
    std::memcpy(&riff, bytes.data() + 4, 4);
    std::memcpy(&data, bytes.data() + 40, 4);
    EXPECT_EQ(riff, bytes.size() - 8);
    EXPECT_EQ(data, update * kBlock * 8);
  }
  uint64_t clock = system->getDSPClock64();
  // Three updates mixed three blocks, and the clock counts frames.
  EXPECT_EQ(clock, 3u * kBlock);
  system->release();
}

// The clock moves by itself, yet never ahead of the time that has passed since
// init; how far behind a loaded machine leaves it is not this test's business.
TEST(KitOutputs, NoSoundOutputAdvancesTheClockInRealTime) {
  SKSystem* system = nullptr;
  ASSERT_EQ(SKSystemCreate(&system), SK_OK);
  system->setOutput(SK_OUTPUT_NOSOUND);
  // Taken before init, so the measured time is at least as long as the output has been running.
  const double begun = USDeviceTime::GetTimeInSeconds();
  ASSERT_EQ(system->init(8, 0, nullptr), SK_OK);
  uint64_t clock = 0;
  while ((clock = system->getDSPClock64()) < static_cast<uint64_t>(kRate) / 10) SKSleep(10);
  const double passed = USDeviceTime::GetTimeInSeconds() - begun;
  EXPECT_LE(static_cast<double>(clock), passed * kRate);
  system->release();
}

}  // namespace
