/*
 * Loads a project file or memory image into a new EventProject. LoadEventProject opens the source,
 * reads a four-byte magic and hands off to the legacy "FEV1" reader or the RIFF reader. Both
 * readers size the project's block allocator from an object-count table, make the project through
 * CreateProject and read the shared body through ReadProjectBody; the RIFF reader reaches these
 * through a tree of chunk handlers driven by WalkChunks, then turns string indices into strings.
 * Every step shares one LoadContext, and after the file is closed RunPostLoadPasses completes the
 * project, while any failure releases whatever project was made.
 */
#include "EventProjectLoader.h"

#include "Composition.h"
#include "CompositionReader.h"
#include "Event.h"
#include "EventCategory.h"
#include "EventSound.h"
#include "EventGroup.h"
#include "EventParameter.h"
#include "EventProject.h"
#include "EventProjectVisitor.h"
#include "EventReverb.h"
#include "EventSystem.h"
#include "ProjectFileReader.h"
#include "SKFile.h"
#include "SKSystem.h"
#include "SimpleMemPool.h"
#include "SoundBank.h"

#include <cstring>
#include <new>

namespace {

// Memory images longer than this are refused by LoadEventProject with SK_ERR_INVALID_PARAM.
constexpr uint32_t kMaxImageBytes = 0x3200000;
// Slots 0 to 32 of the object-count table are kept; entries with a higher index are read but
// ignored.
constexpr int kObjectCountSlots = 33;
// Upper bound on the instance pool size a caller may ask for in the load info.
constexpr uint32_t kMaxInstancePool = 50000;

// Compares exactly four bytes with no terminator, so tags with a trailing space such as "FEV "
// match as written.
bool TagIs(const char tag[4], const char* text) { return std::memcmp(tag, text, 4) == 0; }

// State shared by every reader and chunk handler of one load; bodyRead both refuses a second body
// and lets the RIFF reader check that a body was read at all.
struct LoadContext {
  EventSystem* system;
  const char* name;  // the file name, or null for a memory image
  const EventLoadInfo* info;
  uint32_t fileSize = 0;
  uint32_t version = 0;
  EventProject* project = nullptr;
  bool bodyRead = false;
};

// Only these five kinds get an element size; every other kind is left at zero for
// SimpleMemPool::Create.
void ElementSizes(size_t sizes[SimpleMemPool::KIND_COUNT]) {
  std::memset(sizes, 0, sizeof(size_t) * SimpleMemPool::KIND_COUNT);
  sizes[SimpleMemPool::KIND_PROJECT] = sizeof(EventProject);
  sizes[SimpleMemPool::KIND_EVENT] = sizeof(Event);
  sizes[SimpleMemPool::KIND_POINTER] = sizeof(void*);
  sizes[SimpleMemPool::KIND_EVENT_SOUND] = sizeof(EventSound);
  sizes[SimpleMemPool::KIND_SOUNDDEF_REF] = sizeof(SoundDefRef);
}

// The object-count table: per-slot counts from the file, summed into the
// allocator's kinds. Counts above what a file of this size could need are refused.
SKResult ReadObjectCounts(LoadContext& context, ProjectFileReader& reader, bool legacy,
                          SimpleMemPool::KindCount kinds[SimpleMemPool::KIND_COUNT]) {
  uint32_t n;
  SKResult result = reader.ReadU32(&n);
  // Each entry is a signed slot index and a count, 8 bytes in all.
  if (result == SK_OK) result = reader.CheckCount(n, 8);
  if (result != SK_OK) return result;
  // 64-bit slots so the sums below cannot wrap before the 32-bit check; a repeated slot index
  // keeps the last count read.
  uint64_t c[kObjectCountSlots] = {};
  for (uint32_t i = 0; i < n; ++i) {
    int32_t index;
    uint32_t count;
    if ((result = reader.ReadS32(&index)) != SK_OK || (result = reader.ReadU32(&count)) != SK_OK) return result;
    if (index < 0) return SK_ERR_FILE_BAD;
    if (index >= kObjectCountSlots) continue;
    // The bound grows with the file, e.g. a 1000-byte file allows counts up to 128000 per slot;
    // fileSize is 32-bit, so the product fits in 64 bits.
    if (count > 128ull * context.fileSize) return SK_ERR_FILE_BAD;
    c[index] = count;
  }
  uint64_t sums[SimpleMemPool::KIND_COUNT] = {};
  // The legacy layout adds slots 22, 25 and 27 to the byte budget on top of the four slots both
  // layouts share.
  sums[SimpleMemPool::KIND_BYTES] = legacy ? c[19] + c[20] + c[22] + c[23] + c[24] + c[25] + c[27]
                                           : c[19] + c[20] + c[23] + c[24];
  sums[SimpleMemPool::KIND_PROJECT] = c[0];
  sums[SimpleMemPool::KIND_EVENT] = c[10] + c[11];
  sums[SimpleMemPool::KIND_POINTER] = c[7];
  // Some kinds share a slot: event sounds and their definition references use slot 8, envelopes
  // and their links slot 6, parameters and their definitions slot 5.
  sums[SimpleMemPool::KIND_EVENT_SOUND] = sums[SimpleMemPool::KIND_SOUNDDEF_REF] = c[8];
  sums[SimpleMemPool::KIND_LAYER] = c[9];
  sums[SimpleMemPool::KIND_ENVELOPE_LINK] = sums[SimpleMemPool::KIND_ENVELOPE] = c[6];
  sums[SimpleMemPool::KIND_PARAMETER] = sums[SimpleMemPool::KIND_PARAMETER_DEF] = c[5];
  for (int kind = 0; kind < SimpleMemPool::KIND_COUNT; ++kind) {
    // A sum that does not fit the 32-bit capacity fails the load; every kind starts with nothing
    // used.
    if (sums[kind] > 0xFFFFFFFFu) return SK_ERR_FILE_BAD;
    kinds[kind].capacity = static_cast<uint32_t>(sums[kind]);
    kinds[kind].used = 0;
  }
  return SK_OK;
}

// Makes the project (from its block allocator when the file sized one) and
// gives it an id.
SKResult CreateProject(LoadContext& context, const SimpleMemPool::KindCount* kinds) {
  SimpleMemPool::KindCount* counts = nullptr;
  SimpleMemPool* pool = nullptr;
  SKResult result = SK_OK;
  // Without an object-count table (FEV1 files older than 0x400000) no pool is made and the project
  // gets a null pool and table.
  if (kinds) {
    // The caller's kinds array lives on its stack, so the table is copied to heap memory that the
    // pool and then the project keep.
    counts = static_cast<SimpleMemPool::KindCount*>(SKAlloc(sizeof(SimpleMemPool::KindCount) * SimpleMemPool::KIND_COUNT));
    if (!counts) return SK_ERR_MEMORY;
    std::memcpy(counts, kinds, sizeof(SimpleMemPool::KindCount) * SimpleMemPool::KIND_COUNT);
    size_t sizes[SimpleMemPool::KIND_COUNT];
    ElementSizes(sizes);
    pool = SimpleMemPool::Create(counts, sizes, &result);
    if (!pool) {
      SKFree(counts);
      return result;
    }
  }
  int id = context.system->NextProjectId(&result);
  // A failed id request skips creation and its error is returned; a failed creation with a good id
  // becomes SK_ERR_MEMORY.
  EventProject* project = result == SK_OK ? EventProject::Create(context.system, pool, counts) : nullptr;
  if (!project) {
    if (pool) pool->Release();
    SKFree(counts);
    return result == SK_OK ? SK_ERR_MEMORY : result;
  }
  project->SetId(id);
  // A null name marks a memory image, because LoadEventProject clears the name for images.
  project->SetFromMemory(!context.name);
  // From here the project is in the context, so any later failure, including the checks below,
  // leads LoadEventProject to release it.
  context.project = project;

  const EventLoadInfo* info = context.info;
  // The pool is only made when the load info covers the field and asks for a nonzero size.
  if (info && info->Covers(&EventLoadInfo::instancePoolSize) && info->instancePoolSize) {
    if (info->instancePoolSize > kMaxInstancePool) return SK_ERR_INVALID_PARAM;
    project->SetInstancePoolSize(static_cast<int>(info->instancePoolSize));
    return project->CreateInstancePool();
  }
  return SK_OK;
}

// The project name of files older than 0x190000: a file's name without its
// folders and its last extension; images have none.
SKResult DerivedName(const LoadContext& context, SimpleMemPool* pool, char** name) {
  // E.g. "sfx/ui/menu.fev" gives "menu" and "a.b.fev" gives "a.b"; only '/' separates folders
  // here, and an image gets an empty name.
  const char* start = "";
  size_t length = 0;
  if (context.name) {
    const char* slash = std::strrchr(context.name, '/');
    start = slash ? slash + 1 : context.name;
    const char* dot = std::strrchr(start, '.');
    length = dot ? static_cast<size_t>(dot - start) : std::strlen(start);
  }
  *name = static_cast<char*>(pool ? pool->AllocArray(1, static_cast<int>(length + 1), SimpleMemPool::KIND_BYTES)
                                  : SKAlloc(length + 1));
  if (!*name) return SK_ERR_MEMORY;
  std::memcpy(*name, start, length);
  (*name)[length] = '\0';
  return SK_OK;
}

SKResult ReadBanks(LoadContext& context, ProjectFileReader& reader, uint32_t version) {
  EventProject* project = context.project;
  // Files before 0x410000 store no language count, so each bank has one language.
  uint32_t count, languages = 1;
  SKResult result = reader.ReadU32(&count);
  if (result == SK_OK && version >= 0x410000) result = reader.ReadU32(&languages);
  // At least 8 bytes per bank are required by the count check.
  if (result == SK_OK) result = reader.CheckCount(count, 8);
  if (result != SK_OK) return result;
  if (languages > static_cast<uint32_t>(SoundBank::kMaxLanguages)) return SK_ERR_FILE_BAD;
  if ((result = project->AllocateBanks(static_cast<int>(count))) != SK_OK) return result;
  const EventLoadInfo* info = context.info;
  const char* key = info && info->Covers(&EventLoadInfo::key) ? info->key : nullptr;
  // Banks are read in list order and the loop stops at the first failure; the load-info key, when
  // covered, is set on each bank right after it is read.
  for (USLeanLink* link = project->Banks().mHead; link && result == SK_OK; link = link->mNext) {
    auto* bank = static_cast<SoundBank*>(link->mData);
    result = bank->Read(reader, version, static_cast<int>(languages), context.system->DefaultBankStreams());
    if (result == SK_OK && key) result = bank->SetKey(key);
  }
  return result;
}

SKResult ReadReverbs(LoadContext& context, ProjectFileReader& reader, uint32_t version) {
  uint32_t count;
  SKResult result = reader.ReadU32(&count);
  // Each preset takes at least 4 + 31 * 4 bytes in the count check.
  if (result == SK_OK) result = reader.CheckCount(count, 4 + 31 * 4);
  for (uint32_t i = 0; i < count && result == SK_OK; ++i) {
    ReverbPreset* preset = ReverbPreset::Create();
    if (!preset) return SK_ERR_MEMORY;
    result = preset->Read(reader, version);
    // A preset that fails to read is destroyed here; each preset read in full is handed to the
    // system together with the project.
    if (result != SK_OK) {
      preset->Destroy();
      return result;
    }
    context.system->AddReverbPreset(preset, context.project);
  }
  return result;
}

SKResult ReadProjectBody(LoadContext& context, ProjectFileReader& reader, uint32_t version, uint32_t poolBytes) {
  EventSystem* system = context.system;
  EventProject* project = context.project;
  // The flag is set before reading, so even a failed body counts as read.
  if (context.bodyRead) return SK_ERR_FILE_BAD;
  context.bodyRead = true;
  system->BeginLoad();

  char* name = nullptr;
  // Files from 0x190000 store the name; older ones take it from the file name.
  SKResult result = version >= 0x190000 ? reader.ReadCountedString(project->Pool(), &name)
                                        : DerivedName(context, project->Pool(), &name);
  if (result != SK_OK) return result;
  project->SetName(name);
  // The new project is not yet linked into the system, so it is compared only with projects
  // already loaded.
  for (USLeanLink* link = system->Projects().mHead; link; link = link->mNext) {
    if (std::strcmp(static_cast<EventProject*>(link->mData)->Name(), name) == 0) return SK_ERR_EVENT_ALREADYLOADED;
  }

  if ((result = ReadBanks(context, reader, version)) != SK_OK) return result;
  // Categories are read into the system's master category, not the project.
  if ((result = system->MasterCategory()->ReadCategory(reader, version, context.info, nullptr)) != SK_OK)
    return result;

  if ((result = project->ReadGroups(reader, version, context.info)) != SK_OK) return result;
  // A zero size means no definition pool is made.
  if (poolBytes) {
    // E.g. a 2000-byte file allows a definition pool of up to 17024 bytes.
    if (poolBytes > 8ull * context.fileSize + 1024) return SK_ERR_FILE_BAD;
    if ((result = project->CreateDefinitionPool(poolBytes)) != SK_OK) return result;
  }
  if ((result = project->ReadSoundDefs(reader, version, context.info)) != SK_OK) return result;
  // Runs after the definitions are read because it links event sounds to them.
  if ((result = project->FinishEvents(version)) != SK_OK) return result;

  // Reverb presets exist from 0x150000 and composition data from 0x2F0000.
  if (version >= 0x150000 && (result = ReadReverbs(context, reader, version)) != SK_OK) return result;
  if (version >= 0x2F0000 && (result = ReadCompositionData(system, project, reader, version)) != SK_OK) return result;
  return system->AddProject(project, project->EventCount());
}

// Replaces the string indices of a RIFF project with the strings of "STRR".
SKResult ResolveIndices(LoadContext& context) {
  EventProject* project = context.project;
  // Group, event and definition names are resolved first; any failed lookup ends the pass.
  SKResult names = project->ResolveNames();
  if (names != SK_OK) return names;
  for (USLeanLink* link = project->Banks().mHead; link; link = link->mNext) {
    auto* bank = static_cast<SoundBank*>(link->mData);
    for (int language = 0; language < bank->LanguageCount(); ++language) {
      const char* suffix;
      // Each language of each bank stores its suffix as an index into the "STRR" table.
      SKResult result = project->StringAt(bank->SuffixIndex(language), &suffix);
      if (result != SK_OK) return result;
      bank->SetSuffix(language, suffix);
    }
  }
  return SK_OK;
}

// The bank folder: the media path and the folder part of the project's file name.
SKResult BankFolder(const LoadContext& context, char** folder) {
  const char* media = context.system->MediaPath();
  size_t mediaLength = media ? std::strlen(media) : 0;
  size_t folderLength = 0;
  if (context.name) {
    for (const char* c = context.name; *c; ++c) {
      if (*c == '/' || *c == '\\') folderLength = static_cast<size_t>(c - context.name) + 1;
    }
  }
  *folder = static_cast<char*>(SKAlloc(mediaLength + folderLength + 1));
  if (!*folder) return SK_ERR_MEMORY;
  if (mediaLength) std::memcpy(*folder, media, mediaLength);
  if (folderLength) std::memcpy(*folder + mediaLength, context.name, folderLength);
  (*folder)[mediaLength + folderLength] = '\0';
  return SK_OK;
}

// Bank lists of every group, the language, the banks' file locations and the
// kinds of the built-in parameters, in one walk over the new project.
class PostLoadPasses : public EventProjectVisitor {
 public:
  // Only the pointers are kept, so the language and folder must outlive Walk; RunPostLoadPasses
  // frees the folder only afterwards.
  PostLoadPasses(const char* language, const char* bankFolder) : mLanguage(language), mBankFolder(bankFolder) {}

  SKResult VisitProject(EventProject& project) override {
    project.UpdateLanguage(mLanguage);
    return SK_OK;
  }
  SKResult VisitEventGroup(EventGroup& group) override { return group.ComputeBankLists(); }
  SKResult VisitSoundBank(SoundBank& bank) override { return bank.BuildPaths(mBankFolder, nullptr, false); }
  SKResult VisitParameterDef(EventParameterDef& definition) override {
    definition.ApplyBuiltInKind();
    return SK_OK;
  }

 private:
  const char* mLanguage;
  const char* mBankFolder;
};

SKResult RunPostLoadPasses(LoadContext& context) {
  EventProject* project = context.project;
  // Parameter names and envelope points are taken from the whole file, so this must follow the
  // complete read.
  SKResult result = project->ResolveEventData();
  if (result != SK_OK) return result;
  char* folder = nullptr;
  result = BankFolder(context, &folder);
  if (result == SK_OK) result = PostLoadPasses(context.system->Language(), folder).Walk(*project);
  SKFree(folder);
  // Music segment banks are tabled only when this project has music and is the system's music
  // project.
  if (result == SK_OK && project->HasMusic() && context.system->MusicProject() == project) {
    context.system->SetMusicLoaded(true);
    result = CompositionRegistry::Instance()->Segments()->BuildBankTable();
  }
  return result;
}

SKResult LoadProjectFev1(LoadContext& context, ProjectFileReader& reader) {
  uint32_t version;
  SKResult result = reader.ReadU32(&version);
  if (result != SK_OK) return result;
  // Versions outside the supported range fail with SK_ERR_VERSION.
  if (version < kProjectVersionOldest || version > kProjectVersionNewest) return SK_ERR_VERSION;
  context.version = version;
  uint32_t poolBytes = 0;
  // Header fields by version: the definition pool size from 0x2E0000, four skipped bytes from
  // 0x320000, and the object-count table from 0x400000.
  if (version >= 0x2E0000 && (result = reader.ReadU32(&poolBytes)) != SK_OK) return result;
  if (version >= 0x320000 && (result = reader.Skip(4)) != SK_OK) return result;
  SimpleMemPool::KindCount kinds[SimpleMemPool::KIND_COUNT];
  bool counted = version >= 0x400000;
  if (counted && (result = ReadObjectCounts(context, reader, true, kinds)) != SK_OK) return result;
  if ((result = CreateProject(context, counted ? kinds : nullptr)) != SK_OK) return result;
  return ReadProjectBody(context, reader, version, poolBytes);
}

class SkipHandler : public ChunkHandler {
 public:
  // Consumes the rest of the body so WalkChunks finds no bytes left to read as sub-chunks.
  SKResult ReadBody(ProjectFileReader& reader, const ChunkHeader&) override { return reader.Skip(reader.Remaining()); }
};

class ObctHandler : public ChunkHandler {
 public:
  explicit ObctHandler(LoadContext& context) : mContext(context) {}
  SKResult ReadBody(ProjectFileReader& reader, const ChunkHeader&) override {
    SimpleMemPool::KindCount kinds[SimpleMemPool::KIND_COUNT];
    // RIFF projects use the non-legacy byte budget.
    SKResult result = ReadObjectCounts(mContext, reader, false, kinds);
    return result == SK_OK ? CreateProject(mContext, kinds) : result;
  }

 private:
  LoadContext& mContext;
};

class LgcyHandler : public ChunkHandler {
 public:
  explicit LgcyHandler(LoadContext& context) : mContext(context) {}
  SKResult ReadBody(ProjectFileReader& reader, const ChunkHeader&) override {
    uint32_t poolBytes;
    SKResult result = reader.ReadU32(&poolBytes);
    // The same two fields the FEV1 header carries, read in the same order, before the body is read
    // with the version from "FMT ".
    if (result == SK_OK) result = reader.Skip(4);
    return result == SK_OK ? ReadProjectBody(mContext, reader, mContext.version, poolBytes) : result;
  }

 private:
  LoadContext& mContext;
};

class EprpHandler : public ChunkHandler {
 public:
  explicit EprpHandler(LoadContext& context) : mContext(context) {}
  SKResult ReadBody(ProjectFileReader& reader, const ChunkHeader&) override {
    uint32_t count;
    SKResult result = reader.ReadU32(&count);
    // Each point is three 32-bit values, 12 bytes.
    if (result == SK_OK) result = reader.CheckCount(count, 12);
    // An empty chunk adds nothing to the project.
    if (result != SK_OK || !count) return result;
    auto* points = static_cast<EventProject::EnvelopePoint*>(SKAlloc(sizeof(EventProject::EnvelopePoint) * count));
    if (!points) return SK_ERR_MEMORY;
    for (uint32_t i = 0; i < count && result == SK_OK; ++i) {
      result = reader.ReadU32(&points[i].position);
      if (result == SK_OK) result = reader.ReadU32(&points[i].value);
      if (result == SK_OK) result = reader.ReadU32(&points[i].shape);
    }
    if (result == SK_OK) result = mContext.project->AddPoints(points, count);
    // The temporary array is freed whether or not adding the points succeeded.
    SKFree(points);
    return result;
  }

 private:
  LoadContext& mContext;
};

class StrrHandler : public ChunkHandler {
 public:
  explicit StrrHandler(LoadContext& context) : mContext(context) {}
  SKResult ReadBody(ProjectFileReader& reader, const ChunkHeader&) override {
    uint32_t count;
    SKResult result = reader.ReadU32(&count);
    if (result == SK_OK) result = reader.CheckCount(count, 4);
    if (result != SK_OK) return result;
    // With no strings the chunk holds nothing else (what is left stays unread).
    uint32_t bytes = count ? reader.Remaining() - 4 * count : 0;
    auto* block = static_cast<unsigned char*>(SKAlloc(4ull * count + bytes + 1));
    if (!block) return SK_ERR_MEMORY;
    auto* offsets = reinterpret_cast<uint32_t*>(block);
    for (uint32_t i = 0; i < count && result == SK_OK; ++i) {
      result = reader.ReadU32(&offsets[i]);
      // Every offset must fall inside the string bytes.
      if (result == SK_OK && offsets[i] >= bytes) result = SK_ERR_FILE_BAD;
    }
    if (result == SK_OK) result = reader.ReadBytes(block + 4ull * count, bytes);
    if (result == SK_OK) result = mContext.project->SetStringTable(block, count, bytes);
    // On success the block belongs to the project; it is freed here only on failure.
    if (result != SK_OK) SKFree(block);
    return result;
  }

 private:
  LoadContext& mContext;
};

class LangHandler : public ChunkHandler {
 public:
  explicit LangHandler(LoadContext& context) : mContext(context) {}
  SKResult ReadBody(ProjectFileReader& reader, const ChunkHeader&) override {
    uint32_t count;
    SKResult result = reader.ReadU32(&count);
    if (result == SK_OK) result = reader.CheckCount(count, 4);
    if (result != SK_OK) return result;
    // Zeroed so names never read stay null; one slot is allocated when the count is zero.
    auto* names = static_cast<char**>(SKCalloc(sizeof(char*) * (count ? count : 1)));
    if (!names) return SK_ERR_MEMORY;
    // Names come from the heap, not the project pool.
    for (uint32_t i = 0; i < count && result == SK_OK; ++i) result = reader.ReadCountedString(nullptr, &names[i]);
    uint32_t defaultIndex = 0;
    if (result == SK_OK) result = reader.ReadU32(&defaultIndex);
    // On success the names array and its strings pass to the project.
    if (result == SK_OK) return mContext.project->SetLanguages(names, count, defaultIndex);
    for (uint32_t i = 0; i < count; ++i) SKFree(names[i]);
    SKFree(names);
    return result;
  }

 private:
  LoadContext& mContext;
};

class ProjHandler : public ChunkHandler {
 public:
  explicit ProjHandler(LoadContext& context)
      : mObct(context), mLgcy(context), mEprp(context), mStrr(context), mLang(context) {}
  SKResult HandlerFor(const ChunkHeader& header, ChunkHandler** handler) override {
    // The first chunk of a project list must be "OBCT", which creates the project every later
    // chunk needs.
    if (mFirst) {
      mFirst = false;
      if (!TagIs(header.tag, "OBCT")) return SK_ERR_FORMAT;
      *handler = &mObct;
      return SK_OK;
    }
    if (!mObctRead()) return SK_ERR_FILE_BAD;
    struct Entry {
      const char* tag;
      ChunkHandler* handler;
      bool* seen;
    };
    // "EPRP" may repeat; the other three tags may appear once each, and unknown tags are skipped.
    const Entry entries[] = {{"LGCY", &mLgcy, &mLgcySeen}, {"EPRP", &mEprp, nullptr},
                             {"STRR", &mStrr, &mStrrSeen}, {"LANG", &mLang, &mLangSeen}};
    for (const Entry& entry : entries) {
      if (!TagIs(header.tag, entry.tag)) continue;
      // One body, one string table and one language table per project.
      if (entry.seen && *entry.seen) return SK_ERR_FILE_BAD;
      if (entry.seen) *entry.seen = true;
      *handler = entry.handler;
      return SK_OK;
    }
    *handler = &mSkip;
    return SK_OK;
  }

  bool mObctRead() const { return !mFirst; }

 private:
  bool mFirst = true;
  bool mLgcySeen = false;
  bool mStrrSeen = false;
  bool mLangSeen = false;
  ObctHandler mObct;
  LgcyHandler mLgcy;
  EprpHandler mEprp;
  StrrHandler mStrr;
  LangHandler mLang;
  SkipHandler mSkip;
};

class ListHandler : public ChunkHandler {
 public:
  // The body begins with a four-byte list type; only "PROJ" lists have their sub-chunks handed to
  // the project handler.
  explicit ListHandler(LoadContext& context) : mProj(context) {}
  SKResult HandlerFor(const ChunkHeader& header, ChunkHandler** handler) override {
    return mIsProject ? mProj.HandlerFor(header, handler) : ChunkHandler::HandlerFor(header, handler);
  }
  SKResult ReadBody(ProjectFileReader& reader, const ChunkHeader&) override {
    char type[4];
    SKResult result = reader.ReadBytes(type, 4);
    if (result != SK_OK) return result;
    mIsProject = TagIs(type, "PROJ");
    // Other lists are skipped whole, so their sub-chunks are never dispatched.
    return mIsProject ? SK_OK : reader.Skip(reader.Remaining());
  }

 private:
  // A second "PROJ" list reuses the same project handler, so its chunks are checked against the
  // same seen flags.
  bool mIsProject = false;
  ProjHandler mProj;
};

class RootHandler : public ChunkHandler {
 public:
  explicit RootHandler(LoadContext& context) : mList(context) {}
  SKResult HandlerFor(const ChunkHeader& header, ChunkHandler** handler) override {
    // Only "LIST" chunks are accepted at the top of the form.
    if (!TagIs(header.tag, "LIST")) return SK_ERR_FILE_BAD;
    *handler = &mList;
    return SK_OK;
  }

 private:
  ListHandler mList;
};

SKResult LoadProjectRiff(LoadContext& context, ProjectFileReader& reader) {
  uint32_t riffSize;
  char form[4];
  SKResult result = reader.ReadU32(&riffSize);
  if (result != SK_OK) return result;
  // The RIFF size counts from after its own 8-byte header.
  uint64_t formEnd = 8ull + riffSize;
  if ((result = reader.ReadBytes(form, 4)) != SK_OK) return result;
  if (!TagIs(form, "FEV ")) return SK_ERR_FORMAT;

  ChunkHeader format;
  uint32_t version;
  if ((result = ReadChunkHeader(reader, &format)) != SK_OK) return result;
  if (!TagIs(format.tag, "FMT ") || format.size < 4) return SK_ERR_FILE_BAD;
  if ((result = reader.ReadU32(&version)) != SK_OK) return result;
  // Versions below the oldest RIFF version are treated as a bad file, and versions above the
  // newest as a version error.
  if (version < kProjectVersionRiffOldest) return SK_ERR_FILE_BAD;
  if (version > kProjectVersionNewest) return SK_ERR_VERSION;
  context.version = version;
  // Chunks are padded to even positions, e.g. a body at 20 of size 5 ends at 26, of size 4 at 24.
  uint64_t next = (static_cast<uint64_t>(format.body) + format.size + 1) & ~1ull;
  if (next > reader.Limit() || (result = reader.Seek(static_cast<uint32_t>(next))) != SK_OK) return SK_ERR_FILE_BAD;

  RootHandler root(context);
  // Only one top-level chunk is walked, so the position check below means the form holds just "FMT
  // " and one "LIST".
  result = WalkChunks(reader, root);
  if (result == SK_OK && (!context.bodyRead || reader.Tell() != formEnd)) result = SK_ERR_FILE_BAD;
  if (result == SK_OK) result = ResolveIndices(context);
  return result;
}

}  // namespace

// Leaf chunks refuse sub-chunks.
SKResult ChunkHandler::HandlerFor(const ChunkHeader&, ChunkHandler**) { return SK_ERR_INTERNAL; }

SKResult ChunkHandler::ReadBody(ProjectFileReader&, const ChunkHeader&) { return SK_OK; }

SKResult ChunkHandler::End() { return SK_OK; }

SKResult ReadChunkHeader(ProjectFileReader& reader, ChunkHeader* header) {
  SKResult result = reader.ReadBytes(header->tag, 4);
  if (result == SK_OK) result = reader.ReadU32(&header->size);
  // The body position is set even when reading the header failed.
  header->body = reader.Tell();
  return result;
}

SKResult WalkChunks(ProjectFileReader& reader, ChunkHandler& parent) {
  ChunkHeader header;
  SKResult result = ReadChunkHeader(reader, &header);
  if (result != SK_OK) return result;
  uint64_t end = static_cast<uint64_t>(header.body) + header.size;
  // A chunk must end within the enclosing limit.
  if (end > reader.Limit()) return SK_ERR_FILE_BAD;
  ChunkHandler* handler = nullptr;
  if ((result = parent.HandlerFor(header, &handler)) != SK_OK) return result;

  // While the body and sub-chunks are read the limit is this chunk's end, so no read can pass it;
  // the old limit is restored before moving on.
  uint32_t outer = reader.PushLimit(static_cast<uint32_t>(end));
  result = handler->ReadBody(reader, header);
  while (result == SK_OK && reader.Tell() < end) result = WalkChunks(reader, *handler);
  reader.PopLimit(outer);
  if (result != SK_OK) return result;

  // Moves to the even position after the chunk, then lets the handler finish.
  uint64_t next = (end + 1) & ~1ull;
  if (next > reader.Limit()) return SK_ERR_FILE_BAD;
  if ((result = reader.Seek(static_cast<uint32_t>(next))) != SK_OK) return result;
  return handler->End();
}

SKResult LoadEventProject(EventSystem* system, const char* nameOrData, const EventLoadInfo* info,
                          EventProject** project) {
  // A null name or image is refused before anything is opened.
  if (!nameOrData) return SK_ERR_INVALID_PARAM;
  LoadContext context{system, nameOrData, info};
  SKFile* file = nullptr;
  SKResult result;
  // A nonzero, covered memory length makes nameOrData an image; the name is cleared so later steps
  // treat the project as one without a file name.
  if (info && info->Covers(&EventLoadInfo::memoryLength) && info->memoryLength) {
    if (info->memoryLength > kMaxImageBytes) return SK_ERR_INVALID_PARAM;
    context.name = nullptr;
    result = SKFile::OpenMemory(nameOrData, info->memoryLength, &file);
  } else {
    const char* media = system->MediaPath();
    // The file path is the media path followed by the given name.
    size_t length = (media ? std::strlen(media) : 0) + std::strlen(nameOrData) + 1;
    char* path = static_cast<char*>(SKAlloc(length));
    if (!path) return SK_ERR_MEMORY;
    std::strcpy(path, media ? media : "");
    std::strcat(path, nameOrData);
    SKFileCallbacks callbacks;
    system->LowLevelSystem()->getFileSystem(&callbacks);
    result = SKFile::Open(path, &callbacks, SKFile::kDefaultBufferSize, &file);
    SKFree(path);
  }
  if (result != SK_OK) return result;

  context.fileSize = file->GetSize();
  // The reader is bounded by the file size.
  ProjectFileReader reader(file, context.fileSize);
  char magic[4];
  result = reader.ReadBytes(magic, 4);
  if (result == SK_OK) {
    if (TagIs(magic, "FEV1"))
      result = LoadProjectFev1(context, reader);
    else if (TagIs(magic, "RIFF"))
      result = LoadProjectRiff(context, reader);
    else
      result = SK_ERR_FORMAT;
  }
  // The file is closed before the post-load passes, which do not read it.
  SKFile::Close(file);
  if (result == SK_OK) result = RunPostLoadPasses(context);
  if (result != SK_OK) {
    // Any failure after the project was made releases it; the output pointer is optional.
    if (context.project) context.project->Release();
    return result;
  }
  if (project) *project = context.project;
  return SK_OK;
}
