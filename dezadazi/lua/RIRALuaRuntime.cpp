/*
 * Owns the main Lua state and the services around it. OpenLuaState creates the state with an
 * allocator that counts bytes, a panic handler and the two reference tables. LoadRuntimeLibs opens
 * the standard libraries, swaps in the engine random generator and whole-entry file reads, and
 * registers the engine module whose traceback function becomes the collector's error handler. The
 * collector runs in protected calls: a full cycle, repeated cycles until nothing changes, or steps
 * bounded by time budgets that hooks read. Live objects are counted, optionally gathered for type
 * histograms, and tagged with allocation traces for leak reports that can search the Lua graph for
 * references.
 */
#include "RIRALuaRuntime.h"

#include "RIRAHostCallbacks.h"
#include "RIRALuaObject.h"
#include "USDeviceTime.h"
#include "USFloat.h"
#include "zl_assert.h"
#include "zl_lua_gc.h"
#include "zl_util.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

// math.random and math.randomseed on the engine's 15-bit generator, so that
// scripts and the engine's own draws (particles among them) share one
// sequence and a seeded run repeats. Otherwise as the standard library's.
int MathRandom(lua_State* L) {
  // r lies in [0, 1) because the raw draw is reduced modulo the same divisor.
  double r = static_cast<double>(USFloat::RandRaw() % USFloat::RAND_MAX_15) / USFloat::RAND_MAX_15;
  switch (lua_gettop(L)) {
    case 0:
      lua_pushnumber(L, r);
      return 1;
    case 1: {
      int upper = luaL_checkint(L, 1);
      luaL_argcheck(L, 1 <= upper, 1, "interval is empty");
      // With upper 6 and r 0.5, floor(3) + 1 gives 4; results run from 1 to upper.
      lua_pushnumber(L, std::floor(r * upper) + 1);
      return 1;
    }
    case 2: {
      int lower = luaL_checkint(L, 1);
      int upper = luaL_checkint(L, 2);
      luaL_argcheck(L, lower <= upper, 2, "interval is empty");
      // Computed in double so upper - lower + 1 cannot overflow int; with lower 3, upper 5 and r
      // 0.9, floor(2.7) + 3 gives 5.
      lua_pushnumber(L, std::floor(r * (static_cast<double>(upper) - lower + 1)) + lower);
      return 1;
    }
    default:
      return luaL_error(L, "wrong number of arguments");
  }
}

int MathRandomSeed(lua_State* L) {
  // A negative seed is converted modulo 2^32, so -1 seeds with 4294967295.
  USFloat::SeedRand(static_cast<uint32_t>(luaL_checkint(L, 1)));
  return 0;
}

void ShareEngineRandom(lua_State* L) {
  lua_getglobal(L, "math");
  // Without the math library, nothing is replaced.
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_pushcfunction(L, MathRandom);
  lua_setfield(L, -2, "random");
  lua_pushcfunction(L, MathRandomSeed);
  lua_setfield(L, -2, "randomseed");
  lua_pop(L, 1);
}

bool AsksForAll(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TSTRING) return false;
  const char* format = lua_tostring(L, index);
  // Only the first two characters count, so "*a" and "*all" both ask for everything; reading
  // format[1] of a one-character string hits its terminator.
  return format[0] == '*' && format[1] == 'a';
}

// The rest of an archive entry in one read, which the archive layer inflates
// in one go straight into the buffer; a longer entry than it said still reads
// to its end. Errors answer as the standard read's do.
int ReadRestOfEntry(lua_State* L, ZLFILE* file, size_t left) {
  // Clearing first keeps an error flag left by an earlier read from being reported here.
  zl_clearerr(file);
  // The extra byte means that a read which fills the buffer shows the entry ran past its stated
  // size. With left 100 and 150 bytes remaining, the first read fills all 101, the buffer doubles
  // to 202 with its contents copied, and the next read adds 49, ending at 150.
  size_t capacity = left + 1, got = 0;
  // Buffers are userdata, so Lua frees them even if an error unwinds; lua_replace drops the
  // smaller one.
  char* data = static_cast<char*>(lua_newuserdata(L, capacity));
  while ((got += zl_fread(data + got, 1, capacity - got, file)) == capacity) {
    char* larger = static_cast<char*>(lua_newuserdata(L, capacity * 2));
    std::memcpy(larger, data, got);
    lua_replace(L, -2);
    data = larger;
    capacity *= 2;
  }
  if (zl_ferror(file)) {
    // errno is saved before strerror and the pushes can change it.
    int error = errno;
    lua_pushnil(L);
    lua_pushstring(L, std::strerror(error));
    lua_pushinteger(L, error);
    return 3;
  }
  lua_pushlstring(L, data, got);
  return 1;
}

// file:read("*a") on an archive entry takes the whole-entry path; every other
// read goes to the standard method, the upvalue.
int FileRead(lua_State* L) {
  auto* handle = static_cast<ZLFILE**>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
  // Gives -1 for a closed handle, for any call other than a single format that asks for
  // everything, and whenever zl_fentry_size answers negative.
  int64_t size = *handle && lua_gettop(L) == 2 && AsksForAll(L, 2) ? zl_fentry_size(*handle) : -1;
  if (size >= 0) {
    long position = zl_ftell(*handle);
    // The read position is clamped into [0, size]: size 500 at position 200 leaves 300 bytes, and
    // a negative ftell counts as 0.
    return ReadRestOfEntry(L, *handle, static_cast<size_t>(size - std::min<int64_t>(std::max(position, 0L), size)));
  }
  // The original read is inserted beneath the arguments, called with all of them, and every result
  // it gives is returned.
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

void ReadWholeEntries(lua_State* L) {
  luaL_getmetatable(L, LUA_FILEHANDLE);
  if (lua_istable(L, -1)) {
    // The original method becomes the wrapper's upvalue. If the handle metatable is missing, read
    // stays as it was, and the pop removes the metatable or the nil.
    lua_getfield(L, -1, "read");
    lua_pushcclosure(L, FileRead, 1);
    lua_setfield(L, -2, "read");
  }
  lua_pop(L, 1);
}

int RiraDebugCall(lua_State* L) {
  RIRALuaState state(L);
  state.DebugCall(0, 0);
  return 0;
}

// Objects that engine code still holds (singletons among them) are left
// alone: deleting them would leave their holders with a dangling pointer. So
// are objects in the middle of their own operation (a listener it calls asks).
int RiraDeleteLuaData(lua_State* L) {
  RIRALuaState state(L);
  RIRALuaObject* object = state.GetLuaObject<RIRALuaObject>(1, false);
  if (object && object->IsDeletableByScript()) delete object;
  return 0;
}

int RiraDump(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckLuaParams(1, "S.", true)) return 0;
  state.GetValue<const char*>(1, "");
  state.GetValue<bool>(3, true);
  return 0;
}

int RiraDumpStack(lua_State*) {
  return 0;
}

int RiraTraceback(lua_State* L) {
  const std::string message = RIRALuaState(L).GetErrorText(1);
  // Used as the message handler: it reports from level 1 and then gives the script's custom
  // traceback a turn.
  RIRALuaRuntime::ReportErrorTraceback(message.c_str(), L, 1);
  if (RIRALuaRuntime* runtime = RIRAGlobals::GetPtr<RIRALuaRuntime>()) runtime->CallCustomTraceback(L, message.c_str());
  return 0;
}

const luaL_Reg kRiraFunctions[] = {
  {"debugCall", RiraDebugCall},
  {"deleteLuaData", RiraDeleteLuaData},
  {"dump", RiraDump},
  {"dumpStack", RiraDumpStack},
  {"traceback", RiraTraceback},
  {nullptr, nullptr},
};

int OpenRiraModule(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  // luaL_register makes or reuses the table under that name and leaves it on the stack, so the
  // module returns it.
  luaL_register(L, name, kRiraFunctions);
  return 1;
}

// The collector's time budgets. The hooks run inside collector steps, once
// per single step, so they only read the clock and compare.
uint32_t sFrameBudget = 0;
// The frame hooks add time across the steps of a frame until SetGcFrameBudget resets the total;
// the duration hook measures from one fixed start.
uint64_t sFrameTicks = 0;
uint64_t sLastStamp = 0;
uint64_t sDurationStart = 0;
uint32_t sDurationBudget = 0;

uint64_t Stamp() {
  uint64_t stamp;
  USDeviceTime::GetTimeStamp(stamp);
  return stamp;
}

// Budgets compare with the low 32 bits of the microseconds.
uint32_t Microseconds(uint64_t ticks) {
  // 2^32 microseconds is about 71.6 minutes, the longest span these comparisons can tell apart.
  return static_cast<uint32_t>(USDeviceTime::TicksToMicrosecondsUnsigned(ticks));
}

int FrameBudgetLeft() {
  // Gives 1 while the time charged stays under budget: with a 2000 µs budget, steps charged 700,
  // 700 and 700 answer 1, 1, then 0 at 2100.
  return Microseconds(sFrameTicks) < sFrameBudget ? 1 : 0;
}

void ChargeFrameTime() {
  uint64_t now = Stamp();
  // Charges the time since the last stamp, so a frame's total adds up across steps.
  sFrameTicks += now - sLastStamp;
  sLastStamp = now;
}

int BeginFrameStep() {
  sLastStamp = Stamp();
  return FrameBudgetLeft();
}

int ContinueFrameStep() {
  ChargeFrameTime();
  return FrameBudgetLeft();
}

void EndFrameStep() {
  ChargeFrameTime();
}

int DurationLeft() {
  return Microseconds(Stamp() - sDurationStart) < sDurationBudget ? 1 : 0;
}

int StepCollector(lua_State* L) {
  // Run as a lua_CFunction so RunCollector can call it inside lua_pcall and catch finaliser
  // errors.
  lua_gc(L, LUA_GCSTEP, 10);
  return 0;
}

int CollectAll(lua_State* L) {
  lua_gc(L, LUA_GCCOLLECT, 0);
  return 0;
}

bool IsValidName(const char* text) {
  // Non-empty names made only of letters, digits and underscores are written as .name; anything
  // else gets brackets.
  if (!*text) return false;
  for (; *text; ++text) {
    if (!std::isalnum(static_cast<unsigned char>(*text)) && *text != '_') return false;
  }
  return true;
}

// The text of any key, through the global tostring; "?" when that fails.
std::string KeyText(lua_State* L, int key) {
  lua_getglobal(L, "tostring");
  lua_pushvalue(L, key);
  std::string text = "?";
  // Protected, so a key whose __tostring raises an error still gives "?"; the pop removes the
  // result or the error.
  if (lua_pcall(L, 1, 1, 0) == 0 && lua_isstring(L, -1)) text = lua_tostring(L, -1);
  lua_pop(L, 1);
  return text;
}

std::string ChildPath(lua_State* L, const std::string& path, int key) {
  // The type check comes before lua_tostring, which would turn a number key into a string in place
  // and upset lua_next. Keys "pos", "a b" and 3 give _G.t.pos, _G.t["a b"] and _G.t[3].
  if (lua_type(L, key) != LUA_TSTRING) return path + "[" + KeyText(L, key) + "]";
  const char* name = lua_tostring(L, key);
  if (IsValidName(name)) return path + "." + name;
  return path + "[\"" + name + "\"]";
}

}  // namespace

RIRALuaRuntime::RIRALuaRuntime() {
  RTTI_BEGIN(RIRALuaRuntime)
    RTTI_EXTEND(RIRAObject)
  RTTI_END
}

RIRALuaRuntime::~RIRALuaRuntime() {
  // Finalisers run through RunCollector while the state is still whole, so their errors are
  // reported before it closes.
  if (mMainState.IsValid()) RunCollector(CollectAll);
  CloseLuaState();
}

RIRAScopedLuaState RIRALuaRuntime::OpenLuaState() {
  // Reopening replaces any earlier state, and the ref tables are recreated in the new one.
  CloseLuaState();
  mMainState = RIRALuaState(lua_newstate(LuaAlloc, nullptr));
  lua_atpanic(mMainState, LuaPanic);
  mWeakRefTable.InitWeak(mMainState);
  mStrongRefTable.InitStrong(mMainState);
  return RIRAScopedLuaState(mMainState);
}

// The state is marked closed before lua_close, so that references cleared by
// the finalisers it runs only forget their ids.
void RIRALuaRuntime::CloseLuaState() {
  if (!mMainState.IsValid()) return;
  lua_State* L = mMainState;
  mMainState = RIRALuaState();
  mTraceback.Clear();
  mCustomTraceback.Clear();
  mWeakRefTable.Forget();
  mStrongRefTable.Forget();
  lua_close(L);
}

void RIRALuaRuntime::LoadRuntimeLibs(const char* moduleName) {
  RIRAScopedLuaState state = State();
  luaL_openlibs(state);
  ShareEngineRandom(state);
  ReadWholeEntries(state);
  state.RegisterPreloadModule(OpenRiraModule, moduleName, true);
  lua_getglobal(state, moduleName);
  lua_getfield(state, -1, "traceback");
  // Read from the global of the module's name. The traceback function is held strongly and used by
  // RunCollector as the message handler.
  mTraceback.SetStrongRef(state, -1);
}

namespace {

// Set while the host hears of an error that its caller has printed already.
bool sErrorPrinted = false;

}  // namespace

void RIRALuaRuntime::ReportErrorTraceback(const char* message, lua_State* L, int level) {
  RIRAHostCallbacks* callbacks = RIRAHostCallbacks::Current();
  RIRAErrorTracebackFunc traceback = callbacks ? callbacks->mErrorTraceback : nullptr;
  (traceback ? traceback : PrintErrorTraceback)(message, L, level);
}

void RIRALuaRuntime::ReportPrintedError(const char* message, lua_State* L, int level) {
  // The flag lets the default printer stay silent for an error its caller has already printed,
  // while a host callback still hears of it.
  sErrorPrinted = true;
  ReportErrorTraceback(message, L, level);
  sErrorPrinted = false;
}

void RIRALuaRuntime::PrintErrorTraceback(const char* message, lua_State* L, int level) {
  if (sErrorPrinted) return;
  zl_printf("%s\n", message);
  RIRALuaState(L).PrintStackTrace(nullptr, level);
}

// Called without the traceback handler and never while it runs already: a
// custom traceback that fails is reported once, not traced by itself again.
void RIRALuaRuntime::CallCustomTraceback(lua_State* L, const char* message) {
  if (mInCustomTraceback) return;
  RIRAScopedLuaState state(L);
  if (!mCustomTraceback.PushRef(state)) return;
  lua_pushstring(L, message);
  mInCustomTraceback = true;
  // No message handler is given, so a failing custom traceback cannot recurse into tracing;
  // mInCustomTraceback blocks nested calls.
  const int status = lua_pcall(L, 1, 0, 0);
  mInCustomTraceback = false;
  if (status != 0)
    zl_printf("-- the traceback function (RIRASim.setTraceback) failed: %s\n", state.GetErrorText(-1).c_str());
}

void RIRALuaRuntime::ForceFullCollect() {
  if (!mMainState.IsValid()) return;
  uint32_t bytes;
  uint32_t objects;
  // Repeats until one pass changes neither the byte total nor the object count: a finaliser that
  // deletes objects can free memory that only the next cycle reclaims.
  do {
    bytes = mTotalBytes;
    objects = mObjectCount;
    RunCollector(CollectAll);
  } while (bytes != mTotalBytes || objects != mObjectCount);
}

void RIRALuaRuntime::GcStepForDuration(uint32_t microseconds) {
  if (microseconds == 0 || !mMainState.IsValid()) return;
  sDurationStart = Stamp();
  sDurationBudget = microseconds;
  // The hook is installed only for this step and removed afterwards, so other steps are not cut
  // short.
  zl_lua_gc_set_duration_hook(DurationLeft);
  RunCollector(StepCollector);
  zl_lua_gc_set_duration_hook(nullptr);
}

// Finalisers are script code: one that raises an error is reported like any
// other script error instead of reaching the panic handler.
void RIRALuaRuntime::RunCollector(lua_CFunction collect) {
  RIRAScopedLuaState state = State();
  const bool traced = mTraceback.PushRef(state);
  // When there is no traceback, PushRef left a nil; it is removed, and 0 means no handler.
  if (!traced) state.Pop(1);
  const int handler = traced ? state.GetTop() : 0;
  lua_pushcfunction(state, collect);
  // With a handler, RiraTraceback has already reported the error; only unhandled errors are
  // printed here, and an error that is not a string gets placeholder text.
  if (lua_pcall(state, 0, 0, handler) == 0 || traced) return;
  const char* message = lua_tostring(state, -1);
  ReportErrorTraceback(message ? message : "<error in a finaliser>", state, 0);
}

void RIRALuaRuntime::RegisterLiveObject(RIRALuaObject* object) {
  ++mObjectCount;
  // The count is always kept, but the set used for histograms only while it is enabled, so objects
  // made while it was off are counted but not listed.
  if (mHistogramEnabled) mLiveObjects.insert(object);
  SetObjectStackTrace(object);
}

void RIRALuaRuntime::DeregisterLiveObject(RIRALuaObject* object) {
  --mObjectCount;
  if (mHistogramEnabled) mLiveObjects.erase(object);
}

void RIRALuaRuntime::SetObjectStackTrace(RIRALuaObject* object) {
  if (!object || !mMainState.IsValid() || !mLeakTrackingEnabled) return;
  // The stack trace text is also the key by which ReportLeaks groups objects.
  mLeakTraces[object] = mMainState.GetStackTrace(1, true);
}

void RIRALuaRuntime::ClearObjectStackTrace(RIRALuaObject* object) {
  if (object) mLeakTraces.erase(object);
}

void RIRALuaRuntime::SetHistogramEnabled(bool enabled) {
  mHistogramEnabled = enabled;
  if (!enabled) mLiveObjects.clear();
}

void RIRALuaRuntime::BuildHistogram(std::map<std::string, uint32_t>& histogram) const {
  for (RIRALuaObject* object : mLiveObjects) ++histogram[object->TypeName()];
}

void RIRALuaRuntime::ReportHistogram(ZLFILE* file) const {
  if (!mHistogramEnabled) return;
  std::map<std::string, uint32_t> histogram;
  BuildHistogram(histogram);
  int total = static_cast<int>(mLiveObjects.size());
  zl_printf_file(file, "tracking %d of %d allocated RIRAObjects\n", total, static_cast<int>(mObjectCount));
  for (const auto& entry : histogram) {
    // Percentages are of tracked objects, not of all counted ones.
    float percent = static_cast<float>(entry.second) / static_cast<float>(total) * 100.0f;
    zl_printf_file(file, "%-32.32s %d (%.2f%% of %d)\n", entry.first.c_str(), static_cast<int>(entry.second),
                   static_cast<double>(percent), total);
  }
}

void RIRALuaRuntime::PushHistogram(RIRALuaState& state) const {
  if (!mHistogramEnabled) {
    state.PushNil();
    return;
  }
  std::map<std::string, uint32_t> histogram;
  BuildHistogram(histogram);
  lua_newtable(state);
  for (const auto& entry : histogram) {
    lua_pushnumber(state, entry.second);
    lua_setfield(state, -2, entry.first.c_str());
  }
}

void RIRALuaRuntime::ReportLeaks(ZLFILE* file, bool printLuaRefs) {
  ForceFullCollect();
  std::map<std::string, std::vector<RIRALuaObject*>> groups;
  // After a full collection, only objects still alive have traces; those with identical traces are
  // reported together.
  for (const auto& entry : mLeakTraces) groups[entry.second].push_back(entry.first);

  zl_printf_file(file, "-- BEGIN LUA OBJECT LEAKS --\n");
  lua_State* L = mMainState;
  int top = L ? lua_gettop(L) : 0;
  for (const auto& group : groups) {
    const std::string& trace = group.first;
    const std::vector<RIRALuaObject*>& objects = group.second;
    std::string name = objects.front()->TypeName();
    zl_printf_file(file, "Allocation: %lu x %s\n%s\n", static_cast<unsigned long>(objects.size()), name.c_str(),
                   trace.c_str());
    for (RIRALuaObject* object : objects) {
      // One trace can group several types, and each change of type gets its own header.
      if (name != object->TypeName()) {
        name = object->TypeName();
        zl_printf_file(file, "Allocation: %s\n", name.c_str());
      }
      zl_printf_file(file, "\t(%6d) %p\n", static_cast<int>(object->GetRefCount()), static_cast<void*>(object));
    }
    if (printLuaRefs && L) {
      // A fresh visited table sits under the global table, which FindAndPrintLuaRefs walks from
      // the top; popping both restores the stack, as the assert below checks.
      lua_newtable(L);
      lua_pushvalue(L, LUA_GLOBALSINDEX);
      FindAndPrintLuaRefs(lua_gettop(L) - 1, "_G", file, objects);
      lua_pop(L, 2);
      zl_printf_file(file, "%s\n", trace.c_str());
    }
    zl_fflush(file);
  }
  if (L) ZL_ASSERT_MSG(top == lua_gettop(L), "top == lua_gettop ( L )");
  zl_printf_file(file, "-- END LUA LEAKS --\n");
}

void RIRALuaRuntime::FindAndPrintLuaRefs(int visited, const std::string& path, ZLFILE* file,
                                         const std::vector<RIRALuaObject*>& objects) {
  lua_State* L = mMainState;
  int type = lua_type(L, -1);
  // Only tables, functions and userdata can lead to further values or be an object's userdata.
  if (type != LUA_TTABLE && type != LUA_TFUNCTION && type != LUA_TUSERDATA) return;
  // Stops descending where the stack cannot grow, instead of overflowing in deep graphs.
  if (!lua_checkstack(L, 8)) return;
  lua_pushvalue(L, -1);
  lua_rawget(L, visited);
  bool seen = !lua_isnil(L, -1);
  lua_pop(L, 1);
  if (seen) return;
  // Marked before recursing, so cycles and shared tables are visited once.
  lua_pushvalue(L, -1);
  lua_pushboolean(L, 1);
  lua_rawset(L, visited);

  int value = lua_gettop(L);
  if (type == LUA_TTABLE) {
    lua_pushnil(L);
    // Only values are followed; keys only name the path.
    while (lua_next(L, value)) {
      FindAndPrintLuaRefs(visited, ChildPath(L, path, lua_gettop(L) - 1), file, objects);
      lua_pop(L, 1);
    }
  } else if (type == LUA_TFUNCTION) {
    for (int i = 1; const char* name = lua_getupvalue(L, value, i); ++i) {
      FindAndPrintLuaRefs(visited, path + "(" + name + ")", file, objects);
      lua_pop(L, 1);
    }
  } else {
    // A userdata matches when its pointer equals one of the group's objects, and only the first
    // match is printed.
    void* pointer = mMainState.GetPtrUserData(value);
    for (RIRALuaObject* object : objects) {
      if (static_cast<void*>(object) != pointer) continue;
      zl_printf_file(file, "\tLua Ref: %s = %s <%p>\n", path.c_str(), object->TypeName(), pointer);
      break;
    }
  }
  // Metatables of tables and userdata are walked under a "~mt" suffix.
  if (type != LUA_TFUNCTION && lua_getmetatable(L, value)) {
    FindAndPrintLuaRefs(visited, path + "~mt", file, objects);
    lua_pop(L, 1);
  }
}

void* RIRALuaRuntime::LuaAlloc(void*, void* block, size_t oldSize, size_t newSize) {
  RIRALuaRuntime* runtime = RIRAGlobals::GetPtr<RIRALuaRuntime>();
  if (newSize == 0) {
    // Only an existing block's oldSize is counted as freed or replaced.
    if (runtime && block) runtime->mTotalBytes -= static_cast<uint32_t>(oldSize);
    zl_free(block);
    return nullptr;
  }
  void* result = zl_realloc(block, newSize);
  if (runtime && result) {
    if (runtime->mAllocLogEnabled) zl_printf("Lua alloc: %d\n", static_cast<int>(newSize));
    // Unsigned arithmetic handles shrinking: going from 64 to 32 bytes adds 32 - 64, which modulo
    // 2^32 lowers the total by 32. A failed realloc leaves the total unchanged and returns null,
    // which Lua treats as out of memory.
    runtime->mTotalBytes += static_cast<uint32_t>(newSize) - static_cast<uint32_t>(block ? oldSize : 0);
  }
  return result;
}

int RIRALuaRuntime::LuaPanic(lua_State* L) {
  RIRALuaState state(L);
  state.PrintStackTrace(nullptr, 1);
  const char* message = lua_tostring(L, -1);
  zl_fprintf(zl_stderr, "PANIC: unprotected error in call to Lua API (%s)\n", message ? message : "");
  // Returning lets Lua end the process, as it does after any unprotected error.
  return 0;
}

void SetGcFrameBudget(uint32_t microseconds) {
  // A budget of 0 removes the frame hooks; any other budget restarts the charged total at zero.
  if (microseconds == 0) {
    zl_lua_gc_set_frame_hooks(nullptr, nullptr, nullptr);
    return;
  }
  sFrameTicks = 0;
  sFrameBudget = microseconds;
  zl_lua_gc_set_frame_hooks(BeginFrameStep, ContinueFrameStep, EndFrameStep);
}
