#ifndef KXGAMEDATA_H
#define KXGAMEDATA_H

#include "RIRALuaClass.h"
#include "USMemStream.h"

#include <atomic>
#include <cstdint>
#include <string>

// The base of the game's data files (animations, rigs): a tagged container
// with a raw-deflated payload, loaded once, on the spot or on the IO thread.
// The load state is the only hand-over between the threads: the IO thread
// writes the data first and the state last.
class KXGameData : public virtual RIRALuaObject {
 public:
  enum : uint32_t {
    STATE_CREATED = 0,
    STATE_LOADING = 1,
    STATE_LOADED = 2,
    STATE_FAILED = 3,
  };

  KXGameData();
  ~KXGameData() override;

  // Starts loading; an object loads at most once.
  void Load(const char* path);
  // Waits for the load to end and its task to be let go; at once on an object never started.
  bool Sync();
  uint32_t GetState() const { return mState.load(std::memory_order_acquire); }
  bool IsLoaded() const;
  bool LoadSucceeded() const { return GetState() == STATE_LOADED; }

  void RegisterLuaFuncs(RIRALuaState& state) override;

  // Inflates a container's payload (InflateStated). False without the file, with
  // another tag or a refused size; the stated and the deflated size come back beside the payload.
  static bool ReadContainer(const char* path, uint32_t tag, USMemStream& payload, uint32_t& statedSize,
                            uint32_t* packedSize = nullptr);
  // Inflates a raw-deflate stream from the cursor on, at most one byte past the
  // stated size; false, before anything is allocated, for a stated size that the
  // rest of the stream could not inflate to or that passes the cap.
  static bool InflateStated(USStream& from, USMemStream& payload, uint32_t statedSize);

 protected:
  // IO thread: reads the file into data no other thread sees yet.
  virtual bool ReadFile(const char* path) = 0;
  // Main thread, after a successful read, for what only the main thread may
  // make (engine objects). The state stays loading until it has run.
  virtual bool NeedsAdoption() const { return false; }
  virtual bool Adopt() { return true; }
  // Main thread, at the end of a successful wait: whatever else the data needs before use.
  virtual bool OnSynced() { return true; }

 private:
  class LoadTask;

  void RunTask(const std::string& path);
  void OnTaskDone(LoadTask* task);

  static int _load(lua_State* L);
  static int _loadAsync(lua_State* L);
  static int _isLoaded(lua_State* L);
  static int _loadSucceeded(lua_State* L);
  static int _sync(lua_State* L);

  std::atomic<uint32_t> mState{STATE_CREATED};
  // Main thread only: the task still holds a retain of this object.
  bool mTaskPending = false;
};

// A little-endian field of the payload, or the fallback when the stream is exhausted.
template <typename T>
T KXReadField(USStream& stream, T fallback = T()) {
  T value;
  return stream.ReadBytes(&value, sizeof(T)) == sizeof(T) ? value : fallback;
}

inline uint64_t KXRemainingBytes(USStream& stream) {
  return static_cast<uint64_t>(stream.GetLength()) - stream.GetCursor();
}

#endif
