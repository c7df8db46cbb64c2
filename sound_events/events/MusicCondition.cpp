/*
 * Evaluates, compares and copies three kinds of music condition, keeps one reference to a
 * condition in a holder, and reads a condition from a project file chunk. Parameter conditions
 * test a parameter's live value from the composition registry, state conditions ask the
 * MusicContext about its theme or a cue, and constant conditions return a stored value.
 * ReadMusicCondition empties the holder, limits the reader to the inner chunk, picks a body reader
 * by tag and hands the result to the holder.
 */
#include "MusicCondition.h"

#include "Composition.h"
#include "CompositionReader.h"
#include "ProjectFileReader.h"
#include "SKMemory.h"

#include <cmath>

namespace {

// |v - x| < 0.00001 in single precision; false for NaN.
bool Near(float v, float x) {
  return std::fabs(v - x) < 0.00001f;
}

}  // namespace

// The count starts at 1 for the creator; the Release that takes it to zero deletes the object.
void MusicCondition::Release() {
  if (--mRefs == 0) SKDelete(this);
}

bool ParameterCondition::Compare(float v) const {
  switch (mOperator) {
    case EQUAL: return Near(v, mA);
    case GREATER: return v > mA;
    case GREATER_EQUAL: return v > mA || Near(v, mA);
    case LESS: return v < mA;
    case LESS_EQUAL: return v < mA || Near(v, mA);
    case BETWEEN: return mA < v && v < mB;
    case BETWEEN_INCLUSIVE: return (mA < v && v < mB) || Near(v, mA) || Near(v, mB);
    default: return false;
  }
}

// A missing registry, repository or parameter returns SK_ERR_INTERNAL with *result unwritten;
// negation is applied after Compare, so a negated unknown operator yields true.
SKResult ParameterCondition::Evaluate(MusicContext&, bool* result) const {
  CompositionRegistry* registry = CompositionRegistry::Instance();
  ParameterRepository* parameters = registry ? registry->ExistingParameters() : nullptr;
  MusicParameter* parameter = parameters ? parameters->Find(mParameter) : nullptr;
  if (!parameter) return SK_ERR_INTERNAL;
  bool compared = Compare(parameter->value);
  *result = mNegate ? !compared : compared;
  return SK_OK;
}

// Bounds are compared exactly, without the tolerance Compare uses.
bool ParameterCondition::Equals(const MusicCondition& other) const {
  if (other.GetKind() != KIND_PARAMETER) return false;
  auto& o = static_cast<const ParameterCondition&>(other);
  return mA == o.mA && mB == o.mB && mParameter == o.mParameter && mOperator == o.mOperator && mNegate == o.mNegate;
}

MusicCondition* ParameterCondition::Clone() const {
  return SKNew<ParameterCondition>(*this);
}

SKResult MusicStateCondition::Evaluate(MusicContext& context, bool* result) const {
  switch (mMode) {
    case CURRENT_THEME: *result = context.CurrentTheme() == mTheme; break;
    case CUE_ACTIVE: *result = context.CueActive(mCue); break;
    case NO_THEME: *result = context.CurrentTheme() == 0; break;
    default: *result = false; break;
  }
  return SK_OK;
}

bool MusicStateCondition::Equals(const MusicCondition& other) const {
  if (other.GetKind() != KIND_MUSIC_STATE) return false;
  auto& o = static_cast<const MusicStateCondition&>(other);
  return mMode == o.mMode && mTheme == o.mTheme && mCue == o.mCue;
}

MusicCondition* MusicStateCondition::Clone() const {
  return SKNew<MusicStateCondition>(mMode, mTheme, mCue);
}

SKResult ConstantCondition::Evaluate(MusicContext&, bool* result) const {
  *result = mValue;
  return SK_OK;
}

bool ConstantCondition::Equals(const MusicCondition& other) const {
  return other.GetKind() == KIND_CONSTANT && static_cast<const ConstantCondition&>(other).mValue == mValue;
}

MusicCondition* ConstantCondition::Clone() const {
  return SKNew<ConstantCondition>(mValue);
}

void ConditionHolder::Set(MusicCondition* condition) {
  if (mCondition) mCondition->Release();
  mCondition = condition;
  if (mCondition) mCondition->Retain();
}

SKResult ConditionHolder::Evaluate(MusicContext& context, bool* result) const {
  if (!mCondition) {
    *result = true;
    return SK_OK;
  }
  return mCondition->Evaluate(context, result);
}

namespace {

SKResult ReadU8(ProjectFileReader& reader, uint8_t* value) {
  return reader.ReadBytes(value, 1);
}

// Body order: operator byte, negate byte, 32-bit parameter id, then mA and mB as floats. Only a
// negate byte of 1 means true, and operator bytes above 127 turn negative through int8_t, so
// Compare treats them as unknown.
SKResult ReadParameterCondition(ProjectFileReader& reader, MusicCondition** condition) {
  uint8_t op, negate;
  uint32_t parameter;
  float a, b;
  SKResult result = ReadU8(reader, &op);
  if (result == SK_OK) result = ReadU8(reader, &negate);
  if (result == SK_OK) result = reader.ReadU32(&parameter);
  if (result == SK_OK) result = reader.ReadF32(&a);
  if (result == SK_OK) result = reader.ReadF32(&b);
  if (result != SK_OK) return result;
  *condition = SKNew<ParameterCondition>(a, b, parameter, static_cast<int8_t>(op), negate == 1);
  return *condition ? SK_OK : SK_ERR_MEMORY;
}

SKResult ReadStateCondition(ProjectFileReader& reader, MusicCondition** condition) {
  uint8_t mode;
  uint32_t theme, cue;
  SKResult result = ReadU8(reader, &mode);
  if (result == SK_OK) result = reader.ReadU32(&theme);
  if (result == SK_OK) result = reader.ReadU32(&cue);
  if (result != SK_OK) return result;
  *condition = SKNew<MusicStateCondition>(static_cast<int8_t>(mode), theme, cue);
  return *condition ? SK_OK : SK_ERR_MEMORY;
}

SKResult ReadConstantCondition(ProjectFileReader& reader, MusicCondition** condition) {
  uint8_t value;
  SKResult result = ReadU8(reader, &value);
  if (result != SK_OK) return result;
  *condition = SKNew<ConstantCondition>(value == 1);
  return *condition ? SK_OK : SK_ERR_MEMORY;
}

}  // namespace

// The holder is cleared first, so any failure, an unknown tag included, leaves it empty and the
// guarded choice evaluates as true; a size of 8 reads nothing more.
SKResult ReadMusicCondition(ConditionHolder& holder, ProjectFileReader& reader, uint32_t size, uint32_t version) {
  holder.Clear();
  if (size == 8) return SK_OK;
  MusicChunk body;
  SKResult result = ReadMusicChunkHeader(reader, version, &body);
  if (result != SK_OK) return result;
  uint32_t outer = reader.PushLimit(body.End());
  MusicCondition* condition = nullptr;
  if (body.Is("cprm"))
    result = ReadParameterCondition(reader, &condition);
  else if (body.Is("cms "))
    result = ReadStateCondition(reader, &condition);
  else if (body.Is("cc  "))
    result = ReadConstantCondition(reader, &condition);
  else
    result = SK_ERR_INTERNAL;
  // The outer limit is restored before the result is checked, so the reader returns to its
  // enclosing chunk on success and on failure alike.
  reader.PopLimit(outer);
  if (result != SK_OK) return result;
  holder.Set(condition);
  // Set took a second reference; dropping the reader's own reference leaves the holder as the sole
  // owner.
  condition->Release();
  return SK_OK;
}
