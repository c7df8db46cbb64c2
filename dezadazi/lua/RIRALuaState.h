#ifndef RIRALUASTATE_H
#define RIRALUASTATE_H

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

#include "RTTIBase.h"
#include "USBox.h"
#include "USColorVec.h"
#include "zl_util.h"

#include <cstdint>
#include <initializer_list>
#include <string>

class RIRALuaObject;
class RIRALuaRef;

// A named number that a class publishes in its Lua table.
struct RIRALuaConstant {
  template <typename T>
  RIRALuaConstant(const char* name, T value) : mName(name), mValue(static_cast<lua_Number>(value)) {}

  const char* mName;
  lua_Number mValue;
};

// A thin value type over one Lua state: typed getters with defaults, pushers,
// field access, argument checking, modules and protected calls.
class RIRALuaState {
 public:
  RIRALuaState() = default;
  RIRALuaState(lua_State* state) : mState(state) {}
  RIRALuaState(const RIRALuaState&) = default;
  RIRALuaState& operator=(const RIRALuaState&) = default;
  virtual ~RIRALuaState() = default;

  operator lua_State*() const { return mState; }
  lua_State* Get() const { return mState; }
  bool IsValid() const { return mState != nullptr; }

  static const char* GetLuaTypeName(int type);

  int AbsIndex(int index) const { return index < 0 ? lua_gettop(mState) + index + 1 : index; }
  int GetTop() const { return lua_gettop(mState); }
  void SetTop(int top) const { lua_settop(mState, top); }
  void Pop(int n) const { lua_settop(mState, -n - 1); }
  void PushValue(int index) const { lua_pushvalue(mState, index); }
  bool IsType(int index, int type) const { return lua_type(mState, index) == type; }
  bool IsTableOrUserdata(int index) const;

  template <typename T>
  T GetValue(int index, T value) const;
  void* GetPtrUserData(int index) const;

  // The engine object at the index (a userdata, or a table holding one as
  // "_UserData") as class T; null when there is none or it is not a T.
  template <typename T>
  T* GetLuaObject(int index, bool verbose) const {
    RTTIBase* object = GetLuaObjectBase(index);
    if (!object) return nullptr;
    T* result = object->AsType<T>();
    if (!result && verbose) ReportBadCast(AbsIndex(index), object->TypeName());
    return result;
  }
  void ReportBadCast(int index, const char* typeName) const;

  void GetFieldByName(int index, const char* name) const;
  void GetFieldByKey(int index, int key) const;
  bool GetFieldWithType(int index, const char* name, int type) const;
  bool GetFieldWithTypeByKey(int index, int key, int type) const;
  template <typename T>
  T GetFieldValue(int index, const char* name, T value) const {
    index = AbsIndex(index);
    lua_getfield(mState, index, name);
    T result = GetValue<T>(-1, value);
    Pop(1);
    return result;
  }
  std::string GetFieldString(int index, const char* name, const char* value) const;
  void PushCopyOfTable(int index) const;
  // Sets each constant as a field of the table on top of the stack.
  void SetConstants(std::initializer_list<RIRALuaConstant> constants) const;

  int PushTableItr(int index) const;
  bool TableItrNext(int index) const;

  void PushNil() const { lua_pushnil(mState); }
  void Push(bool value) const { lua_pushboolean(mState, value ? 1 : 0); }
  void Push(const char* value) const { lua_pushstring(mState, value); }
  void Push(double value) const { lua_pushnumber(mState, value); }
  void Push(float value) const { lua_pushnumber(mState, value); }
  void Push(int value) const { lua_pushnumber(mState, value); }
  void Push(uint16_t value) const { lua_pushnumber(mState, value); }
  void Push(uint32_t value) const { lua_pushnumber(mState, value); }
  void Push(uint64_t value) const { lua_pushnumber(mState, static_cast<double>(value)); }
  void Push(void* value) const { lua_pushlightuserdata(mState, value); }
  void Push(lua_CFunction value) const { lua_pushcfunction(mState, value); }
  void Push(RIRALuaObject* object) const;
  bool Push(RIRALuaRef& ref) const;
  void PushPtrUserData(void* ptr) const;
  RIRALuaRef GetStrongRef(int index) const;
  RIRALuaRef GetWeakRef(int index) const;

  USBox GetBox(int index) const;
  USColorVec GetColor(int index, float r, float g, float b, float a) const;
  uint32_t GetColor32(int index, float r, float g, float b, float a) const;

  // Transforms of the string at the index; false, with nothing pushed, for
  // anything but a non-empty string.
  bool Inflate(int index, int windowBits) const;
  bool Deflate(int index, int level, int windowBits) const;
  bool Base64Decode(int index) const;
  bool Base64Encode(int index) const;

  bool CheckLuaParams(int start, const char* signature, bool verbose) const;
  // The argument check of every Lua method: made only while the runtime's
  // type-check switch is on. Arguments that match are let through
  // here, inline, since every bound method call makes this check.
  bool CheckParams(int start, const char* signature) const {
    return ParamsMatch(start, signature) || CheckMismatchedParams(start, signature);
  }
  // Whether a signature letter ('B', 'C', 'F', 'L', 'N', 'S', 'T', 'U'; any
  // other letter takes anything) accepts a value of the Lua type.
  static bool SignatureAccepts(char letter, int type) {
    switch (letter) {
      case 'B': return type == LUA_TBOOLEAN;
      case 'C': return type == LUA_TTHREAD;
      case 'F': return type == LUA_TFUNCTION;
      case 'L': return type == LUA_TLIGHTUSERDATA;
      case 'N': return type == LUA_TNUMBER;
      case 'S': return type == LUA_TSTRING;
      case 'T': return type == LUA_TTABLE;
      case 'U': return type == LUA_TUSERDATA || type == LUA_TTABLE;
      default: return true;
    }
  }

  int DebugCall(int nargs, int nresults) const;
  int RunString(const char* text, size_t length, int nargs, int nresults) const;
  void RegisterPreloadModule(int index, const char* name, bool autoload) const;
  void RegisterPreloadModule(lua_CFunction loader, const char* name, bool autoload) const;

  void BuildStackTrace(int level, std::string& text, bool verbose) const;
  std::string GetStackTrace(int level, bool verbose) const;
  void PrintStackTrace(ZLFILE* file, int level) const;
  bool ReportError(ZLFILE* file, int status) const;
  // A string or number error value as text, a NUL byte shown as "\0" so that
  // nothing after it is lost; false for any other value.
  bool GetErrorString(int index, std::string& text) const;
  // Any error value as text: strings and numbers as above, nil as "", other
  // values through their __tostring, else named by type as the standalone
  // interpreter names them.
  std::string GetErrorText(int index) const;

 protected:
  lua_State* mState = nullptr;

 private:
  RTTIBase* GetLuaObjectBase(int index) const;
  bool CheckMismatchedParams(int start, const char* signature) const;

  bool ParamsMatch(int start, const char* signature) const {
    // Past the top lua_type answers "none", which the letters treat as nil.
    for (int position = AbsIndex(start); *signature; ++position, ++signature) {
      if (!SignatureAccepts(*signature, lua_type(mState, position))) return false;
    }
    return true;
  }
};

// A Lua state wrapper that restores the stack top when it goes away.
class RIRAScopedLuaState : public RIRALuaState {
 public:
  RIRAScopedLuaState() = default;
  RIRAScopedLuaState(lua_State* state);
  RIRAScopedLuaState(const RIRALuaState& state);
  RIRAScopedLuaState(const RIRAScopedLuaState&) = delete;
  RIRAScopedLuaState& operator=(const RIRAScopedLuaState&) = delete;
  RIRAScopedLuaState(RIRAScopedLuaState&& other) noexcept;
  RIRAScopedLuaState& operator=(RIRAScopedLuaState&& other) noexcept;
  ~RIRAScopedLuaState() override;

  void SetRestoreTop(int index) { mRestoreTop = AbsIndex(index); }
  void PinTop() { mRestoreTop = GetTop(); }
  int GetRestoreTop() const { return mRestoreTop; }

 private:
  void Restore();
  int mRestoreTop = 0;
};

template <> bool RIRALuaState::GetValue<bool>(int index, bool value) const;
template <> const char* RIRALuaState::GetValue<const char*>(int index, const char* value) const;
template <> double RIRALuaState::GetValue<double>(int index, double value) const;
template <> float RIRALuaState::GetValue<float>(int index, float value) const;
template <> int RIRALuaState::GetValue<int>(int index, int value) const;
template <> int8_t RIRALuaState::GetValue<int8_t>(int index, int8_t value) const;
template <> uint8_t RIRALuaState::GetValue<uint8_t>(int index, uint8_t value) const;
template <> int16_t RIRALuaState::GetValue<int16_t>(int index, int16_t value) const;
template <> uint16_t RIRALuaState::GetValue<uint16_t>(int index, uint16_t value) const;
template <> uint32_t RIRALuaState::GetValue<uint32_t>(int index, uint32_t value) const;
template <> uint64_t RIRALuaState::GetValue<uint64_t>(int index, uint64_t value) const;
template <> void* RIRALuaState::GetValue<void*>(int index, void* value) const;

#endif
