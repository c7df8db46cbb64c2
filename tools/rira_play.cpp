// rira_play: plays a WAV file or one sound of a bank through the audio kit.
//
//   rira_play [options] FILE
//     --output sdl|nosound|wav:PATH|nrt-wav:PATH   where the mix goes (sdl)
//     --driver N        SDL output device (0: the default device)
//     --block FRAMES    mixer block length (1024)
//     --subsound N      the bank's sound to play (0)
//     --stream          decode while playing instead of loading first
//     --key TEXT        the key of an enciphered bank
//     --seconds S       stop after S seconds (default: when the sound ends)
//     --loop            loop until --seconds runs out
//     --volume V  --pan P  --frequency HZ
//
// nrt-wav mixes as fast as it can; the other outputs play in real time.

#include "SKSystem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A seconds value of -1 means no time limit, and a frequency of 0 keeps the sound's own default.
struct Options {
  std::string output = "sdl";
  std::string file;
  std::string key;
  int driver = 0;
  unsigned int block = 1024;
  int subsound = 0;
  bool stream = false;
  bool loop = false;
  double seconds = -1.0;
  float volume = 1.0f;
  float pan = 0.0f;
  float frequency = 0.0f;
};

int Usage() {
  std::fprintf(stderr,
               "usage: rira_play [--output sdl|nosound|wav:PATH|nrt-wav:PATH] [--driver N] [--block FRAMES]\n"
               "                 [--subsound N] [--stream] [--key TEXT] [--seconds S] [--loop]\n"
               "                 [--volume V] [--pan P] [--frequency HZ] FILE\n");
  return 2;
}

// --stream and --loop take no value. Any other "--" argument consumes the next one and fails if it
// is missing or the option is unknown. The first other argument is the file, and a second one
// fails. Without a file, parsing fails.
bool Parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* value = nullptr;
    if (arg == "--stream") {
      options.stream = true;
    } else if (arg == "--loop") {
      options.loop = true;
    } else if (arg.rfind("--", 0) == 0) {
      if (!(value = next())) return false;
      if (arg == "--output") options.output = value;
      else if (arg == "--driver") options.driver = std::atoi(value);
      else if (arg == "--block") options.block = static_cast<unsigned int>(std::atoi(value));
      else if (arg == "--subsound") options.subsound = std::atoi(value);
      else if (arg == "--key") options.key = value;
      else if (arg == "--seconds") options.seconds = std::atof(value);
      else if (arg == "--volume") options.volume = static_cast<float>(std::atof(value));
      else if (arg == "--pan") options.pan = static_cast<float>(std::atof(value));
      else if (arg == "--frequency") options.frequency = static_cast<float>(std::atof(value));
      else return false;
    } else if (options.file.empty()) {
      options.file = arg;
    } else {
      return false;
    }
  }
  return !options.file.empty();
}

bool Check(SKResult result, const char* what) {
  if (result == SK_OK) return true;
  std::fprintf(stderr, "rira_play: %s: %s (%d)\n", what, SKResultString(result), result);
  return false;
}

// The text after "wav:" or "nrt-wav:" becomes the output path, and an unknown name returns -1. A
// bare "wav:" leaves the path empty, so init gets null.
int SelectOutput(const std::string& output, std::string* path) {
  if (output == "sdl") return SK_OUTPUT_SDL;
  if (output == "nosound") return SK_OUTPUT_NOSOUND;
  if (output.rfind("wav:", 0) == 0) {
    *path = output.substr(4);
    return SK_OUTPUT_WAVWRITER;
  }
  if (output.rfind("nrt-wav:", 0) == 0) {
    *path = output.substr(8);
    return SK_OUTPUT_WAVWRITER_NRT;
  }
  return -1;
}

// Creates the sound into *parent. If the file has subsounds, it returns the one chosen by
// --subsound; otherwise it returns the parent itself. The caller releases only *parent.
SKSound* Open(SKSystem* system, const Options& options, SKSound** parent) {
  SKCreateSoundInfo info;
  info.encryptionKey = options.key.empty() ? nullptr : options.key.c_str();
  info.initialSubsound = options.subsound;
  uint32_t mode = (options.stream ? SK_CREATESTREAM : SK_DEFAULT) | (options.loop ? SK_LOOP_NORMAL : SK_LOOP_OFF);
  if (!Check(system->createSound(options.file.c_str(), mode, &info, parent), options.file.c_str())) return nullptr;
  int count = 0;
  (*parent)->getNumSubSounds(&count);
  if (!count) return *parent;
  SKSound* sound = nullptr;
  // Out-of-range indices fail before getSubSound is called. For example, --subsound 3 on a file
  // with 2 subsounds prints "no subsound 3 (the file has 2)".
  if (options.subsound < 0 || options.subsound >= count ||
      !Check((*parent)->getSubSound(options.subsound, &sound), "subsound") || !sound) {
    std::fprintf(stderr, "rira_play: no subsound %d (the file has %d)\n", options.subsound, count);
    return nullptr;
  }
  return sound;
}

void Describe(SKSystem* system, SKSound* sound) {
  char name[256] = {};
  int type = 0;
  int format = 0;
  int channels = 0;
  int bits = 0;
  unsigned int length = 0;
  float frequency = 0.0f;
  sound->getName(name, sizeof(name));
  sound->getFormat(&type, &format, &channels, &bits);
  sound->getLength(&length, SK_TIMEUNIT_MS);
  sound->getDefaults(&frequency, nullptr, nullptr, nullptr);
  int output = 0;
  // The output type is printed as its raw number.
  system->getOutput(&output);
  std::printf("playing \"%s\": %d channels, %d bits, %.0f Hz, %u ms (output %d)\n", name, channels, bits, frequency,
              length, output);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, options)) return Usage();
  std::string path;
  const int output = SelectOutput(options.output, &path);
  if (output < 0) return Usage();

  SKSystem* system = nullptr;
  if (!Check(SKSystemCreate(&system), "system")) return 1;
  system->setOutput(output);
  system->setDriver(options.driver);
  // The block length is set before init, and init gets the path only when one was given.
  if (!Check(system->setDSPBufferSize(options.block, 4), "block") ||
      !Check(system->init(32, SK_INIT_NORMAL, path.empty() ? nullptr : &path[0]), "init")) {
    system->release();
    return 1;
  }

  SKSound* parent = nullptr;
  SKSound* sound = Open(system, options, &parent);
  SKChannel channel;
  int status = 1;
  // The sound starts paused, so that volume, pan and frequency are in place before it is unpaused.
  if (sound && Check(system->playSound(SK_CHANNEL_FREE, sound, true, &channel), "play")) {
    Describe(system, sound);
    channel.setVolume(options.volume);
    channel.setPan(options.pan);
    if (options.frequency > 0.0f) channel.setFrequency(options.frequency);
    channel.setPaused(false);
    int rate = 48000;
    // 48000 is used only if getSoftwareFormat leaves the rate unchanged.
    system->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The limit is counted in mixer frames. For example, --seconds 2.5 at 48000 Hz gives 120000
    // frames. Without --seconds, only the end of the channel stops the loop.
    const uint64_t limit = options.seconds >= 0.0 ? static_cast<uint64_t>(options.seconds * rate) : UINT64_MAX;
    const uint64_t start = system->getDSPClock64();
    bool playing = true;
    while (playing && system->getDSPClock64() - start < limit) {
      system->update();
      // Real-time outputs sleep between updates, while nrt-wav loops without pausing.
      if (output != SK_OUTPUT_WAVWRITER_NRT) SKSleep(5);
      // Playback counts as ended when isPlaying fails as well as when it reports false.
      playing = channel.isPlaying(&playing) == SK_OK && playing;
    }
    // The status is 0 once playback has started, however the loop ends.
    status = 0;
  }
  if (parent) parent->release();
  system->release();
  return status;
}
