/*
 * Parses the music part of a project file into the repositories of the CompositionRegistry. The
 * data is a tree of chunks, each a 32-bit size that counts its own 8-byte header followed by a
 * four-byte tag; each reader here pushes a limit at its chunk's end, reads the fields, pops the
 * limit and seeks to the end, so no read crosses its chunk and unread bytes are skipped.
 * ReadCompositionData drives ReadChunk over the chunks inside "comp", sending each repository
 * chunk to its own reader, and afterwards hands any "sett" settings to the music system when it
 * builds. Counts from the file are checked against the bytes left before anything is allocated for
 * them.
 */
#include "CompositionReader.h"

#include "Composition.h"
#include "EventCategory.h"
#include "EventProject.h"
#include "EventSystem.h"
#include "MusicSystem.h"
#include "ProjectFileReader.h"
#include "SKMemory.h"

#include <cstring>
#include <utility>

namespace {

constexpr uint32_t kMaxSampleName = 1024;

SKResult ReadU8(ProjectFileReader& reader, uint8_t* value) {
  return reader.ReadBytes(value, 1);
}

// Reads one record chunk of a fixed tag with `read`, inside the chunk, and
// leaves the reader at the chunk's end.
template <typename Read>
SKResult ReadRecord(ProjectFileReader& reader, uint32_t version, const char* tag, Read read) {
  MusicChunk chunk;
  SKResult result = ExpectMusicChunk(reader, version, tag, &chunk);
  if (result != SK_OK) return result;
  // PushLimit returns the previous limit, which PopLimit restores, so nested records each bound
  // reads to their own chunk.
  uint32_t outer = reader.PushLimit(chunk.End());
  result = read(chunk);
  reader.PopLimit(outer);
  // On success the reader moves to the chunk end even if read left bytes unconsumed; on failure it
  // stays where the read stopped.
  return result == SK_OK ? reader.Seek(chunk.End()) : result;
}

// A header chunk holding a u16 count, then an id hash and array for it;
// each record takes at least minRecord bytes of what is left.
template <typename Repository>
SKResult ReadHeader(ProjectFileReader& reader, uint32_t version, const char* tag, uint32_t minRecord,
                    Repository* repository, uint16_t* count) {
  SKResult result =
    ReadRecord(reader, version, tag, [&](const MusicChunk&) -> SKResult { return reader.ReadU16(count); });
  // minRecord is the smallest encoding of one record, e.g. 14 for a scene: an 8-byte chunk header,
  // a 32-bit id and a 16-bit pair count. A count larger than the remaining bytes could hold is
  // refused before Allocate sizes anything by it.
  if (result == SK_OK) result = reader.CheckCount(*count, minRecord);
  if (result == SK_OK) result = repository->Allocate(*count);
  return result;
}

SKResult ReadIds(ProjectFileReader& reader, uint16_t count, uint32_t** ids) {
  SKResult result = reader.CheckCount(count, 4);
  if (result != SK_OK) return result;
  *ids = static_cast<uint32_t*>(SKAlloc(sizeof(uint32_t) * (count ? count : 1)));
  if (!*ids) return SK_ERR_MEMORY;
  for (uint16_t i = 0; i < count && result == SK_OK; ++i) result = reader.ReadU32(&(*ids)[i]);
  return result;
}

// An "entl" body: ids, then a block of as many NUL-terminated names.
SKResult ReadEntityList(ProjectFileReader& reader, MusicEntityList* list) {
  uint16_t count, namesSize;
  SKResult result = reader.ReadU16(&count);
  if (result == SK_OK) result = reader.ReadU16(&namesSize);
  // Each id takes 4 bytes; the sum is computed in 64 bits before it is compared with what is left.
  if (result == SK_OK && 4ull * count + namesSize > reader.Remaining()) result = SK_ERR_FILE_BAD;
  if (result != SK_OK) return result;
  list->entries = static_cast<MusicEntity*>(SKCalloc(sizeof(MusicEntity) * (count ? count : 1)));
  list->names = static_cast<char*>(SKAlloc(namesSize + 1u));
  if (!list->entries || !list->names) return SK_ERR_MEMORY;
  list->count = count;
  for (uint16_t i = 0; i < count && result == SK_OK; ++i) result = reader.ReadU32(&list->entries[i].id);
  if (result == SK_OK) result = reader.ReadBytes(list->names, namesSize);
  if (result != SK_OK) return result;
  // The extra byte terminates the block, though each name must already end within its namesSize
  // bytes.
  list->names[namesSize] = '\0';
  uint32_t offset = 0;
  for (uint16_t i = 0; i < count; ++i) {
    // Names are cut in order at each NUL: with count 2 and the 6 bytes "ab\0cd\0", entry 0 starts
    // at 0 and entry 1 at 3; a third name would start at 6 = namesSize and fail.
    const void* nul = offset < namesSize ? std::memchr(list->names + offset, '\0', namesSize - offset) : nullptr;
    if (!nul) return SK_ERR_FILE_BAD;
    list->entries[i].name = list->names + offset;
    offset = static_cast<uint32_t>(static_cast<const char*>(nul) - list->names) + 1;
  }
  return SK_OK;
}

// Sub-chunks up to `end`: "entl" goes to `take`, others are skipped.
template <typename Take>
SKResult ReadNameLists(ProjectFileReader& reader, uint32_t version, uint32_t end, Take take) {
  SKResult result = SK_OK;
  // Sub-chunks are read until the reader reaches the parent's end; each is left by seeking past
  // it, whether used or not.
  while (result == SK_OK && reader.Tell() < end) {
    MusicChunk chunk;
    if ((result = ReadMusicChunkHeader(reader, version, &chunk)) != SK_OK) return result;
    if (chunk.Is("entl")) {
      MusicEntityList list;
      uint32_t outer = reader.PushLimit(chunk.End());
      result = ReadEntityList(reader, &list);
      reader.PopLimit(outer);
      if (result == SK_OK) result = take(list);
      // take moves the list into a repository, leaving this one empty; on failure Free releases
      // whatever ReadEntityList allocated.
      list.Free();
    }
    if (result == SK_OK) result = reader.Seek(chunk.End());
  }
  return result;
}

SKResult ReadCues(EventSystem* system, ProjectFileReader& reader, uint32_t version, const MusicChunk& cues) {
  CueRepository* repository = CompositionRegistry::Instance()->Cues();
  if (!repository) return SK_ERR_MEMORY;
  // Ids are read even without names, since Exists depends on them; only the name block is dropped.
  bool keepNames = !(system->InitFlags() & ES_INIT_NO_NAMES);
  return ReadNameLists(reader, version, cues.End(),
                       [&](MusicEntityList& list) { return repository->SetList(list, keepNames); });
}

SKResult ReadParameters(EventSystem* system, ProjectFileReader& reader, uint32_t version, const MusicChunk& prms) {
  ParameterRepository* repository = CompositionRegistry::Instance()->Parameters();
  if (!repository) return SK_ERR_MEMORY;
  uint16_t count;
  SKResult result = ReadHeader(reader, version, "prmh", 12, repository, &count);
  for (uint16_t i = 0; i < count && result == SK_OK; ++i) {
    MusicParameter* parameter = repository->At(i);
    result = ReadRecord(reader, version, "prmd",
                        [&](const MusicChunk&) -> SKResult { return reader.ReadU32(&parameter->id); });
    if (result == SK_OK) result = repository->Add(parameter);
  }
  // Without names the parameter name lists are not read; the seek to the chunk end in ReadChunk
  // passes over them.
  if (result != SK_OK || (system->InitFlags() & ES_INIT_NO_NAMES)) return result;
  return ReadNameLists(reader, version, prms.End(), [&](MusicEntityList& list) {
    repository->SetList(list);
    return SK_OK;
  });
}

SKResult ReadScenes(ProjectFileReader& reader, uint32_t version) {
  SceneRepository* repository = CompositionRegistry::Instance()->Scenes();
  if (!repository) return SK_ERR_MEMORY;
  uint16_t count;
  SKResult result = ReadHeader(reader, version, "scnh", 14, repository, &count);
  for (uint16_t i = 0; i < count && result == SK_OK; ++i) {
    MusicScene* scene = repository->At(i);
    result = ReadRecord(reader, version, "scnd", [&](const MusicChunk&) -> SKResult {
      SKResult r = reader.ReadU32(&scene->id);
      if (r == SK_OK) r = reader.ReadU16(&scene->pairCount);
      // Each pair takes two 32-bit ids, 8 bytes.
      if (r == SK_OK) r = reader.CheckCount(scene->pairCount, 8);
      if (r != SK_OK) return r;
      // One spare pair is allocated so a count of 0 never asks for zero bytes.
      scene->pairs = static_cast<uint32_t*>(SKAlloc(sizeof(uint32_t) * 2 * (scene->pairCount + 1u)));
      if (!scene->pairs) return SK_ERR_MEMORY;
      for (uint32_t k = 0; k < 2u * scene->pairCount && r == SK_OK; ++k) r = reader.ReadU32(&scene->pairs[k]);
      return r;
    });
    if (result == SK_OK) result = repository->Add(scene);
  }
  return result;
}

SKResult ReadConditionChunk(ProjectFileReader& reader, uint32_t version, ConditionHolder& holder) {
  MusicChunk cond;
  SKResult result = ExpectMusicChunk(reader, version, "cond", &cond);
  if (result != SK_OK) return result;
  uint32_t outer = reader.PushLimit(cond.End());
  result = ReadMusicCondition(holder, reader, cond.size, version);
  reader.PopLimit(outer);
  // ReadMusicCondition gets the chunk's size as read, header included, and the pushed limit keeps
  // it from reading beyond the chunk.
  return result == SK_OK ? reader.Seek(cond.End()) : result;
}

SKResult ReadThemeFields(ProjectFileReader& reader, uint32_t version, MusicTheme* theme) {
  SKResult result = reader.ReadU32(&theme->id);
  if (result == SK_OK) result = ReadU8(reader, &theme->startMode);
  if (result == SK_OK) result = ReadU8(reader, &theme->transitionType);
  if (result == SK_OK) result = ReadU8(reader, &theme->sync);
  if (result == SK_OK) result = reader.ReadU32(&theme->delayMs);
  // Files before 0x350000 carry no crossfade time, which keeps its default of 2000 ms.
  if (result == SK_OK && version >= 0x350000) result = reader.ReadU32(&theme->crossfadeMs);
  if (result == SK_OK) result = reader.ReadU16(&theme->memberCount);
  if (result == SK_OK) result = ReadIds(reader, theme->memberCount, &theme->members);
  if (result == SK_OK) result = reader.ReadU16(&theme->entryCount);
  if (result == SK_OK) result = ReadIds(reader, theme->entryCount, &theme->entries);
  if (result != SK_OK) return result;
  // The block is zeroed, then each holder is constructed in place; FreeMusicEntity destroys them
  // one by one.
  theme->entryConditions = static_cast<ConditionHolder*>(SKCalloc(sizeof(ConditionHolder) * (theme->entryCount + 1u)));
  if (!theme->entryConditions) return SK_ERR_MEMORY;
  for (uint16_t i = 0; i < theme->entryCount; ++i) new (&theme->entryConditions[i]) ConditionHolder();
  return SK_OK;
}

SKResult ReadThemes(ProjectFileReader& reader, uint32_t version) {
  ThemeRepository* repository = CompositionRegistry::Instance()->Themes();
  if (!repository) return SK_ERR_MEMORY;
  uint16_t count;
  SKResult result = ReadHeader(reader, version, "thmh", 8, repository, &count);
  for (uint16_t i = 0; i < count && result == SK_OK; ++i) {
    MusicTheme* theme = repository->At(i);
    result = ReadRecord(reader, version, "thm ", [&](const MusicChunk&) -> SKResult {
      // A "thm " chunk holds a "thmd" field record followed by one "cond" chunk per entry, in the
      // order of the entry ids.
      SKResult r = ReadRecord(reader, version, "thmd",
                              [&](const MusicChunk&) -> SKResult { return ReadThemeFields(reader, version, theme); });
      // Each condition chunk is at least its 8-byte header.
      if (r == SK_OK) r = reader.CheckCount(theme->entryCount, 8);
      for (uint16_t e = 0; e < theme->entryCount && r == SK_OK; ++e)
        r = ReadConditionChunk(reader, version, theme->entryConditions[e]);
      return r;
    });
    if (result == SK_OK) result = repository->Add(theme);
  }
  return result;
}

SKResult ReadTimelines(ProjectFileReader& reader, uint32_t version) {
  TimelineRepository* repository = CompositionRegistry::Instance()->Timelines();
  if (!repository) return SK_ERR_MEMORY;
  uint16_t count;
  SKResult result = ReadHeader(reader, version, "tlnh", 12, repository, &count);
  for (uint16_t i = 0; i < count && result == SK_OK; ++i) {
    MusicTimeline* timeline = repository->At(i);
    result =
      ReadRecord(reader, version, "tlnd", [&](const MusicChunk&) -> SKResult { return reader.ReadU32(&timeline->id); });
    if (result == SK_OK) result = repository->Add(timeline);
  }
  return result;
}

// A bank name of at most 1024 bytes and a subsound index; an empty name is no bank.
SKResult ReadSampleRef(EventProject* project, ProjectFileReader& reader, SampleRef* sample) {
  uint32_t length;
  SKResult result = reader.ReadU32(&length);
  if (result != SK_OK) return result;
  // A name longer than the stack buffer is refused before any byte of it is read.
  if (length > kMaxSampleName) return SK_ERR_MEMORY;
  char name[kMaxSampleName + 1];
  if ((result = reader.ReadBytes(name, length)) != SK_OK) return result;
  name[length] = '\0';
  uint32_t subsound;
  if ((result = reader.ReadU32(&subsound)) != SK_OK) return result;
  sample->subsound = static_cast<int32_t>(subsound);
  // An empty name leaves bank null; such samples are skipped when the bank table is built.
  if (length == 0) return SK_OK;
  if (!project) return SK_ERR_INTERNAL;
  return project->BankByName(name, &sample->bank);
}

SKResult AllocateSamples(SampleContainer& samples, uint32_t count) {
  samples.samples = static_cast<SampleRef*>(SKCalloc(sizeof(SampleRef) * (count ? count : 1)));
  if (!samples.samples) return SK_ERR_MEMORY;
  samples.count = count;
  return SK_OK;
}

SKResult ReadSampleList(EventProject* project, ProjectFileReader& reader, uint32_t version, MusicSegment* segment) {
  SampleContainer& samples = segment->samples;
  uint8_t mode = 0;
  uint32_t count = 0;
  SKResult result = ReadRecord(reader, version, "smph", [&](const MusicChunk&) -> SKResult {
    SKResult r = ReadU8(reader, &mode);
    return r == SK_OK ? reader.ReadU32(&count) : r;
  });
  // Modes run from SEQUENTIAL (0) to SHARED_SHUFFLE (6).
  if (result == SK_OK && mode > SampleSelector::SHARED_SHUFFLE) result = SK_ERR_FILE_BAD;
  // Each "smp " record takes at least 16 bytes: an 8-byte header, the name length and the subsound
  // index.
  if (result == SK_OK) result = reader.CheckCount(count, 16);
  if (result == SK_OK) result = AllocateSamples(samples, count);
  if (result != SK_OK) return result;
  samples.mode = mode;
  if (mode >= SampleSelector::SHARED_SEQUENTIAL) {
    // A shared selector starts before index 0, so the first Select steps it to its first sample.
    samples.shared = SampleSelector::Create(mode, static_cast<int>(count), true);
    if (!samples.shared) return SK_ERR_MEMORY;
  }
  for (uint32_t i = 0; i < count && result == SK_OK; ++i) {
    result = ReadRecord(reader, version, "smp ", [&](const MusicChunk&) -> SKResult {
      return ReadSampleRef(project, reader, &samples.samples[i]);
    });
  }
  return result;
}

SKResult ReadSegmentFields(EventProject* project, ProjectFileReader& reader, uint32_t version, MusicSegment* segment) {
  SKResult result = reader.ReadU32(&segment->id);
  if (result == SK_OK) result = reader.ReadU32(&segment->themeId);
  if (result == SK_OK && version >= 0x350000) result = reader.ReadU32(&segment->timelineId);
  // Before 0x330000 a segment has exactly one sample, stored inline among its fields rather than
  // in an "smps" chunk.
  if (result == SK_OK && version < 0x330000) {
    segment->samples.mode = SampleSelector::SEQUENTIAL;
    result = AllocateSamples(segment->samples, 1);
    if (result == SK_OK) result = ReadSampleRef(project, reader, &segment->samples.samples[0]);
  }
  if (result == SK_OK) result = ReadU8(reader, &segment->beatsPerBar);
  if (result == SK_OK) result = ReadU8(reader, &segment->beatUnit);
  if (result == SK_OK) result = reader.ReadF32(&segment->tempo);
  if (result == SK_OK) result = reader.ReadF32(&segment->length);
  if (result == SK_OK) result = reader.ReadU32(&segment->syncBeats);
  // Only files from 0x330000 on follow the fields with a sample list.
  if (result != SK_OK || version < 0x330000) return result;
  return ReadRecord(reader, version, "smps",
                    [&](const MusicChunk&) -> SKResult { return ReadSampleList(project, reader, version, segment); });
}

// The "str " table of an "smpf" chunk: offsets (skipped), then a block of names.
SKResult ReadSampleStrings(ProjectFileReader& reader, uint32_t* count, char** block, const char*** strings) {
  uint32_t size;
  SKResult result = reader.ReadU32(count);
  // Each string takes at least a 4-byte offset and its terminating NUL, 5 bytes.
  if (result == SK_OK) result = reader.CheckCount(*count, 5);
  if (result == SK_OK) result = reader.Skip(4 * *count);
  if (result == SK_OK) result = reader.ReadU32(&size);
  if (result == SK_OK && size > reader.Remaining()) result = SK_ERR_FILE_BAD;
  // SK_ERR_INTERNAL from these reads is reported as a bad file.
  if (result != SK_OK) return result == SK_ERR_INTERNAL ? SK_ERR_FILE_BAD : result;
  *block = static_cast<char*>(SKAlloc(size + 1u));
  *strings = static_cast<const char**>(SKAlloc(sizeof(char*) * (*count + 1u)));
  if (!*block || !*strings) return SK_ERR_MEMORY;
  if ((result = reader.ReadBytes(*block, size)) != SK_OK) return result;
  (*block)[size] = '\0';
  uint32_t offset = 0;
  for (uint32_t i = 0; i < *count; ++i) {
    const void* nul = offset < size ? std::memchr(*block + offset, '\0', size - offset) : nullptr;
    if (!nul) return SK_ERR_FILE_BAD;
    (*strings)[i] = *block + offset;
    offset = static_cast<uint32_t>(static_cast<const char*>(nul) - *block) + 1;
  }
  return SK_OK;
}

SKResult ReadSampleMap(ProjectFileReader& reader, SegmentRepository* segments, uint32_t stringCount,
                       const char* const* strings) {
  uint32_t count;
  SKResult result = reader.ReadU32(&count);
  if (result == SK_OK) result = reader.CheckCount(count, 12);
  for (uint32_t i = 0; i < count && result == SK_OK; ++i) {
    uint32_t id, sample, string;
    if ((result = reader.ReadU32(&id)) != SK_OK || (result = reader.ReadU32(&sample)) != SK_OK ||
        (result = reader.ReadU32(&string)) != SK_OK)
      return result;
    // Segments are found through the repository hash, so this map relies on every "sgmd" record
    // having been added.
    MusicSegment* segment = segments->Find(id);
    // Each record names a segment by id, a sample index in it and a string index; any of them out
    // of range makes the file bad.
    if (!segment || sample >= segment->samples.count || string >= stringCount) return SK_ERR_FILE_BAD;
    SampleRef& ref = segment->samples.samples[sample];
    SKFree(ref.fileName);
    // Names are duplicated, since the string block is freed once the map has been read.
    if (!(ref.fileName = SKStrDup(strings[string]))) return SK_ERR_MEMORY;
  }
  return result;
}

SKResult ReadSampleFiles(ProjectFileReader& reader, uint32_t version, SegmentRepository* segments) {
  uint32_t count = 0;
  char* block = nullptr;
  const char** strings = nullptr;
  SKResult result = ReadRecord(reader, version, "str ", [&](const MusicChunk&) -> SKResult {
    return ReadSampleStrings(reader, &count, &block, &strings);
  });
  if (result == SK_OK) {
    result = ReadRecord(reader, version, "smpm",
                        [&](const MusicChunk&) -> SKResult { return ReadSampleMap(reader, segments, count, strings); });
  }
  // A chunk of the wrong tag, reported as SK_ERR_INTERNAL by ExpectMusicChunk, is treated as a bad
  // file here.
  if (result == SK_ERR_INTERNAL) result = SK_ERR_FILE_BAD;
  SKFree(strings);
  SKFree(block);
  return result;
}

SKResult ReadSegments(EventSystem* system, EventProject* project, ProjectFileReader& reader, uint32_t version,
                      const MusicChunk& sgms) {
  SegmentRepository* repository = CompositionRegistry::Instance()->Segments();
  if (!repository) return SK_ERR_MEMORY;
  uint16_t count;
  SKResult result = ReadHeader(reader, version, "sgmh", 8, repository, &count);
  for (uint16_t i = 0; i < count && result == SK_OK; ++i) {
    MusicSegment* segment = repository->At(i);
    result = ReadRecord(reader, version, "sgmd", [&](const MusicChunk&) -> SKResult {
      return ReadSegmentFields(project, reader, version, segment);
    });
    if (result == SK_OK) result = repository->Add(segment);
  }
  bool fileNames = system->InitFlags() & ES_INIT_GAME_SUPPLIES_WAVES;
  while (result == SK_OK && reader.Tell() < sgms.End()) {
    MusicChunk chunk;
    if ((result = ReadMusicChunkHeader(reader, version, &chunk)) != SK_OK) return result;
    // Sample file names are kept only when the game supplies the waves itself; every other
    // sub-chunk is skipped.
    if (fileNames && chunk.Is("smpf") && !chunk.Empty()) {
      uint32_t outer = reader.PushLimit(chunk.End());
      result = ReadSampleFiles(reader, version, repository);
      reader.PopLimit(outer);
    }
    if (result == SK_OK) result = reader.Seek(chunk.End());
  }
  return result;
}

SKResult ReadLinkFields(ProjectFileReader& reader, uint32_t version, MusicLink* link) {
  SKResult result = reader.ReadU32(&link->id);
  if (result == SK_OK) result = reader.ReadU32(&link->target);
  link->sync = MusicLink::SYNC_END;
  if (result == SK_OK && version >= 0x3B0000) {
    result = reader.ReadU32(&link->sync);
    // Masks to SYNC_BEAT, SYNC_BAR and SYNC_END, 1 | 2 | 4 = 7; files before 0x3B0000 always sync
    // at the end.
    link->sync &= 7;
  }
  return result;
}

SKResult ReadLinks(ProjectFileReader& reader, uint32_t version) {
  LinkRepository* repository = CompositionRegistry::Instance()->Links();
  if (!repository) return SK_ERR_MEMORY;
  uint16_t count;
  SKResult result = ReadHeader(reader, version, "lnkh", 8, repository, &count);
  for (uint16_t i = 0; i < count && result == SK_OK; ++i) {
    MusicLink* link = repository->At(i);
    // A "lnk " chunk holds an "lnkd" field record and then the link's "cond" chunk.
    result = ReadRecord(reader, version, "lnk ", [&](const MusicChunk&) -> SKResult {
      SKResult r = ReadRecord(reader, version, "lnkd",
                              [&](const MusicChunk&) -> SKResult { return ReadLinkFields(reader, version, link); });
      return r == SK_OK ? ReadConditionChunk(reader, version, link->condition) : r;
    });
    if (result == SK_OK) result = repository->Add(link);
  }
  uint16_t lists = 0;
  if (result == SK_OK)
    result = ReadRecord(reader, version, "lfsh", [&](const MusicChunk&) -> SKResult { return reader.ReadU16(&lists); });
  // Each "lfsd" record takes at least 14 bytes: header, segment id and link count.
  if (result == SK_OK) result = reader.CheckCount(lists, 14);
  if (result == SK_OK) result = repository->AllocateLists(lists);
  for (uint16_t i = 0; i < lists && result == SK_OK; ++i) {
    SegmentLinkList* list = repository->ListAt(i);
    result = ReadRecord(reader, version, "lfsd", [&](const MusicChunk&) -> SKResult {
      SKResult r = reader.ReadU32(&list->segment);
      if (r == SK_OK) r = reader.ReadU16(&list->count);
      return r == SK_OK ? ReadIds(reader, list->count, &list->links) : r;
    });
    // Lists are found by segment id through the list hash.
    if (result == SK_OK) result = repository->AddList(list);
  }
  return result;
}

SKResult ReadSettings(ProjectFileReader& reader, MusicSettings** settings) {
  float volume, reverb;
  SKResult result = reader.ReadF32(&volume);
  if (result == SK_OK) result = reader.ReadF32(&reverb);
  if (result != SK_OK) return result;
  MusicSettings* read = SKNew<MusicSettings>();
  if (!read) return SK_ERR_MEMORY;
  read->SetVolume(volume);
  read->SetReverbLevel(reverb);
  // A later "sett" chunk replaces settings read earlier, which are freed.
  SKDelete(*settings);
  *settings = read;
  return SK_OK;
}

bool IsRepositoryTag(const MusicChunk& chunk) {
  static const char* const kTags[] = {"cues", "prms", "scns", "thms", "tlns", "sgms", "lnks"};
  for (const char* tag : kTags) {
    if (chunk.Is(tag)) return true;
  }
  return false;
}

SKResult ReadRepository(EventSystem* system, EventProject* project, ProjectFileReader& reader, uint32_t version,
                        const MusicChunk& chunk) {
  if (chunk.Is("cues")) return ReadCues(system, reader, version, chunk);
  if (chunk.Is("prms")) return ReadParameters(system, reader, version, chunk);
  if (chunk.Is("scns")) return ReadScenes(reader, version);
  if (chunk.Is("thms")) return ReadThemes(reader, version);
  if (chunk.Is("tlns")) return ReadTimelines(reader, version);
  if (chunk.Is("sgms")) return ReadSegments(system, project, reader, version, chunk);
  // Reached only for "lnks", since callers check IsRepositoryTag first.
  return ReadLinks(reader, version);
}

// The registry, made by the project that brings the music (which then owns it).
SKResult EnsureRegistry(EventSystem* system, EventProject* project) {
  if (!CompositionRegistry::Instance()) {
    if (!CompositionRegistry::Create()) return SK_ERR_MEMORY;
    // The project that creates the registry becomes the music project; later projects reuse the
    // registry without changing that.
    system->SetMusicProject(project);
  }
  return SK_OK;
}

SKResult CreateRepositories(EventSystem* system, EventProject* project) {
  SKResult result = EnsureRegistry(system, project);
  if (result != SK_OK) return result;
  CompositionRegistry* registry = CompositionRegistry::Instance();
  // Every repository is made up front; the chain stops at the first that cannot be allocated.
  bool made = registry->Links() && registry->Cues() && registry->Parameters() && registry->Scenes() &&
              registry->Themes() && registry->Timelines() && registry->Segments();
  return made ? SK_OK : SK_ERR_MEMORY;
}

SKResult ReadChunk(EventSystem* system, EventProject* project, ProjectFileReader& reader, uint32_t version,
                   uint32_t* end, bool* hasMusic, MusicSettings** settings) {
  MusicChunk chunk;
  SKResult result = ReadMusicChunkHeader(reader, version, &chunk);
  if (result != SK_OK) return result;
  bool composition = chunk.Is("comp");
  // Once music is loaded, a later project may only bring empty chunks, a "comp" or settings.
  if (system->MusicLoaded() && !chunk.Empty() && !composition && !chunk.Is("sett")) return SK_ERR_UNSUPPORTED;
  if (composition) {
    *end = chunk.End();
    // A "comp" chunk is entered, not skipped: the reader stays at its body so the following calls
    // read its sub-chunks, and end marks where they stop.
    return chunk.Empty() || system->MusicLoaded() ? SK_OK : CreateRepositories(system, project);
  }
  uint32_t outer = reader.PushLimit(chunk.End());
  // Repository chunks are read only while no music is loaded; hasMusic then asks
  // ReadCompositionData to build the music.
  if (IsRepositoryTag(chunk) && !system->MusicLoaded()) {
    result = EnsureRegistry(system, project);
    if (result == SK_OK) result = ReadRepository(system, project, reader, version, chunk);
    *hasMusic = true;
  } else if (chunk.Is("sett")) {
    result = ReadSettings(reader, settings);
  }
  reader.PopLimit(outer);
  return result == SK_OK ? reader.Seek(chunk.End()) : result;
}

SKResult BuildMusic(EventSystem* system, MusicSettings** settings) {
  SKChannelGroup* parent = nullptr;
  if (system->MusicCategory()) system->MusicCategory()->GetChannelGroup(&parent);
  SKResult result = system->Music()->Build(parent, *settings);
  // On success the pointer is cleared, so the caller's SKDelete does not free the settings that
  // were passed to Build.
  if (result == SK_OK) *settings = nullptr;
  return result;
}

}  // namespace

bool MusicChunk::Is(const char* text) const {
  // Tags are four bytes with no terminator, so exactly four are compared.
  return std::memcmp(tag, text, 4) == 0;
}

SKResult ReadMusicChunkHeader(ProjectFileReader& reader, uint32_t version, MusicChunk* chunk) {
  chunk->start = reader.Tell();
  SKResult result = reader.ReadU32(&chunk->size);
  if (result == SK_OK) result = reader.ReadBytes(chunk->tag, 4);
  if (result != SK_OK) return result;
  // Files before 0x300000 store tags byte-reversed; swapping the outer and inner pairs restores
  // the order.
  if (version < 0x300000) {
    std::swap(chunk->tag[0], chunk->tag[3]);
    std::swap(chunk->tag[1], chunk->tag[2]);
  }
  // size counts the 8-byte header, so a size of 20 has 12 body bytes, which must all be left in
  // the reader.
  if (chunk->size < 8 || chunk->size - 8 > reader.Remaining()) return SK_ERR_FILE_BAD;
  return SK_OK;
}

SKResult ExpectMusicChunk(ProjectFileReader& reader, uint32_t version, const char* tag, MusicChunk* chunk) {
  SKResult result = ReadMusicChunkHeader(reader, version, chunk);
  if (result != SK_OK) return result;
  // A wrong tag returns SK_ERR_INTERNAL, which some callers turn into SK_ERR_FILE_BAD.
  return chunk->Is(tag) ? SK_OK : SK_ERR_INTERNAL;
}

SKResult ReadCompositionData(EventSystem* system, EventProject* project, ProjectFileReader& reader, uint32_t version) {
  if (!reader.Remaining()) return SK_OK;
  uint32_t end = 0;
  bool hasMusic = false;
  MusicSettings* settings = nullptr;
  SKResult result;
  // If the first chunk is not "comp", end stays 0 and the loop runs once.
  do {
    result = ReadChunk(system, project, reader, version, &end, &hasMusic, &settings);
  } while (result == SK_OK && reader.Tell() < end);
  if (result == SK_OK && hasMusic) {
    project->SetHasMusic();
    // The music is built only if some repository chunk was read and the music system has not been
    // built yet.
    if (!system->Music()->IsBuilt()) result = BuildMusic(system, &settings);
  }
  // Settings not taken by the build are freed here.
  SKDelete(settings);
  return result;
}
