/*
 * Gives scripts textures loaded from a file, an image, a stream or a data buffer, either at once
 * or through tasks on the sim's IO and task threads. The texture holds its source only until
 * OnCreate makes the GL texture: either a decoded RIRAImage, or a container's bytes with their
 * kind. Files are classed by suffix: .gz is gunzipped whole, .tex is read in parts by its header,
 * and anything else is read whole and decoded. AsyncLoadTask does the same read and decode for the
 * synchronous DecodeFile as for LoadAsync. LoadAsync chains an IO-thread read to OnAsyncRead, then
 * an optional task-thread decode, then OnAsyncDecoded, and mAsyncState records each step. OnLoad
 * reads the file again when no source is held, so the texture can be made again later.
 */
#include "RIRATexture.h"

#include "RIRADataBuffer.h"
#include "RIRALogMessages.h"
#include "RIRAMultiTexture.h"
#include "RIRARenderMgr.h"
#include "RIRASim.h"
#include "RIRAStream.h"
#include "RIRATexHeader.h"
#include "USByteStore.h"
#include "USByteStream.h"
#include "USFileStream.h"
#include "USFileUtil.h"
#include "USTask.h"
#include "zl_util.h"

#include <algorithm>
#include <cctype>

namespace {

// Init(stream) peeks this many bytes, so GetStreamSize must be able to size any container from
// that prefix.
constexpr uint32_t kLongestContainerHeader = 128;

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  USFileStream file;
  if (!file.OpenRead(path.c_str())) return false;
  bytes.resize(file.GetLength());
  // A short read reports failure even though bytes was already resized.
  const bool read = file.ReadBytes(bytes.data(), static_cast<uint32_t>(bytes.size())) == bytes.size();
  file.Close();
  return read;
}

// Without level 0 the file is read up to the end of the small levels, and
// the header copy tells the decoder that level 0 is absent. A file of one
// level has nothing else to read.
bool ReadTexFile(const std::string& path, bool readAll, std::vector<uint8_t>& bytes) {
  USFileStream file;
  if (!file.OpenRead(path.c_str())) return false;
  uint8_t headerBytes[RIRATexHeader::SIZE];
  RIRATexHeader header;
  if (file.ReadBytes(headerBytes, sizeof(headerBytes)) != sizeof(headerBytes) ||
      !header.Read(headerBytes, sizeof(headerBytes))) {
    return false;
  }
  // By default both parts are read.
  uint64_t count = static_cast<uint64_t>(header.mLowMipsSize.mCompressedSize) + header.mHighMipSize.mCompressedSize;
  // This applies only when level 0 is skipped and a low part exists. If the low part is empty, the
  // flag has no effect and the high part is read.
  if (!readAll && header.mLowMipsSize.mCompressedSize != 0) {
    count = header.mLowMipsSize.mCompressedSize;
    header.mHighMipSize = {};
  }
  // The sizes are checked against the file length before bytes is resized, so a header with
  // inflated sizes fails without a large allocation.
  if (RIRATexHeader::SIZE + count > file.GetLength()) return false;
  bytes.resize(RIRATexHeader::SIZE + count);
  header.Write(bytes.data());
  const bool read = file.ReadBytes(bytes.data() + RIRATexHeader::SIZE, static_cast<uint32_t>(count)) == count;
  file.Close();
  return read;
}

bool Gunzip(std::vector<uint8_t>& bytes) {
  USByteStore store;
  // If either step fails, bytes is left untouched and the caller sees false.
  if (!store.Load(bytes.data(), static_cast<uint32_t>(bytes.size())) || !store.Inflate(31)) return false;
  void* inflated = nullptr;
  uint32_t size = 0;
  store.Lock(&inflated, &size);
  const auto* begin = static_cast<const uint8_t*>(inflated);
  // The data is copied out before Unlock, because the pointer belongs to the store.
  bytes.assign(begin, begin + size);
  store.Unlock();
  return true;
}

// A container stays as bytes, inflated when its parts are deflated; anything
// else must decode as an image.
void Recognise(std::vector<uint8_t>& bytes, uint32_t transform, RIRATexture::Decoded& decoded) {
  decoded.mKind = RIRATextureContainer::Recognise(bytes.data(), bytes.size());
  if (decoded.mKind != RIRATextureContainer::KIND_NONE) {
    std::vector<uint8_t> inflated;
    // If Decompress returns false, the container is kept as it was read.
    if (RIRATextureContainer::Decompress(decoded.mKind, bytes.data(), bytes.size(), inflated)) bytes.swap(inflated);
    // The swap leaves the caller's vector empty.
    decoded.mData.swap(bytes);
    decoded.mOK = true;
    return;
  }
  USByteStream stream;
  // The stream borrows the vector's memory, so bytes must stay alive and unchanged until Load
  // returns.
  stream.SetBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(bytes.size()));
  decoded.mImage.Load(stream, transform);
  decoded.mOK = decoded.mImage.IsOK();
}

}  // namespace

// Reads a file on the IO thread, then inflates and decodes it on the task
// thread when it is compressed as a whole; the texture takes the result on
// the main thread.
class RIRATexture::AsyncLoadTask : public USTask<AsyncLoadTask> {
 public:
  AsyncLoadTask(const std::string& path, uint8_t kind, bool readAll = true)
      : mPath(path), mKind(kind), mReadAll(readAll) {}

  // Execute runs once or twice. The first call reads the file and, for FILE_OTHER, decodes at
  // once. For gzip and TEX files a second call does the decode, and mRead keeps the read from
  // being repeated.
  void Execute() override {
    if (!mRead) {
      mRead = true;
      mOK = mKind == FILE_TEX ? ReadTexFile(mPath, mReadAll, mBytes) : ReadWholeFile(mPath, mBytes);
      if (mOK && mKind == FILE_OTHER) Decode();
      return;
    }
    Decode();
  }

  // This is true only after a successful read of a .gz or .tex file whose decode has not yet run.
  // For FILE_OTHER the first pass already decoded, so it stays false even when that decode failed.
  bool NeedsInflating() const { return mOK && !mDecoded.mOK && mKind != FILE_OTHER; }

  std::string mPath;
  uint8_t mKind;
  bool mReadAll;
  bool mRead = false;
  bool mOK = false;
  std::vector<uint8_t> mBytes;
  Decoded mDecoded;

 private:
  void Decode() {
    // A failed gunzip leaves mDecoded.mOK false, so the load ends as failed.
    if (mKind == FILE_GZIP && !Gunzip(mBytes)) return;
    // Decoding here always uses TRUECOLOR, whatever transform the texture was given.
    Recognise(mBytes, RIRAImage::TRUECOLOR, mDecoded);
  }
};

RIRATexture::RIRATexture() {
  RTTI_BEGIN(RIRATexture)
    RTTI_EXTEND(RIRATextureBase)
  RTTI_END
}

RIRATexture::~RIRATexture() {
  Clear();
}

void RIRATexture::Init(const char* fileName, uint32_t transform, const char* debugName) {
  Clear();
  // A missing file leaves the texture cleared, and Load is not called.
  if (!fileName || !USFileUtil::CheckFileExists(fileName, true)) {
    RIRAReportUnreadableFile("texture", fileName, "no such file");
    return;
  }
  mFileName = USFileUtil::GetAbsoluteFilePath(fileName, true);
  SetDebugName(debugName ? debugName : mFileName);
  mTransform = transform;
  Load();
}

void RIRATexture::Init(const RIRAImage& image, const char* debugName) {
  Clear();
  if (!image.IsOK()) return;
  mImage.Copy(image);
  SetDebugName(debugName ? debugName : "");
  Load();
}

void RIRATexture::Init(const RIRAImage& image, int x, int y, int width, int height, const char* debugName) {
  Clear();
  // Copies the given region into a new image of width by height; a zero or negative size leaves
  // the texture cleared.
  if (!image.IsOK() || width <= 0 || height <= 0) return;
  mImage.Init(static_cast<uint32_t>(width), static_cast<uint32_t>(height), image.GetColorFormat(),
              image.GetPixelFormat());
  mImage.CopyBits(image, x, y, 0, 0, width, height);
  SetDebugName(debugName ? debugName : "");
  Load();
}

// A container is taken by the byte count its header gives; an image decoder
// that fails leaves the stream where it found it.
void RIRATexture::Init(USStream& stream, uint32_t transform, const char* debugName) {
  Clear();
  // The start position is saved so a failed image decode can rewind before the container header is
  // peeked.
  const uint32_t start = stream.GetCursor();
  mImage.Load(stream, transform);
  if (!mImage.IsOK()) {
    // On a stream that cannot seek, the peek starts wherever the image decoder stopped.
    if (stream.GetCaps() & USStream::CAN_SEEK) stream.SetCursor(start);
    uint8_t header[kLongestContainerHeader];
    const uint32_t peeked = stream.PeekBytes(header, sizeof(header));
    uint32_t kind = RIRATextureContainer::KIND_NONE;
    // A return of 0 means no container was recognised; kind is only meaningful when count is
    // nonzero.
    const size_t count = RIRATextureContainer::GetStreamSize(header, peeked, kind);
    if (count) {
      mData.resize(count);
      // On a short read the bytes are dropped, so HasSource is false and nothing loads.
      if (stream.ReadBytes(mData.data(), static_cast<uint32_t>(count)) != count) {
        zl_printf("ERROR loading compressed texture!\n");
        mData.clear();
      } else {
        mKind = kind;
      }
    }
  }
  // With neither an image nor a container the texture stays cleared, and no debug name is set.
  if (!HasSource()) return;
  SetDebugName(debugName ? debugName : "");
  Load();
}

void RIRATexture::Init(RIRADataBuffer& buffer, uint32_t transform, const char* debugName) {
  void* bytes = nullptr;
  uint32_t size = 0;
  buffer.Lock(&bytes, &size);
  USByteStream stream;
  // The stream reads the locked memory directly. Unlock waits until Init has copied what it needs
  // into mImage or mData.
  stream.SetBuffer(bytes, size, size);
  Init(stream, transform, debugName);
  buffer.Unlock();
}

uint8_t RIRATexture::FileKindOf(const std::string& path) {
  // A path of four characters or fewer is FILE_OTHER, so ".tex" alone is not treated as TEX.
  if (path.size() <= 4) return FILE_OTHER;
  // Examples: "a/b.TEX" gives ".TEX", then ".tex", so FILE_TEX. "x.gz" finds its dot at 1 and
  // gives ".gz". "a.jpeg" has no dot in "jpeg", so it is FILE_OTHER.
  std::string suffix = path.substr(path.size() - 4);
  const size_t dot = suffix.find('.');
  suffix = dot == std::string::npos ? "" : suffix.substr(dot);
  std::transform(suffix.begin(), suffix.end(), suffix.begin(), [](unsigned char c) { return std::tolower(c); });
  if (suffix == ".gz") return FILE_GZIP;
  if (suffix == ".tex") return FILE_TEX;
  return FILE_OTHER;
}

void RIRATexture::DecodeFile(const std::string& path, uint8_t kind, Decoded& decoded) {
  // The task is built with readAll left true, so DecodeFile always reads level 0.
  AsyncLoadTask task(path, kind);
  task.Execute();
  // For gzip and TEX files the second pass runs the decode on the calling thread.
  if (task.NeedsInflating()) task.Execute();
  decoded.mImage.Take(task.mDecoded.mImage);
  decoded.mData.swap(task.mDecoded.mData);
  decoded.mKind = task.mDecoded.mKind;
  decoded.mOK = task.mDecoded.mOK;
}

// Held through a retain of its own until the result is taken on the main thread.
void RIRATexture::LoadAsync(const char* path) {
  // A request is ignored while an earlier load is still in progress.
  if (mAsyncState != ASYNC_NONE && mAsyncState != ASYNC_LOADED && mAsyncState != ASYNC_FAILED) return;
  RIRASim* sim = RIRAGlobals::GetPtr<RIRASim>();
  if (!path || !sim || !USFileUtil::CheckFileExists(path, true)) {
    mAsyncState = ASYNC_FAILED;
    return;
  }
  // This retain is matched by the Release in OnAsyncDecoded, which every path of the load reaches.
  Retain();
  mAsyncState = ASYNC_REQUESTED;
  // Level 0 is read only at LOD 0; at any other LOD a .tex file is read up to the end of its small
  // levels.
  auto* task = new AsyncLoadTask(USFileUtil::GetAbsoluteFilePath(path, true), FileKindOf(path), GetLod() == 0);
  task->SetThread(&sim->GetIOThread());
  task->SetDelegate(this, &RIRATexture::OnAsyncRead);
  mAsyncState = ASYNC_READING;
  mFileName = path;
  task->Start();
}

void RIRATexture::OnAsyncRead(AsyncLoadTask* task) {
  RIRASim* sim = RIRAGlobals::GetPtr<RIRASim>();
  // If there is nothing to decode, or no sim, the result is taken as it stands. A gzip or TEX file
  // whose decode has not run then ends as ASYNC_FAILED.
  if (!task->NeedsInflating() || !sim) {
    OnAsyncDecoded(task);
    return;
  }
  mAsyncState = ASYNC_DECOMPRESSING;
  // The flags set below send this task's Execute straight to its decode. The read bytes are moved
  // over, not copied.
  auto* inflating = new AsyncLoadTask(task->mPath, task->mKind);
  inflating->mRead = true;
  inflating->mOK = true;
  inflating->mBytes.swap(task->mBytes);
  inflating->SetThread(&sim->GetTaskThread());
  inflating->SetDelegate(this, &RIRATexture::OnAsyncDecoded);
  inflating->Start();
}

void RIRATexture::OnAsyncDecoded(AsyncLoadTask* task) {
  // This is reached from either task, and success needs both the read and the decode to have
  // succeeded.
  if (task->mOK && task->mDecoded.mOK) {
    FinishAsync(task->mDecoded);
  } else {
    mAsyncState = ASYNC_FAILED;
  }
  Release();
}

// The hand-over runs here on the main thread, where the old GL texture may go.
void RIRATexture::FinishAsync(Decoded& decoded) {
  // The path is copied because OnClear empties mFileName.
  const std::string path = mFileName;
  // ClearAsync turns CREATING into FAILED, a state OnLoad accepts, so Load below runs with the
  // taken source. The state becomes LOADED at the end.
  mAsyncState = ASYNC_CREATING;
  Clear();
  mFileName = path;
  SetDebugName(path);
  mImage.Take(decoded.mImage);
  TakeContainer(decoded.mData, decoded.mKind);
  Load();
  if (!mData.empty()) Affirm();
  mAsyncState = ASYNC_LOADED;
}

void RIRATexture::TakeContainer(std::vector<uint8_t>& bytes, uint32_t kind) {
  mData.swap(bytes);
  // Empty bytes reset the kind, so GetCompression reports KIND_NONE.
  mKind = mData.empty() ? RIRATextureContainer::KIND_NONE : kind;
}

void RIRATexture::ClearAsync() {
  mData.clear();
  mKind = RIRATextureContainer::KIND_NONE;
  // A clear during the hand-over marks the load as failed, and finished states return to NONE.
  // States of a running load are left alone so the worker callbacks can still complete.
  if (mAsyncState == ASYNC_CREATING) {
    mAsyncState = ASYNC_FAILED;
  } else if (mAsyncState == ASYNC_LOADED || mAsyncState == ASYNC_FAILED) {
    mAsyncState = ASYNC_NONE;
  }
}

bool RIRATexture::IsRenewable() {
  // A texture is renewable while it has a file to read again or still holds a source.
  return !mFileName.empty() || HasSource();
}

void RIRATexture::OnClear() {
  RIRATextureBase::OnClear();
  mFileName.clear();
  SetDebugName("");
  mImage.Clear();
  ClearAsync();
}

void RIRATexture::OnDestroy() {
  RIRATextureBase::OnDestroy();
  ClearAsync();
}

// The source is dropped whether or not creation succeeded; only mFileName can bring it back.
void RIRATexture::OnCreate() {
  if (mImage.IsOK()) {
    CreateTextureFromImage(mImage);
  } else if (!mData.empty()) {
    RIRATextureLevels levels;
    // The current LOD is passed, so the container can leave out levels.
    if (RIRATextureContainer::GetLevels(mKind, mData.data(), mData.size(), GetLod(), levels)) {
      CreateTextureFromLevels(levels);
    }
  }
  mImage.Clear();
  mData.clear();
  mKind = RIRATextureContainer::KIND_NONE;
}

// A texture whose asynchronous load finished loads again from its file, as
// the workers did, so that it comes back after the context is lost.
bool RIRATexture::OnLoad() {
  // LOADED drops back to NONE so a later load reads the file again. While a worker is still
  // running, OnLoad refuses.
  if (mAsyncState == ASYNC_LOADED) mAsyncState = ASYNC_NONE;
  if (mAsyncState != ASYNC_NONE && mAsyncState != ASYNC_FAILED) return false;
  // The file is read only when no source is held; Init and FinishAsync have already taken one.
  if (!mFileName.empty() && !HasSource()) {
    ReadFile();
    if (!HasSource()) RIRAReportUnreadableFile("texture", mFileName.c_str(), "not an image the engine can decode");
  }
  ReadSize();
  return true;
}

void RIRATexture::ReadFile() {
  // Gzip and TEX files go through the workers' decode path. Other files try the image loader
  // first, then the container check.
  if (USFileUtil::CheckFileExists(mFileName.c_str(), true) && FileKindOf(mFileName) != FILE_OTHER) {
    Decoded decoded;
    DecodeFile(mFileName, FileKindOf(mFileName), decoded);
    mImage.Take(decoded.mImage);
    TakeContainer(decoded.mData, decoded.mKind);
    return;
  }
  mImage.Load(mFileName.c_str(), mTransform);
  if (mImage.IsOK()) return;
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(mFileName, bytes)) return;
  Decoded decoded;
  // Bytes that failed as an image and are not a container are dropped. Past this check, Recognise
  // always takes its container path.
  if (RIRATextureContainer::Recognise(bytes.data(), bytes.size()) == RIRATextureContainer::KIND_NONE) return;
  Recognise(bytes, mTransform, decoded);
  TakeContainer(decoded.mData, decoded.mKind);
}

void RIRATexture::ReadSize() {
  if (mImage.IsOK()) {
    SetSize(mImage.GetWidth(), mImage.GetHeight());
    return;
  }
  uint32_t width = 0;
  uint32_t height = 0;
  // With no source, the size stays as OnClear left it.
  if (RIRATextureContainer::GetSize(mKind, mData.data(), mData.size(), width, height)) SetSize(width, height);
}

// Loads from the values at index to index + 2 as the Lua load reads them;
// false when that is no source at all.
bool RIRATexture::LoadFrom(RIRALuaState& state, int index) {
  // The transform defaults to TRUECOLOR. A debug name is used only when the value at index + 2 is
  // a string.
  const uint32_t transform = state.GetValue<uint32_t>(index + 1, RIRAImage::TRUECOLOR);
  const char* debugName = state.IsType(index + 2, LUA_TSTRING) ? lua_tostring(state, index + 2) : nullptr;
  if (state.IsType(index, LUA_TSTRING)) {
    // A file path ignores the debug name; Init names the texture after its path.
    Init(lua_tostring(state, index), transform, nullptr);
  } else if (RIRAImage* image = state.GetLuaObject<RIRAImage>(index, false)) {
    Init(*image, debugName ? debugName : "(texture from RIRAImage)");
  } else if (RIRADataBuffer* buffer = state.GetLuaObject<RIRADataBuffer>(index, false)) {
    Init(*buffer, transform, debugName ? debugName : "(texture from RIRADataBuffer)");
  } else if (RIRAStream* stream = state.GetLuaObject<RIRAStream>(index, false)) {
    // A stream object without a USStream counts as no source.
    if (!stream->GetUSStream()) return false;
    Init(*stream->GetUSStream(), transform, debugName ? debugName : "(texture from RIRAStream)");
  } else {
    return false;
  }
  return true;
}

RIRAGfxState* RIRATexture::AffirmTexture(RIRALuaState& state, int index) {
  if (RIRATextureBase* texture = state.GetLuaObject<RIRATextureBase>(index, false)) return texture;
  if (RIRAMultiTexture* multiTexture = state.GetLuaObject<RIRAMultiTexture>(index, false)) return multiTexture;
  auto* texture = new RIRATexture();
  // The temporary retain is released on both the failure path and the success path.
  texture->Retain();
  // Only a texture left ready to create, in STATE_PRECREATE, is returned. A failed load or any
  // other state gives null.
  if (!texture->LoadFrom(state, index) || texture->GetResourceState() != STATE_PRECREATE) {
    texture->Release();
    return nullptr;
  }
  // Lua's until the caller retains it.
  texture->PushLuaUserdata(state);
  state.Pop(1);
  // This drops the C++ retain, leaving the texture to the Lua userdata's reference.
  texture->Release();
  return texture;
}

void RIRATexture::SerializeIn(RIRALuaState& state, RIRADeserializer&) {
  const std::string path = state.GetFieldString(-1, "mPath", "");
  // An empty path leaves the texture as it was, without clearing it.
  if (!path.empty()) Init(path.c_str(), RIRAImage::TRUECOLOR, nullptr);
}

void RIRATexture::SerializeOut(RIRALuaState& state, RIRASerializer&) {
  // A texture without a file writes an empty path, which SerializeIn then skips.
  const std::string path = mFileName.empty() ? mFileName : USFileUtil::GetRelativePath(mFileName.c_str());
  state.Push(path.c_str());
  lua_setfield(state, -2, "mPath");
}

void RIRATexture::RegisterLuaClass(RIRALuaState& state) {
  RIRATextureBase::RegisterLuaClass(state);
  state.SetConstants({
    {"CTEX_TYPE_NONE", RIRATextureContainer::KIND_NONE},
    {"CTEX_TYPE_TEX", RIRATextureContainer::KIND_TEX},
    {"CTEX_TYPE_PVR", RIRATextureContainer::KIND_PVR},
    {"CTEX_TYPE_DXT", RIRATextureContainer::KIND_DDS},
    {"CTEX_TYPE_ETC1", RIRATextureContainer::KIND_KTX},
  });
}

void RIRATexture::RegisterLuaFuncs(RIRALuaState& state) {
  RIRATextureBase::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"affirm", _affirm},
    {"getCompression", _getCompression},
    {"isLoaded", _isLoaded},
    {"load", _load},
    {"loadAsync", _loadAsync},
    {"loadSucceeded", _loadSucceeded},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

RIRATexture* Self(RIRALuaState& state) {
  if (!state.CheckParams(1, "U")) return nullptr;
  return state.GetLuaObject<RIRATexture>(1, true);
}

}  // namespace

int RIRATexture::_affirm(lua_State* L) {
  RIRALuaState state(L);
  if (RIRATexture* self = Self(state)) self->Affirm();
  return 0;
}

int RIRATexture::_getCompression(lua_State* L) {
  RIRALuaState state(L);
  RIRATexture* self = Self(state);
  if (!self) return 0;
  // OnCreate resets mKind, so after the GL texture exists this reports KIND_NONE.
  state.Push(self->mKind);
  return 1;
}

int RIRATexture::_isLoaded(lua_State* L) {
  RIRALuaState state(L);
  RIRATexture* self = Self(state);
  if (!self) return 0;
  const uint32_t async = self->mAsyncState;
  // This is true whenever no asynchronous load is running, including after one failed.
  state.Push(async == ASYNC_NONE || async == ASYNC_LOADED || async == ASYNC_FAILED);
  return 1;
}

int RIRATexture::_load(lua_State* L) {
  RIRALuaState state(L);
  // The arguments after self, from index 2, are the source, the transform and the debug name.
  if (RIRATexture* self = Self(state)) self->LoadFrom(state, 2);
  return 0;
}

int RIRATexture::_loadAsync(lua_State* L) {
  RIRALuaState state(L);
  RIRATexture* self = Self(state);
  // A non-string path is ignored, and no state changes.
  if (self && state.IsType(2, LUA_TSTRING)) self->LoadAsync(lua_tostring(L, 2));
  return 0;
}

int RIRATexture::_loadSucceeded(lua_State* L) {
  RIRALuaState state(L);
  RIRATexture* self = Self(state);
  if (!self) return 0;
  // This is also true when no asynchronous load was ever started.
  state.Push(self->mAsyncState == ASYNC_NONE || self->mAsyncState == ASYNC_LOADED);
  return 1;
}
