#ifndef EVENTPROJECTLOADER_H
#define EVENTPROJECTLOADER_H

// Reading a project file into a new project. Two containers hold the same
// project body: the legacy layout that starts with "FEV1", and a RIFF form of
// type "FEV " whose chunks carry an object-count table ("OBCT", first), the
// body ("LGCY"), a string table ("STRR"), a language table ("LANG") and
// envelope points ("EPRP").

#include "EventTypes.h"

class EventProject;
class EventSystem;
class ProjectFileReader;
class SKFile;

struct ChunkHeader {
  char tag[4];
  uint32_t size;
  uint32_t body;  // file position of the body
};

// One kind of chunk: what it accepts inside itself, how its body is read, and
// what happens once it is read.
class ChunkHandler {
 public:
  virtual ~ChunkHandler() = default;
  // The handler of a chunk met inside this one; leaf chunks refuse with
  // SK_ERR_INTERNAL, so a leaf's body must be read to its end.
  virtual SKResult HandlerFor(const ChunkHeader& header, ChunkHandler** handler);
  virtual SKResult ReadBody(ProjectFileReader& reader, const ChunkHeader& header);
  virtual SKResult End();
};

SKResult ReadChunkHeader(ProjectFileReader& reader, ChunkHeader* header);
// Reads one chunk with the handler `parent` picks for it, its sub-chunks, and
// moves to the next even file position after it.
SKResult WalkChunks(ProjectFileReader& reader, ChunkHandler& parent);

// Reads a project (file or memory image, by the load info) and links it into
// the system; on failure nothing of the project stays but the categories it
// added.
SKResult LoadEventProject(EventSystem* system, const char* nameOrData, const EventLoadInfo* info,
                          EventProject** project);

#endif
