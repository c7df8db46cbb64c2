// evproj-dump: loads event project files and prints each one's tree: its name,
// sound banks with their per-language files, languages, groups with their
// events (system and project indices), the category tree and the reverb presets.
//
// Usage: evproj-dump [--media FOLDER] [--language NAME] FILE...

#include "Event.h"
#include "EventCategory.h"
#include "EventGroup.h"
#include "EventProject.h"
#include "EventReverb.h"
#include "EventSystem.h"
#include "SKSystem.h"
#include "SoundBank.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Prints one category line indented by 4 + 2 × depth spaces, then recurses into the child list
// with depth + 1, so a category at depth 2 starts after 8 spaces. Pitch is read in raw units, not
// semitones.
void PrintCategory(EventCategory* category, int depth) {
  const char* name = nullptr;
  float volume = 0.0f, pitch = 0.0f;
  // The name can stay null after GetInfo, so it is printed as an empty string.
  category->GetInfo(nullptr, &name);
  category->GetVolume(&volume);
  category->GetPitch(&pitch, EventCategory::UNITS_RAW);
  std::printf("%*s%s volume %g pitch %g", 4 + 2 * depth, "", name ? name : "", volume, pitch);
  // The playing limit and its behaviour are printed only when MaxPlaying returns nonzero.
  if (category->MaxPlaying())
    std::printf(" max-playing %u behaviour %u", category->MaxPlaying(), category->Behaviour());
  std::printf("\n");
  ForEachLinked<EventCategory>(category->Children(),
                               [depth](EventCategory* child) { PrintCategory(child, depth + 1); });
}

// The count comes from the list's mCount and is printed before the walk, so it can be checked
// against the lines that follow.
void PrintBanks(EventProject* project) {
  std::printf("  banks %u\n", project->Banks().mCount);
  ForEachLinked<SoundBank>(project->Banks(), [](SoundBank* bank) {
    std::printf("    %s mode 0x%x max-streams %d\n", bank->Name(), bank->Mode(), bank->MaxStreams());
    // Each bank prints one line per language index; the hash is zero-padded to 16 hex digits and a
    // null path prints as an empty string.
    for (int i = 0; i < bank->LanguageCount(); ++i) {
      std::printf("      language %d hash 0x%016" PRIx64 " file %s\n", i, bank->Hash(i),
                  bank->Path(i) ? bank->Path(i) : "");
    }
  });
}

void PrintLanguages(EventProject* project) {
  std::printf("  languages %d", project->LanguageCount());
  // The default and current indices are printed only when the project has at least one language.
  if (project->LanguageCount()) std::printf(" default %d current %d", project->DefaultLanguage(), project->LanguageIndex());
  std::printf("\n");
  for (int i = 0; i < project->LanguageCount(); ++i) std::printf("    %s\n", project->LanguageName(i));
}

// Events are indented two spaces deeper than their group (6 + 2 × depth against 4 + 2 × depth),
// and child groups follow at depth + 1. For example, a group at depth 1 starts after 6 spaces and
// its events after 8.
void PrintGroup(EventGroup* group, int depth) {
  const char* name = nullptr;
  group->GetInfo(nullptr, &name);
  std::printf("%*s%s\n", 4 + 2 * depth, "", name ? name : "(no name)");
  ForEachLinked<Event>(group->Events(), [depth](Event* event) {
    std::printf("%*s%s system-index %u project-index %d instances %d\n", 6 + 2 * depth, "",
                event->Name() ? event->Name() : "(no name)", event->SystemIndex(), event->ProjectIndex(),
                event->InstanceCount());
  });
  ForEachLinked<EventGroup>(group->Children(), [depth](EventGroup* child) { PrintGroup(child, depth + 1); });
}

// The preset list is read from the system, not from the project, so presets whose Project() is a
// different project are skipped.
void PrintReverbs(EventSystem* system, EventProject* project) {
  std::printf("  reverb presets\n");
  ForEachLinked<ReverbPreset>(system->ReverbPresets(), [project](ReverbPreset* preset) {
    if (preset->Project() != project) return;
    const SKReverbProperties& p = preset->Properties();
    std::printf("    %s instance %d environment %d room %d room-hf %d room-lf %d decay %g reflections %d reverb %d"
                " hf-reference %g lf-reference %g flags 0x%x\n",
                preset->Name(), p.Instance, p.Environment, p.Room, p.RoomHF, p.RoomLF, p.DecayTime, p.Reflections,
                p.Reverb, p.HFReference, p.LFReference, p.Flags);
  });
}

// Exit code 2 marks a bad command line, while 1 marks a failure of the event system or of a file.
int Usage() {
  std::fprintf(stderr, "usage: evproj-dump [--media FOLDER] [--language NAME] FILE...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* media = nullptr;
  const char* language = nullptr;
  std::vector<const char*> files;
  // --media and --language take the next argument only if one exists. Given as the last argument,
  // they fall through to the dash branch and print the usage.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--media") && i + 1 < argc)
      media = argv[++i];
    else if (!std::strcmp(argv[i], "--language") && i + 1 < argc)
      language = argv[++i];
    else if (argv[i][0] == '-')
      return Usage();
    else
      files.push_back(argv[i]);
  }
  if (files.empty()) return Usage();

  EventSystemHandle handle = nullptr;
  if (EventSystemCreate(&handle) != SK_OK) return 1;
  EventSystem* system = EventSystem::FromHandle(handle);
  // The output is chosen on the low-level system before EventSystemInit is called.
  system->LowLevelSystem()->setOutput(SK_OUTPUT_NRT);
  SKResult result = system->EventSystemInit(16, 0, nullptr, 0);
  // Each step runs only if every step before it succeeded, so the message names the first failure.
  if (result == SK_OK && media) result = system->SetMediaPath(media);
  if (result == SK_OK && language) result = system->SetLanguage(language);
  if (result != SK_OK) {
    std::fprintf(stderr, "evproj-dump: the event system did not start (%s)\n", SKResultString(result));
    EventSystem_Release(handle);
    return 1;
  }

  int status = 0;
  // A file that fails to load sets the exit status to 1, but the loop goes on with the next file.
  for (const char* file : files) {
    EventProject* project = nullptr;
    result = system->EventSystemLoad(file, nullptr, &project);
    if (result != SK_OK) {
      std::fprintf(stderr, "evproj-dump: %s: %s (%d)\n", file, SKResultString(result), result);
      status = 1;
      continue;
    }
    std::printf("project %s id %d\n", project->Name(), project->Id());
    PrintBanks(project);
    PrintLanguages(project);
    std::printf("  groups\n");
    ForEachLinked<EventGroup>(project->Groups(), [](EventGroup* group) { PrintGroup(group, 0); });
    std::printf("  categories\n");
    // The category tree comes from the system's master category, not from the project being
    // printed.
    PrintCategory(system->MasterCategory(), 0);
    PrintReverbs(system, project);
  }
  // The system is released once, after every file has been handled.
  EventSystem_Release(handle);
  return status;
}
