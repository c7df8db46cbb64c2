#ifndef COMPOSITIONREADER_H
#define COMPOSITIONREADER_H

// Reads the music chunks of a project body into the composition registry.
// Every chunk is a {size, tag} header (tags byte-swapped in files before
// 0x300000) whose size counts the header; every read stays inside the chunk
// it belongs to, and every count and name length is checked against it.

#include "SKTypes.h"

#include <cstdint>

class EventProject;
class EventSystem;
class MusicSettings;
class ProjectFileReader;

struct MusicChunk {
  uint32_t start = 0;
  uint32_t size = 0;
  char tag[4] = {};
  uint32_t End() const { return start + size; }
  bool Is(const char* text) const;
  bool Empty() const { return size == 8; }
};

// A chunk header; its size must fit inside the reader's limit (else SK_ERR_FILE_BAD).
SKResult ReadMusicChunkHeader(ProjectFileReader& reader, uint32_t version, MusicChunk* chunk);
// A chunk header that must carry `tag` (else SK_ERR_INTERNAL).
SKResult ExpectMusicChunk(ProjectFileReader& reader, uint32_t version, const char* tag, MusicChunk* chunk);

// The music chunk loop of a project body, from the reader's position; builds
// the music system when this project brings the first music.
SKResult ReadCompositionData(EventSystem* system, EventProject* project, ProjectFileReader& reader, uint32_t version);

#endif
