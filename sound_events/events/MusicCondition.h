#ifndef MUSICCONDITION_H
#define MUSICCONDITION_H

// Conditions that guard the music engine's choices: which entry segment a
// theme starts with and whether a link between segments may be taken. They
// are shared by reference count; a holder owns one reference, and a holder
// without a condition counts as always true.

#include "SKTypes.h"

#include <cstdint>

class ProjectFileReader;

// What a condition asks of the music state.
class MusicContext {
 public:
  virtual ~MusicContext() = default;
  virtual uint32_t CurrentTheme() = 0;  // 0: none
  virtual bool CueActive(uint32_t cue) = 0;
};

class MusicCondition {
 public:
  enum Kind { KIND_PARAMETER = 1, KIND_MUSIC_STATE = 2, KIND_CONSTANT = 3 };

  virtual ~MusicCondition() = default;
  virtual int GetKind() const = 0;
  virtual bool Equals(const MusicCondition& other) const = 0;
  virtual SKResult Evaluate(MusicContext& context, bool* result) const = 0;
  // A new condition of the same fields with count 1; null when out of memory.
  virtual MusicCondition* Clone() const = 0;

  void Retain() { ++mRefs; }
  void Release();
  int RefCount() const { return mRefs; }

 private:
  int mRefs = 1;
};

class ParameterCondition : public MusicCondition {
 public:
  enum Operator { EQUAL, GREATER, GREATER_EQUAL, LESS, LESS_EQUAL, BETWEEN, BETWEEN_INCLUSIVE };

  ParameterCondition(float a, float b, uint32_t parameter, int32_t op, bool negate)
      : mA(a), mB(b), mParameter(parameter), mOperator(op), mNegate(negate) {}
  int GetKind() const override { return KIND_PARAMETER; }
  bool Equals(const MusicCondition& other) const override;
  SKResult Evaluate(MusicContext& context, bool* result) const override;
  MusicCondition* Clone() const override;
  // The comparison alone, for a parameter value v.
  bool Compare(float v) const;

 private:
  float mA;
  float mB;
  uint32_t mParameter;
  int32_t mOperator;
  bool mNegate;
};

class MusicStateCondition : public MusicCondition {
 public:
  enum Mode { CURRENT_THEME = 0, CUE_ACTIVE = 1, NO_THEME = 2 };

  MusicStateCondition(int32_t mode, uint32_t theme, uint32_t cue) : mMode(mode), mTheme(theme), mCue(cue) {}
  int GetKind() const override { return KIND_MUSIC_STATE; }
  bool Equals(const MusicCondition& other) const override;
  SKResult Evaluate(MusicContext& context, bool* result) const override;
  MusicCondition* Clone() const override;

 private:
  int32_t mMode;
  uint32_t mTheme;
  uint32_t mCue;
};

class ConstantCondition : public MusicCondition {
 public:
  explicit ConstantCondition(bool value) : mValue(value) {}
  int GetKind() const override { return KIND_CONSTANT; }
  bool Equals(const MusicCondition& other) const override;
  SKResult Evaluate(MusicContext& context, bool* result) const override;
  MusicCondition* Clone() const override;

 private:
  bool mValue;
};

class ConditionHolder {
 public:
  ConditionHolder() = default;
  ~ConditionHolder() { Clear(); }
  ConditionHolder(const ConditionHolder&) = delete;
  ConditionHolder& operator=(const ConditionHolder&) = delete;

  // Takes another reference to `condition` (null: none), dropping the old one.
  void Set(MusicCondition* condition);
  void SetFrom(const ConditionHolder& other) { Set(other.mCondition); }
  void Clear() { Set(nullptr); }
  MusicCondition* Get() const { return mCondition; }
  // True without a condition.
  SKResult Evaluate(MusicContext& context, bool* result) const;

 private:
  MusicCondition* mCondition = nullptr;
};

// Reads a "cond" chunk whose header (size) was just read; the reader stands
// at its body, which ends at `end`.
SKResult ReadMusicCondition(ConditionHolder& holder, ProjectFileReader& reader, uint32_t size, uint32_t version);

#endif
