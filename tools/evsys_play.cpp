// evsys-play: drives the event system from a small command file and writes
// what it mixes to a WAV file (32-bit float stereo at 48 kHz). Time is the
// mixer's: every update mixes one block, so the file is the same however fast
// the machine is.
//
// Usage: evsys-play COMMANDS OUT.wav
//
// Commands, one a line ("#" starts a comment):
//   media FOLDER        folder in front of project and bank names
//   language NAME       the language banks are chosen for
//   load FILE           loads a project file
//   play PATH           takes an instance of the event project/group/event and starts it
//   volume V            the instance volume of the event played last
//   pitch SEMITONES     its pitch
//   stop [now]          stops it, with its fade-out unless "now"
//   wait SECONDS        lets that much mixer time pass
//   state               prints the event's path and "playing" or "stopped"

#include "Event.h"
#include "EventCategory.h"
#include "EventHandle.h"
#include "EventProject.h"
#include "EventSystem.h"
#include "SKSystem.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

SKSystem* gKit = nullptr;

// Event timing follows the mixed frames.
unsigned int MixerMilliseconds() {
  return static_cast<unsigned int>(gKit->getDSPClock64() * 1000 / 48000);
}

struct Player {
  EventSystem* system = nullptr;
  uint32_t handle = 0;
  std::string path;

  Event* Current() {
    Event* event = nullptr;
    return handle && EventHandle::Resolve(handle, &event) == SK_OK ? event : nullptr;
  }

  SKResult Run(const std::string& command, std::istringstream& args) {
    std::string text;
    if (command == "media" && args >> text) return system->SetMediaPath(text.c_str());
    if (command == "language" && args >> text) return system->SetLanguage(text.c_str());
    if (command == "load" && args >> text) return system->EventSystemLoad(text.c_str(), nullptr, nullptr);
    if (command == "play" && args >> path) {
      SKResult result = system->FindEventByPath(path.c_str(), 0, &handle);
      return result == SK_OK ? Current()->Start() : result;
    }
    if (command == "wait") {
      double seconds = 0.0;
      args >> seconds;
      for (double mixed = 0.0; mixed < seconds; mixed += 1024.0 / 48000.0) {
        SKResult result = system->EventSystemUpdate();
        if (result != SK_OK) return result;
      }
      return SK_OK;
    }
    Event* event = Current();
    if (command == "state") {
      std::printf("%s %s\n", path.c_str(), event && event->IsPlaying() ? "playing" : "stopped");
      return SK_OK;
    }
    if (!event) return SK_ERR_INVALID_HANDLE;
    float value = 0.0f;
    if (command == "volume" && args >> value) return event->SetVolume(value);
    if (command == "pitch" && args >> value) return event->SetPitch(value, EventCategory::UNITS_SEMITONES);
    if (command == "stop") return event->Stop(args >> text && text == "now");
    return SK_ERR_INVALID_PARAM;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: evsys-play COMMANDS OUT.wav\n");
    return 2;
  }
  std::ifstream commands(argv[1]);
  if (!commands) {
    std::fprintf(stderr, "evsys-play: cannot read %s\n", argv[1]);
    return 2;
  }
  EventSystemHandle handle = nullptr;
  if (EventSystemCreate(&handle) != SK_OK) return 1;
  Player player;
  player.system = EventSystem::FromHandle(handle);
  gKit = player.system->LowLevelSystem();
  gKit->setOutput(SK_OUTPUT_WAVWRITER_NRT);
  gKit->setSoftwareFormat(48000, SK_FORMAT_PCMFLOAT, 2, 8, 1);
  SKResult result = player.system->EventSystemInit(64, 0, argv[2], 0);
  if (result != SK_OK) {
    std::fprintf(stderr, "evsys-play: the event system did not start (%s)\n", SKResultString(result));
    EventSystem_Release(handle);
    return 1;
  }
  player.system->SetClock(MixerMilliseconds);

  int status = 0;
  std::string line;
  for (int number = 1; std::getline(commands, line); ++number) {
    line = line.substr(0, line.find('#'));
    std::istringstream args(line);
    std::string command;
    if (!(args >> command)) continue;
    result = player.Run(command, args);
    if (result != SK_OK) {
      std::fprintf(stderr, "evsys-play: line %d: %s: %s (%d)\n", number, command.c_str(), SKResultString(result),
                   result);
      status = 1;
      break;
    }
  }
  EventSystem_Release(handle);
  return status;
}
