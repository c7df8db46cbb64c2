/*
 * Loads a Lua-visible data object from a file on the simulation's IO thread, tracking an atomic
 * state that moves from CREATED through LOADING to LOADED or FAILED. Load takes a reference and
 * starts a task whose RunTask reads the file; data needing adoption stays LOADING until OnTaskDone
 * adopts it and drops the reference. Sync pumps the IO thread until that hand-back. ReadContainer
 * and InflateStated read a tagged, deflated file while bounding the inflated size.
 */
#include "KXGameData.h"

#include "RIRASim.h"
#include "USFileStream.h"
#include "USFileUtil.h"
#include "USTask.h"
#include "USThread.h"
#include "USZip.h"

#include <algorithm>

namespace {

// Refuses bytes past its limit, which ends the inflation.
class KXCappedStream : public USStream {
 public:
  KXCappedStream(USMemStream& target, uint32_t limit) : mTarget(target), mLimit(limit) {}
  uint32_t GetCaps() override { return CAN_WRITE; }
  uint32_t GetCursor() override { return mTarget.GetCursor(); }
  uint32_t WriteBytes(const void* buffer, uint32_t size) override {
    // min keeps the subtraction from wrapping: with a limit of 101 and 100 bytes held, a 50-byte
    // write stores 1 byte, and every later write stores none.
    uint32_t room = mLimit - std::min(mLimit, mTarget.GetLength());
    return mTarget.WriteBytes(buffer, std::min(size, room));
  }

 private:
  USMemStream& mTarget;
  uint32_t mLimit;
};

// Deflate makes at most 1032 bytes of one; no game data file comes near the cap.
constexpr uint64_t kMaxDeflateRatio = 1032;
constexpr uint32_t kMaxPayloadSize = 256u << 20;

uint32_t ReadU32(USStream& stream) {
  uint8_t bytes[4] = {};
  if (stream.ReadBytes(bytes, 4) != 4) return 0;
  // Little-endian; the top byte is widened first so the shift by 24 stays unsigned. A short read
  // yields 0.
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

// Runs its load on the IO thread and lets its object go on the main thread:
// releasing a script's object touches the Lua state.
class KXGameData::LoadTask : public USTask<LoadTask> {
 public:
  LoadTask(KXGameData* owner, std::string path) : mOwner(owner), mPath(std::move(path)) {}
  void Execute() override { mOwner->RunTask(mPath); }

 private:
  KXGameData* mOwner;
  std::string mPath;
};

KXGameData::KXGameData() {
  RTTI_BEGIN(KXGameData)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

KXGameData::~KXGameData() = default;

bool KXGameData::IsLoaded() const {
  uint32_t state = GetState();
  return state == STATE_LOADED || state == STATE_FAILED;
}

void KXGameData::Load(const char* path) {
  // Only the first call acts; later calls leave a load in progress or finished as it is.
  if (GetState() != STATE_CREATED) return;
  RIRASim* sim = RIRAGlobals::GetPtr<RIRASim>();
  if (!path || !sim || !USFileUtil::CheckFileExists(path, true)) {
    mState.store(STATE_FAILED, std::memory_order_release);
    return;
  }
  // Retain keeps the object alive until OnTaskDone's Release; mTaskPending is set before the task
  // starts so Sync cannot miss it.
  Retain();
  mTaskPending = true;
  mState.store(STATE_LOADING, std::memory_order_release);
  auto* task = new LoadTask(this, USFileUtil::GetAbsoluteFilePath(path, true));
  task->SetThread(&sim->GetIOThread());
  task->SetDelegate(this, &KXGameData::OnTaskDone);
  task->Start();
}

void KXGameData::RunTask(const std::string& path) {
  bool ok = ReadFile(path.c_str());
  // When adoption is still needed the state stays LOADING, leaving the final store to OnTaskDone.
  if (!ok || !NeedsAdoption()) mState.store(ok ? STATE_LOADED : STATE_FAILED, std::memory_order_release);
}

void KXGameData::OnTaskDone(LoadTask*) {
  if (GetState() == STATE_LOADING) mState.store(Adopt() ? STATE_LOADED : STATE_FAILED, std::memory_order_release);
  mTaskPending = false;
  Release();
}

// Publishing the IO thread here hands the finished task back without waiting for the next frame.
bool KXGameData::Sync() {
  // Without a simulation the wait ends at once. OnSynced runs only when the load succeeded.
  while (mTaskPending) {
    RIRASim* sim = RIRAGlobals::GetPtr<RIRASim>();
    if (!sim) break;
    sim->GetIOThread().Publish();
    if (mTaskPending) USThread::Sleep(true);
  }
  return LoadSucceeded() && OnSynced();
}

bool KXGameData::ReadContainer(const char* path, uint32_t tag, USMemStream& payload, uint32_t& statedSize,
                               uint32_t* packedSize) {
  USFileStream file;
  if (!file.OpenRead(path)) return false;
  // Header: tag, stated size and packed size, each a little-endian 32-bit word; the packed size is
  // only reported, not checked.
  if (ReadU32(file) != tag) return false;
  statedSize = ReadU32(file);
  uint32_t packed = ReadU32(file);
  if (packedSize) *packedSize = packed;
  return InflateStated(file, payload, statedSize);
}

// At most one byte past the stated size is inflated, so that a small file
// cannot inflate without bound.
bool KXGameData::InflateStated(USStream& from, USMemStream& payload, uint32_t statedSize) {
  // Example: 1000 remaining bytes allow a stated size up to 1,032,000. The 256 MiB cap also keeps
  // statedSize + 1 from overflowing.
  if (statedSize > kMaxPayloadSize || statedSize > KXRemainingBytes(from) * kMaxDeflateRatio) return false;
  // Grown write by write, the stream would copy its chunk table over and over.
  payload.Reserve(statedSize);
  KXCappedStream capped(payload, statedSize + 1);
  USZip::Inflate(from, capped);
  payload.SetCursor(0);
  return true;
}

void KXGameData::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"load", _load},
    {"loadAsync", _loadAsync},
    {"isLoaded", _isLoaded},
    {"loadSucceeded", _loadSucceeded},
    {"sync", _sync},
    {nullptr, nullptr},
  };
  // A null name adds these to the table on the stack top, after the base class's functions.
  luaL_register(state, nullptr, kFunctions);
}

int KXGameData::_load(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "US")) return 0;
  KXGameData* self = state.GetLuaObject<KXGameData>(1, true);
  if (!self) return 0;
  self->Load(state.GetValue<const char*>(2, ""));
  // Blocks until the IO thread hands the task back, unlike loadAsync.
  self->Sync();
  return 0;
}

int KXGameData::_loadAsync(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "US")) return 0;
  KXGameData* self = state.GetLuaObject<KXGameData>(1, true);
  if (!self) return 0;
  self->Load(state.GetValue<const char*>(2, ""));
  return 0;
}

int KXGameData::_isLoaded(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  KXGameData* self = state.GetLuaObject<KXGameData>(1, true);
  if (!self) return 0;
  // True once the load has ended, whether it succeeded or failed.
  state.Push(self->IsLoaded());
  return 1;
}

int KXGameData::_loadSucceeded(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  KXGameData* self = state.GetLuaObject<KXGameData>(1, true);
  if (!self) return 0;
  state.Push(self->LoadSucceeded());
  return 1;
}

int KXGameData::_sync(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  KXGameData* self = state.GetLuaObject<KXGameData>(1, true);
  if (!self) return 0;
  state.Push(self->Sync());
  return 1;
}
