/*
 * Reads parameter definitions from project files and keeps per-event parameters. Each parameter
 * holds its value normalised to 0..1 between its own minimum and maximum. A definition is shared
 * by reference count among the parameters made on it, and velocity, seek speed and the manual flag
 * are written into that shared definition. Evaluate runs once per update: it saves the previous
 * value, then either computes a built-in kind (distance, listener angle, event angle) from 3D
 * positions, or moves an ordinary value by seek or velocity, wrapping or clamping it and stopping
 * at sustain points. Any change flags the layer envelopes registered through AddDependent.
 */
#include "EventParameter.h"

#include "Event.h"
#include "EventEnvelope.h"
#include "EventProject.h"
#include "EventSystem.h"
#include "ProjectFileReader.h"
#include "SKMemory.h"
#include "SKSystem.h"
#include "SimpleMemPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// With no pool the memory comes from the general heap. Deallocate must be given the same pool, or
// null.
void* Allocate(SimpleMemPool* pool, size_t bytes, int kind) { return pool ? pool->Alloc(bytes, kind) : SKAlloc(bytes); }

void Deallocate(SimpleMemPool* pool, void* memory) {
  if (pool)
    pool->Free(memory);
  else
    SKFree(memory);
}

float Clamp01(float value) { return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value); }

float Dot(const SKVector& a, const SKVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(const SKVector& v) { return std::sqrt(Dot(v, v)); }
SKVector Minus(const SKVector& a, const SKVector& b) { return SKVector{a.x - b.x, a.y - b.y, a.z - b.z}; }

// The listener nearest to `position`: its position, forward and up vectors.
struct Nearest {
  // The forward and up defaults are what is returned when no listener is examined.
  SKVector position, forward{0.0f, 0.0f, 1.0f}, up{0.0f, 1.0f, 0.0f};
};

Nearest NearestListener(const SKVector& position) {
  SKSystem* kit = EventSystem::Instance()->LowLevelSystem();
  int listeners = 1;
  kit->get3DNumListeners(&listeners);
  Nearest nearest;
  float best = 0.0f;
  for (int l = 0; l < listeners; ++l) {
    Nearest candidate;
    kit->get3DListenerAttributes(l, &candidate.position, nullptr, &candidate.forward, &candidate.up);
    float d = Length(Minus(position, candidate.position));
    // The first listener is always taken, and after that only strictly nearer ones replace it, so
    // a tie keeps the lower index.
    if (l == 0 || d < best) {
      best = d;
      nearest = candidate;
    }
  }
  return nearest;
}

}  // namespace

// Definitions.

SKResult EventParameterDef::Read(ProjectFileReader& reader, uint32_t version, SimpleMemPool* pool,
                                 EventParameterDef** out) {
  void* memory = Allocate(pool, sizeof(EventParameterDef), SimpleMemPool::KIND_PARAMETER_DEF);
  if (!memory) return SK_ERR_MEMORY;
  // Published before reading, so *out holds the partly read definition even when an error comes
  // back.
  auto* d = new (memory) EventParameterDef();
  *out = d;
  SKResult result = SK_OK;
  // From 0x410000 the name is an index into the project's strings, which ResolveName turns into
  // text later. Older files embed the string itself, which the definition then owns.
  if (version >= 0x410000) {
    result = reader.ReadU32(&d->nameIndex);
    d->nameIsIndex = true;
  } else {
    char* text = nullptr;
    result = reader.ReadCountedString(nullptr, &text);
    d->name = text;
    d->ownsName = true;
  }
  // After the first failure, u32 and f32 do nothing. This lets the fixed run of reads below go
  // unchecked, with result tested once at the end.
  auto u32 = [&reader, &result](uint32_t* value) {
    if (result == SK_OK) result = reader.ReadU32(value);
  };
  auto f32 = [&u32](float* value) {
    uint32_t raw = 0;
    u32(&raw);
    // Floats are stored as raw 32-bit patterns and copied bitwise.
    std::memcpy(value, &raw, 4);
  };
  uint32_t ignored = 0;
  // Files before 0x120000 carry two words that are read and dropped.
  if (version < 0x120000) {
    u32(&ignored);
    u32(&ignored);
  }
  f32(&d->velocity);
  f32(&d->minimum);
  f32(&d->maximum);
  if (version >= 0x100000) {
    u32(&d->flags);
  } else {
    // Older files store a primary word and a loop mode. Modes 0, 1 and 2 select clamp,
    // clamp-signal and loop, so mode 1 gives FLAG_CLAMP_SIGNAL; mode 3 or above, which is also the
    // default before 0x0B0000, adds nothing.
    uint32_t primary = 0, loop = 3;
    u32(&primary);
    if (version >= 0x0B0000) u32(&loop);
    if (primary) d->flags |= FLAG_PRIMARY;
    const uint32_t loops[] = {FLAG_CLAMP, FLAG_CLAMP_SIGNAL, FLAG_LOOP};
    if (loop < 3) d->flags |= loops[loop];
  }
  if (version >= 0x120000) f32(&d->seekSpeed);
  uint32_t envelopes = 0, points = 0;
  u32(&envelopes);
  if (version >= 0x0C0000) u32(&points);
  if (result != SK_OK) return result;
  // Every count is bounded by what the file can still hold.
  if ((result = reader.CheckCount(points, 4)) != SK_OK) return result;
  // The envelope count reads no data here. It only sizes the dependents array in Create.
  if (envelopes > reader.Remaining()) return SK_ERR_FILE_BAD;
  d->envelopeCount = static_cast<int32_t>(envelopes);
  if (points) {
    d->sustain = static_cast<float*>(SKAlloc(sizeof(float) * points));
    if (!d->sustain) return SK_ERR_MEMORY;
    d->sustainCount = static_cast<int32_t>(points);
    for (uint32_t i = 0; i < points; ++i) {
      f32(&d->sustain[i]);
      // Each sustain point is clamped into 0..1, so -0.5 becomes 0.
      d->sustain[i] = Clamp01(d->sustain[i]);
    }
  }
  return result;
}

void EventParameterDef::Release(SimpleMemPool* pool) {
  // Only the last reference destroys the definition. A name is freed only when the definition owns
  // it; names resolved from an index belong to the project.
  if (--refs > 0) return;
  if (ownsName) FreeProjectString(nullptr, const_cast<char*>(name));
  SKFree(sustain);
  this->~EventParameterDef();
  Deallocate(pool, this);
}

SKResult EventParameterDef::ResolveName(EventProject* project) {
  if (nameIsIndex) {
    SKResult result = project->StringAt(nameIndex, &name);
    if (result != SK_OK) return result;
    // Clearing the flag makes later calls do nothing. After a failure the name stays an index.
    nameIsIndex = false;
  }
  return SK_OK;
}

void EventParameterDef::ApplyBuiltInKind() {
  static const struct {
    const char* name;
    uint32_t kind;
  } kBuiltIns[] = {{"(distance)", KIND_DISTANCE}, {"(listener angle)", KIND_LISTENER_ANGLE},
                   {"(event angle)", KIND_EVENT_ANGLE}};
  for (const auto& builtIn : kBuiltIns) {
    // Only an exact match changes the flags, and then only the kind bits. A null or unmatched name
    // leaves the flags alone.
    if (name && std::strcmp(name, builtIn.name) == 0) flags = (flags & ~KIND_MASK) | builtIn.kind;
  }
}

// Parameters.

SKResult EventParameter::Create(EventParameterDef* definition, Event* event, SimpleMemPool* pool,
                                EventParameter** out) {
  void* memory = Allocate(pool, sizeof(EventParameter), SimpleMemPool::KIND_PARAMETER);
  if (!memory) return SK_ERR_MEMORY;
  auto* p = new (memory) EventParameter();
  p->mDefinition = definition;
  p->mEvent = event;
  // The range is copied from the definition, so it can differ per instance afterwards.
  p->mMinimum = definition->minimum;
  p->mMaximum = definition->maximum;
  // The dependents array is sized by the definition's envelope count. With no envelopes it stays
  // null, and AddDependent never writes into it.
  if (definition->envelopeCount > 0) {
    p->mDependents = static_cast<LayerEnvelope**>(SKCalloc(sizeof(LayerEnvelope*) * definition->envelopeCount));
    if (!p->mDependents) {
      p->~EventParameter();
      Deallocate(pool, p);
      return SK_ERR_MEMORY;
    }
  }
  // The reference is taken only on success, so a failed Create leaves the definition's count
  // unchanged.
  definition->AddRef();
  *out = p;
  return SK_OK;
}

void EventParameter::Release(SimpleMemPool* pool) {
  mDefinition->Release(pool);
  SKFree(mDependents);
  this->~EventParameter();
  Deallocate(pool, this);
}

void EventParameter::AddDependent(LayerEnvelope* link) {
  // Once the array is full, further dependents are dropped.
  if (mDependentCount < mDefinition->envelopeCount) mDependents[mDependentCount++] = link;
}

void EventParameter::FlagDependents() {
  for (int i = 0; i < mDependentCount; ++i) mDependents[i]->flags |= LayerEnvelope::FLAG_DIRTY;
}

bool EventParameter::Bound() const { return mEvent && mEvent->IsBoundInstance(); }

SKResult EventParameter::GetInfo(int* index, const char** name) {
  // Reports -1 when the parameter has no event.
  if (index) *index = mEvent ? mEvent->Implementation()->ParameterPosition(this) : -1;
  if (name) *name = mDefinition->Name();
  return SK_OK;
}

SKResult EventParameter::GetRange(float* minimum, float* maximum) const {
  if (minimum) *minimum = mMinimum;
  if (maximum) *maximum = mMaximum;
  return SK_OK;
}

SKResult EventParameter::SetValue(float value) {
  // Built-in kinds ignore values from the caller; Evaluate computes them.
  if (mDefinition->Kind()) return SK_OK;
  // Over a range of 0 to 10, 2.5 gives 0.25 and 15 gives 1. Equal minimum and maximum always give
  // 0.
  float v = mMinimum == mMaximum ? 0.0f : Clamp01((value - mMinimum) / (mMaximum - mMinimum));
  bool bound = Bound();
  if (v != mValue) {
    // With a seek speed on a playing bound event, EvaluateOrdinary moves the value toward the
    // target over the next updates. Otherwise the value jumps, and previous is set to match so
    // that RangeCrossed sees no sweep.
    if (mDefinition->seekSpeed != 0.0f && bound && mEvent->IsPlaying()) {
      mFlags |= FLAG_SEEKING;
      mTarget = v;
    } else {
      mValue = mPrevious = v;
    }
    FlagDependents();
    // On a bound instance, the built-ins are recomputed and a 0 ms update runs at once.
    if (bound) {
      SKResult result = mEvent->Implementation()->EvaluateBuiltInParameters();
      if (result == SK_OK) result = mEvent->Update(0);
      if (result != SK_OK) return result;
    }
  }
  // Marked on any set on a stopped bound instance, even when the value did not change.
  if (bound && !mEvent->IsPlaying()) mFlags |= FLAG_SET_WHILE_STOPPED;
  return SK_OK;
}

SKResult EventParameter::GetValue(float* value) const {
  if (!Bound()) return SK_ERR_INVALID_HANDLE;
  if (!value) return SK_ERR_INVALID_PARAM;
  *value = mMinimum + (mMaximum - mMinimum) * mValue;
  return SK_OK;
}

SKResult EventParameter::SetVelocity(float velocity) {
  if (!Bound()) return SK_ERR_INVALID_HANDLE;
  // This writes the shared definition, so every parameter made on it sees the change. The same
  // holds for seek speed and DisableAutomatic.
  mDefinition->velocity = velocity;
  return SK_OK;
}

SKResult EventParameter::GetVelocity(float* velocity) const {
  if (!velocity) return SK_ERR_INVALID_PARAM;
  *velocity = mDefinition->velocity;
  return SK_OK;
}

SKResult EventParameter::SetSeekSpeed(float speed) {
  if (!Bound()) return SK_ERR_INVALID_HANDLE;
  if (mDefinition->seekSpeed == speed) return SK_OK;
  mDefinition->seekSpeed = speed;
  return mEvent->Update(0);
}

SKResult EventParameter::GetSeekSpeed(float* speed) const {
  if (!speed) return SK_ERR_INVALID_PARAM;
  *speed = mDefinition->seekSpeed;
  return SK_OK;
}

SKResult EventParameter::SetUserData(uint32_t data) {
  mUserData = data;
  return SK_OK;
}

SKResult EventParameter::GetUserData(uint32_t* data) const {
  return SKAnswer(data, mUserData);
}

SKResult EventParameter::KeyOff() {
  if (!Bound()) return SK_ERR_INVALID_HANDLE;
  // Each pending key-off makes the sustain search pass over one more point.
  ++mKeyOffs;
  return SK_OK;
}

SKResult EventParameter::DisableAutomatic(bool disable) {
  if (!Bound()) return SK_ERR_INVALID_HANDLE;
  if (disable)
    mDefinition->flags |= EventParameterDef::FLAG_MANUAL;
  else
    mDefinition->flags &= ~EventParameterDef::FLAG_MANUAL;
  return SK_OK;
}

void EventParameter::SetRawValue(float raw) {
  // The raw value is in user units: a reading of 150 over a range of 0 to 100 becomes 1.
  float v = Clamp01((raw - mMinimum) / (mMaximum - mMinimum));
  if (v != mValue) mFlags |= FLAG_BUILT_IN_MOVED;
  mValue = v;
}

void EventParameter::ResetFromTemplate(const EventParameter* templ, bool fromDefinition) {
  mUserData = 0;
  // Either resets the range and value from the definition, or copies them from the template.
  // Seeking is cancelled in both cases.
  if (fromDefinition || !templ) {
    mMinimum = mDefinition->minimum;
    mMaximum = mDefinition->maximum;
    mValue = mPrevious = 0.0f;
  } else {
    mMinimum = templ->mMinimum;
    mMaximum = templ->mMaximum;
    mValue = templ->mValue;
    mPrevious = templ->mPrevious;
  }
  mFlags &= ~FLAG_SEEKING;
}

SKResult EventParameter::InRange(float start, float length, bool* inside) const {
  if (length < 0.0f || !inside) return SK_ERR_INVALID_PARAM;
  *inside = mValue >= start && (mValue < start + length || (mValue == 1.0f && mValue <= start + length + 0.000001f));
  return SK_OK;
}

SKResult EventParameter::RangeCrossed(float start, float length, bool* crossed) const {
  if (length < 0.0f || !crossed) return SK_ERR_INVALID_PARAM;
  // Without a wrap, the swept span lo..hi must overlap the region: from 0.2 to 0.4 crosses
  // 0.3..0.35. After a wrap from 0.9 to 0.1, the sweep covered 0.9..1 and 0..0.1, so a region is
  // crossed when it starts at or below 0.1 or ends above 0.9.
  float lo = std::min(mValue, mPrevious), hi = std::max(mValue, mPrevious), end = start + length;
  *crossed = (mFlags & FLAG_WRAPPED) ? (lo >= start || hi < end) : (lo < end && hi >= start);
  return SK_OK;
}

// Evaluation.

SKResult EventParameter::Evaluate(unsigned int ms) {
  uint32_t kind = mDefinition->Kind();
  // The wrap flag and the previous value are reset each update, so crossing checks see only this
  // update's motion.
  mFlags &= ~FLAG_WRAPPED;
  mPrevious = mValue;
  // While paused the value holds and equals previous, so nothing counts as crossed.
  if (mEvent->IsPausedHere()) return SK_OK;
  bool signalled = false;
  switch (kind) {
    case EventParameterDef::KIND_DISTANCE: EvaluateDistance(); break;
    case EventParameterDef::KIND_LISTENER_ANGLE: EvaluateListenerAngle(); break;
    case EventParameterDef::KIND_EVENT_ANGLE: EvaluateEventAngle(); break;
    default: EvaluateOrdinary(ms, &signalled); break;
  }
  if (signalled) mEvent->SetStateBits(Event::STATE_PARAMETER_END, true);
  if (mValue != mPrevious) FlagDependents();
  return SK_OK;
}

void EventParameter::EvaluateDistance() {
  bool moved = EventSystem::Instance()->StateFlags() & ES_STATE_LISTENER_MOVED;
  // Recomputed only when the listener or the event moved, and the event's moved bit is consumed
  // here.
  if (!moved && !(mEvent->StateFlags() & Event::STATE_MOVED)) return;
  mEvent->SetStateBits(Event::STATE_MOVED, false);
  const SKVector& position = mEvent->Position();
  if (mEvent->Mode() & SK_3D_HEADRELATIVE) {
    // A head-relative position is already measured from the listener.
    SetRawValue(Length(position));
    return;
  }
  SetRawValue(Length(Minus(position, NearestListener(position).position)));
}

int EventParameter::ListenerAngle(float forwardDot, float sideDot) {
  int f = static_cast<int>(256.0f * forwardDot), w = static_cast<int>(256.0f * sideDot);
  // Both dots at 0 would divide by zero below, so 0 is returned directly.
  if (!f && !w) return 0;
  // Integer approximation. Forward 1, side 0 traces to angle 1 and 0 degrees; forward 0, side 1
  // traces to 1608 and 90 degrees. A negative side makes the angle negative, and the result is
  // folded into -180..179.
  int a = std::abs(1024 * w) + 1, b = 1024 * f, angle;
  if (b < 0)
    angle = 2412 - ((a + b) / ((a - b) >> 10) * 804 >> 10);
  else
    angle = 804 - ((b - a) / ((a + b) >> 10) * 804 >> 10);
  if (w < 0) angle = -angle;
  int degrees = angle * 180 / 3216;
  if (degrees < 0) degrees += 360;
  if (degrees > 359) degrees -= 360;
  if (degrees >= 180) degrees -= 360;
  return degrees;
}

void EventParameter::EvaluateListenerAngle() {
  const SKVector& position = mEvent->Position();
  SKVector forward{0.0f, 0.0f, 1.0f}, side{1.0f, 0.0f, 0.0f}, direction = position;
  if (!(mEvent->Mode() & SK_3D_HEADRELATIVE)) {
    Nearest listener = NearestListener(position);
    direction = Minus(position, listener.position);
    forward = listener.forward;
    const SKVector& u = listener.up;
    // The side axis is forward crossed with the nearest listener's up. Head-relative events keep
    // fixed axes.
    side = SKVector{forward.y * u.z - forward.z * u.y, forward.z * u.x - forward.x * u.z,
                    forward.x * u.y - forward.y * u.x};
  }
  uint32_t init = EventSystem::Instance()->InitFlags();
  // Flips z on forward and direction but not on the side axis.
  if (init & INIT_OTHER_HANDEDNESS) {
    forward.z = -forward.z;
    direction.z = -direction.z;
  }
  float length = Length(direction);
  SKVector n = length > 0.0f ? SKVector{direction.x / length, direction.y / length, direction.z / length} : SKVector();
  // The exact mode gives an unsigned 0..180 from acos: a direction at right angles to forward
  // gives 90. Otherwise the signed integer approximation is used.
  if (init & INIT_EXACT_ANGLES) {
    SetRawValue(std::acos(std::max(-1.0f, std::min(1.0f, Dot(n, forward)))) * 180.0f / 3.14159265f);
    return;
  }
  SetRawValue(static_cast<float>(ListenerAngle(Dot(n, forward), Dot(n, side))));
}

void EventParameter::EvaluateEventAngle() {
  const SKVector& orientation = mEvent->Orientation();
  // An event with no orientation reads 0.
  if (orientation.x == 0.0f && orientation.y == 0.0f && orientation.z == 0.0f) {
    SetRawValue(0.0f);
    return;
  }
  const SKVector& position = mEvent->Position();
  // The direction runs from the event toward the listener, so an event facing the listener reads 0
  // and one facing away reads 180.
  SKVector direction = (mEvent->Mode() & SK_3D_HEADRELATIVE) ? SKVector{-position.x, -position.y, -position.z}
                                                              : Minus(NearestListener(position).position, position);
  if (EventSystem::Instance()->InitFlags() & INIT_OTHER_HANDEDNESS) direction.z = -direction.z;
  float length = Length(direction);
  SKVector n = length > 0.0f ? SKVector{direction.x / length, direction.y / length, direction.z / length} : SKVector();
  float angle = std::acos(std::max(-1.0f, std::min(1.0f, Dot(n, orientation)))) * 57.295776f;
  SetRawValue(std::max(0.0f, std::min(180.0f, angle)));
}

void EventParameter::EvaluateOrdinary(unsigned int ms, bool* signalled) {
  const EventParameterDef& d = *mDefinition;
  if (mFlags & FLAG_SEEKING) {
    // Seeking takes precedence over velocity. A speed of 0.5 over 100 ms moves 0.05, and the value
    // lands exactly on the target, which ends the seek.
    float step = d.seekSpeed * ms * 0.001f;
    if (mTarget <= mValue)
      mValue = std::max(mValue - step, mTarget);
    else
      mValue = std::min(mValue + step, mTarget);
    if (mValue == mTarget) mFlags &= ~FLAG_SEEKING;
    return;
  }
  if (d.velocity == 0.0f) return;
  // Velocity is in normalised units per second.
  mValue += d.velocity * ms * 0.001f;
  // Going past 1 with loop wraps the value (1.1 becomes 0.1) and sets FLAG_WRAPPED. The clamp
  // modes hold it at the end instead, and signal only in clamp-signal mode.
  if (mValue > 1.0f) {
    if (d.flags & EventParameterDef::FLAG_LOOP) {
      mFlags |= FLAG_WRAPPED;
      mValue -= 1.0f;
    } else if (d.flags & (EventParameterDef::FLAG_CLAMP | EventParameterDef::FLAG_CLAMP_SIGNAL)) {
      mValue = 1.0f;
      *signalled = d.flags & EventParameterDef::FLAG_CLAMP_SIGNAL;
    }
  } else if (mValue < 0.0f) {
    if (d.flags & EventParameterDef::FLAG_LOOP) {
      mFlags |= FLAG_WRAPPED;
      mValue += 1.0f;
    } else if (d.flags & (EventParameterDef::FLAG_CLAMP | EventParameterDef::FLAG_CLAMP_SIGNAL)) {
      mValue = 0.0f;
      *signalled = d.flags & EventParameterDef::FLAG_CLAMP_SIGNAL;
    }
  }
  // Stopping on a sustain point cancels the end signal.
  if (d.sustainCount && ApplySustain(d.velocity)) *signalled = false;
}

void EventParameter::ReachableRange(float* low, float* high, float* stop) const {
  *low = *high = *stop = mValue;
  if (mFlags & FLAG_SEEKING) {
    *stop = mTarget;
    *low = std::min(mValue, mTarget);
    *high = std::max(mValue, mTarget);
  }
  float velocity = mDefinition->velocity;
  if (velocity == 0.0f) return;
  // Pending key-offs are skipped only on a playing event.
  int skip = mEvent && mEvent->IsPlaying() ? mKeyOffs : 0;
  float end = velocity > 0.0f ? 1.0f : 0.0f, opposite = 1.0f - end, point = 0.0f;
  if (mDefinition->flags & EventParameterDef::FLAG_LOOP) {
    // A looping value first looks ahead to the end, then from the opposite end back up to itself,
    // so the reachable span may wrap around.
    if (FindSustain(mValue, end, &skip, &point)) {
      *stop = point;
      *low = std::min(*low, point);
    } else if (FindSustain(opposite, mValue, &skip, &point)) {
      *stop = point;
      if (point < *low)
        *high = point;
      else if (point > *high)
        *low = point;
      else
        *low = 0.0f, *high = 1.0f;
    } else {
      *stop = -1.0f;
      *low = 0.0f;
      *high = 1.0f;
    }
  } else {
    *stop = FindSustain(mValue, end, &skip, &point) ? point : end;
    *low = std::min(*low, *stop);
  }
  *high = std::max(*high, *stop);
}

bool EventParameter::FindSustain(float from, float to, int* skip, float* point) const {
  const float* points = mDefinition->sustain;
  int count = mDefinition->sustainCount;
  for (int k = 0; k < count; ++k) {
    // Points are scanned in order when rising and in reverse when falling, with both bounds
    // inclusive. For points 0.2, 0.5 and 0.8 from 0.1 to 0.9, a skip of 1 passes 0.2 and returns
    // 0.5 with skip left at 0.
    float p = from < to ? points[k] : points[count - 1 - k];
    bool between = from < to ? (from <= p && p <= to) : (from >= p && p >= to);
    if (!between) continue;
    if (*skip > 0) {
      --*skip;
      continue;
    }
    *point = p;
    return true;
  }
  return false;
}

bool EventParameter::ApplySustain(float velocity) {
  float point = 0.0f;
  int skip = mKeyOffs;
  bool stopped = false;
  // Without a wrap the search covers previous to value. After a wrap it covers previous to the end
  // first, and a hit there undoes the wrap; then it covers the opposite end to value.
  if (!(mFlags & FLAG_WRAPPED)) {
    if (mValue != mPrevious && (stopped = FindSustain(mPrevious, mValue, &skip, &point))) mValue = point;
  } else if (velocity > 0.0f) {
    if ((stopped = FindSustain(mPrevious, 1.0f, &skip, &point))) {
      mValue = point;
      mFlags &= ~FLAG_WRAPPED;
    } else if ((stopped = FindSustain(0.0f, mValue, &skip, &point))) {
      mValue = point;
    }
  } else {
    if ((stopped = FindSustain(mPrevious, 0.0f, &skip, &point))) {
      mValue = point;
      mFlags &= ~FLAG_WRAPPED;
    } else if ((stopped = FindSustain(1.0f, mValue, &skip, &point))) {
      mValue = point;
    }
  }
  // Key-offs used up by the search are removed for good.
  mKeyOffs = skip;
  return stopped;
}
