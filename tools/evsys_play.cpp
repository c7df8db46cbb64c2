// evsys-play: drives the event system from a small command file and writes
// what it mixes to a WAV file (32-bit float stereo at 48 kHz). Time is the
// mixer's: every update mixes one block, so the file is the same however fast
// the machine is.
//
// Usage: evsys-play [--block FRAMES] COMMANDS OUT.wav
// (FRAMES: the mixer's block, 1024 unless given; one update per block)
//
// Commands, one a line ("#" starts a comment):
//   media FOLDER        folder in front of project and bank names
//   language NAME       the language banks are chosen for
//   load FILE           loads a project file
//   play PATH           takes an instance of the event project/group/event and starts it
//   volume V            the instance volume of the event played last
//   pitch SEMITONES     its pitch
//   param NAME VALUE    sets a parameter of the event played last
//   property N VALUE    sets its property number N (a float, or an integer
//                       for the integer properties)
//   position X Y Z      its 3D position (the listener stands at 0 0 0, facing +z)
//   orientation X Y Z   the direction its cone faces
//   info                prints "info CHANNELS AUDIBILITY": its channels and
//                       the sum of what the listener hears of them
//   stop [now]          stops it, with its fade-out unless "now"
//   wait SECONDS        lets that much mixer time pass
//   state               prints the event's path and "playing" or "stopped"
//   cue ID              prepares and begins the music cue ID
//   endcue ID           ends it
//   cueonce ID          prompts the cue once (its theme plays as a stinger)
//   mparam ID VALUE     sets a music parameter
//   mpause 0|1          pauses or resumes the music
//   mreport             from now on prints the music's reports, with the
//                       mixer clock of the update that saw them:
//                       "beat BAR BEAT CLOCK", "segment start|stop ID CLOCK"

#include "Event.h"
#include "EventCategory.h"
#include "EventHandle.h"
#include "EventParameter.h"
#include "EventProject.h"
#include "EventSystem.h"
#include "MusicEngine.h"
#include "MusicSystem.h"
#include "SKSystem.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

SKSystem* gKit = nullptr;
unsigned int gBlock = 1024;

// Properties whose value is an integer.
bool IsIntegerProperty(int index) {
  const int integers[] = {11, 12, 13, 14, 15, 16, 19, 35, 36, 37, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51};
  for (int i : integers) {
    if (i == index) return true;
  }
  return false;
}

// Event timing follows the mixed frames, from 1: events take a time of 0
// for one never set.
unsigned int MixerMilliseconds() {
  return static_cast<unsigned int>(gKit->getDSPClock64() * 1000 / 48000) + 1;
}

SKResult ReportMusic(int type, void* parameter1, void* parameter2, void*) {
  unsigned long long clock = gKit->getDSPClock64();
  auto number = [](void* value) { return static_cast<long long>(reinterpret_cast<intptr_t>(value)); };
  if (type == MusicEngine::CALLBACK_BEAT) std::printf("beat %lld %lld %llu\n", number(parameter1), number(parameter2), clock);
  if (type == 0 || type == 1)
    std::printf("segment %s %lld %llu\n", type == 0 ? "start" : "stop", number(parameter1), clock);
  return SK_OK;
}

struct Player {
  EventSystem* system = nullptr;
  uint32_t handle = 0;
  std::string path;
  std::map<uint32_t, MusicPrompt*> prompts;

  ~Player() {
    for (auto& prompt : prompts) prompt.second->Release();
  }

  SKResult RunMusic(const std::string& command, std::istringstream& args) {
    MusicSystem* music = system->Music();
    uint32_t id = 0;
    float value = 0.0f;
    if (command == "mreport") return music->SetCallback(ReportMusic, nullptr);
    if (!(args >> id)) return SK_ERR_INVALID_PARAM;
    if (command == "cue") {
      MusicPrompt*& prompt = prompts[id];
      SKResult result = prompt ? SK_OK : music->PrepareCue(id, &prompt);
      return result == SK_OK ? prompt->Begin() : result;
    }
    if (command == "endcue") return prompts.count(id) ? prompts[id]->End() : SK_ERR_INVALID_PARAM;
    if (command == "cueonce") return music->PromptCue(id);
    if (command == "mpause") return music->SetPaused(id != 0);
    if (command == "mparam" && args >> value) return music->SetParameterValue(id, value);
    return SK_ERR_INVALID_PARAM;
  }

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
      for (double mixed = 0.0; mixed < seconds; mixed += gBlock / 48000.0) {
        SKResult result = system->EventSystemUpdate();
        if (result != SK_OK) return result;
      }
      return SK_OK;
    }
    if (command == "mreport" || command == "cue" || command == "endcue" || command == "cueonce" ||
        command == "mpause" || command == "mparam")
      return RunMusic(command, args);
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
    if (command == "param" && args >> text >> value) {
      EventParameter* parameter = nullptr;
      SKResult result = event->GetParameter(text.c_str(), &parameter);
      return result == SK_OK ? parameter->SetValue(value) : result;
    }
    SKVector vector;
    if (command == "position" && args >> vector.x >> vector.y >> vector.z)
      return event->Set3DAttributes(&vector, nullptr, nullptr);
    if (command == "orientation" && args >> vector.x >> vector.y >> vector.z)
      return event->Set3DAttributes(nullptr, nullptr, &vector);
    if (command == "info") {
      Event::Info info;
      SKResult result = event->GetInfo(nullptr, nullptr, &info);
      if (result == SK_OK) std::printf("info %d %g\n", info.channels, info.audibility);
      return result;
    }
    int index = 0;
    if (command == "property" && args >> index >> value) {
      int32_t integer = static_cast<int32_t>(value);
      return IsIntegerProperty(index) ? event->SetPropertyByIndex(index, &integer, true)
                                      : event->SetPropertyByIndex(index, &value, true);
    }
    return SK_ERR_INVALID_PARAM;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--block") {
    gBlock = static_cast<unsigned int>(std::atoi(argv[2]));
    argv += 2;
    argc -= 2;
  }
  if (argc != 3 || gBlock < 64) {
    std::fprintf(stderr, "usage: evsys-play [--block FRAMES] COMMANDS OUT.wav\n");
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
  gKit->setDSPBufferSize(gBlock, 4);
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
