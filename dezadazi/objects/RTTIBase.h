#ifndef RTTIBASE_H
#define RTTIBASE_H

#include <cstddef>
#include <cstdint>

class RTTIRecord;

// A link from a deriving class to one of its direct bases.
class RTTILinkBase {
 public:
  explicit RTTILinkBase(RTTIRecord* base) : mBase(base) {}
  virtual ~RTTILinkBase() = default;
  // Byte distance from the object as the deriving class sees it to its base part.
  virtual std::ptrdiff_t GetOffset(void* object) const = 0;

  RTTIRecord* mBase;
};

// The engine's own type record of one class: its direct bases and, once an
// object of the class is cast, a jump table of every reachable class.
class RTTIRecord {
 public:
  static constexpr uint32_t kMaxLinks = 16;
  static constexpr uint32_t kMaxJumps = 16;

  template <typename T>
  static RTTIRecord* Get() {
    static RTTIRecord sRecord;
    return &sRecord;
  }

  template <typename T, typename S>
  void Inherit();

  void MarkLinked() { mLinked = true; }
  bool IsLinked() const { return mLinked; }
  bool IsBuilt() const { return mBuilt; }

  void* AsType(RTTIRecord* wanted, void* self) { return wanted == this ? self : FindType(wanted, self); }
  bool IsType(RTTIRecord* wanted, void* self) { return AsType(wanted, self) != nullptr; }
  void Complete(void* self);

 private:
  void* FindType(RTTIRecord* wanted, void* self);
  void BuildJumpTable(RTTIRecord* target, char* object, std::ptrdiff_t offset);

  RTTILinkBase* mLinks[kMaxLinks] = {};
  uint32_t mLinkCount = 0;
  bool mLinked = false;
  RTTIRecord* mJumps[kMaxJumps] = {};
  uint32_t mJumpCount = 0;
  std::ptrdiff_t mJumpOffsets[kMaxJumps] = {};
  bool mBuilt = false;
};

template <typename T, typename S>
class RTTILink : public RTTILinkBase {
 public:
  RTTILink() : RTTILinkBase(RTTIRecord::Get<S>()) {}
  std::ptrdiff_t GetOffset(void* object) const override {
    if (!object) return 0;
    T* derived = static_cast<T*>(object);
    S* base = derived;
    return reinterpret_cast<char*>(base) - reinterpret_cast<char*>(derived);
  }
};

template <typename T, typename S>
void RTTIRecord::Inherit() {
  static RTTILink<T, S> sLink;
  mLinks[mLinkCount++] = &sLink;
}

// Root of every engine class: the record of its most-derived class so far
// and the object's address as that class sees it.
class RTTIBase {
 public:
  RTTIBase();
  RTTIBase(const RTTIBase&) = delete;
  RTTIBase& operator=(const RTTIBase&) = delete;
  virtual ~RTTIBase() = default;
  virtual const char* TypeName() const { return "RTTIBase"; }

  template <typename T>
  T* AsType() {
    return static_cast<T*>(mRecord->AsType(RTTIRecord::Get<T>(), mSelf));
  }
  template <typename T>
  bool IsType() {
    return mRecord->IsType(RTTIRecord::Get<T>(), mSelf);
  }

  RTTIRecord* GetRecord() const { return mRecord; }

 protected:
  template <typename T>
  void RTTIBegin(T* self) {
    mRecord = RTTIRecord::Get<T>();
    mSelf = self;
  }
  template <typename T, typename S>
  void RTTIExtend() {
    if (!mRecord->IsLinked()) mRecord->Inherit<T, S>();
  }
  void RTTIEnd() { mRecord->MarkLinked(); }

 private:
  RTTIRecord* mRecord;
  void* mSelf;
};

// The RTTI block of every engine constructor:
//   RTTI_BEGIN(RIRAFoo) RTTI_EXTEND(RIRALuaObject) RTTI_END
#define RTTI_BEGIN(T) { using RTTISelf = T; RTTIBegin<T>(this);
#define RTTI_EXTEND(S) RTTIExtend<RTTISelf, S>();
#define RTTI_END RTTIEnd(); }

#endif
