#ifndef EVENTPARAMETER_H
#define EVENTPARAMETER_H

// A control input of a complex event: a value kept normalised to 0..1 over
// the parameter's range, set by the game, moved by a velocity or a seek, or
// driven from the 3D situation (distance, listener angle, event angle).
// Layers choose their sounds by it and envelopes map it to effects. The
// definition read from the project file is shared by the template and its
// instances; each of them has its own parameter object.

#include "EventTypes.h"

class Event;
class EventProject;
class LayerEnvelope;
class ProjectFileReader;
class SimpleMemPool;

struct EventParameterDef {
  enum : uint32_t {
    FLAG_PRIMARY = 0x1,
    FLAG_CLAMP = 0x2,
    FLAG_CLAMP_SIGNAL = 0x4,
    FLAG_LOOP = 0x8,
    KIND_MASK = 0x30,
    KIND_DISTANCE = 0x10,
    KIND_LISTENER_ANGLE = 0x20,
    KIND_EVENT_ANGLE = 0x30,
    FLAG_SUSTAIN = 0x40,
    FLAG_MANUAL = 0x80,  // a built-in kind that the game sets like any other
  };

  // Reads a parameter definition record; sustain points are clamped to 0..1.
  static SKResult Read(ProjectFileReader& reader, uint32_t version, SimpleMemPool* pool, EventParameterDef** out);
  void AddRef() { ++refs; }
  void Release(SimpleMemPool* pool);
  // Takes the name from the project's strings when the record held an index.
  SKResult ResolveName(EventProject* project);
  // The kind of a parameter that the system feeds by its name: distance or an angle.
  void ApplyBuiltInKind();
  const char* Name() const { return name ? name : ""; }
  uint32_t Kind() const { return (flags & FLAG_MANUAL) ? 0 : (flags & KIND_MASK); }

  int32_t refs = 1;
  const char* name = nullptr;
  bool ownsName = false;
  uint32_t nameIndex = 0;
  bool nameIsIndex = false;
  float velocity = 0.0f;
  float minimum = 0.0f;
  float maximum = 1.0f;
  float seekSpeed = 0.0f;
  float* sustain = nullptr;
  int32_t sustainCount = 0;
  uint32_t flags = 0;
  int32_t envelopeCount = 0;
};

class EventParameter {
 public:
  enum : uint32_t { FLAG_SEEKING = 0x1, FLAG_SET_WHILE_STOPPED = 0x2, FLAG_WRAPPED = 0x4, FLAG_BUILT_IN_MOVED = 0x8 };
  enum : uint32_t { INIT_EXACT_ANGLES = 0x200, INIT_OTHER_HANDEDNESS = 0x2, INIT_DEFINITION_RANGES = 0x100 };

  static SKResult Create(EventParameterDef* definition, Event* event, SimpleMemPool* pool, EventParameter** out);
  void Release(SimpleMemPool* pool);

  SKResult GetInfo(int* index, const char** name);
  SKResult GetRange(float* minimum, float* maximum) const;
  SKResult SetValue(float value);
  SKResult GetValue(float* value) const;
  SKResult SetVelocity(float velocity);
  SKResult GetVelocity(float* velocity) const;
  SKResult SetSeekSpeed(float speed);
  SKResult GetSeekSpeed(float* speed) const;
  SKResult SetUserData(uint32_t data);
  SKResult GetUserData(uint32_t* data) const;
  SKResult KeyOff();
  SKResult DisableAutomatic(bool disable);

  // One evaluation step of `ms` milliseconds (0 while the event is paused).
  SKResult Evaluate(unsigned int ms);
  void SetRawValue(float raw);
  // Whether the value lies in [start, start + length) (1 counts at the end).
  SKResult InRange(float start, float length, bool* inside) const;
  // Whether the value passed over [start, start + length] since the last evaluation.
  SKResult RangeCrossed(float start, float length, bool* crossed) const;
  // The part of 0..1 the value can still reach and where it stops (-1: it
  // never stops). A range whose low exceeds its high wraps past 1 to 0.
  void ReachableRange(float* low, float* high, float* stop) const;
  // Takes range and value from the template's parameter of the same
  // definition, or the definition's range with value 0.
  void ResetFromTemplate(const EventParameter* templ, bool fromDefinition);
  // Marks the envelopes this parameter drives for re-application.
  void FlagDependents();
  void AddDependent(LayerEnvelope* link);

  EventParameterDef* Definition() const { return mDefinition; }
  float Normalised() const { return mValue; }
  float Previous() const { return mPrevious; }
  uint32_t Flags() const { return mFlags; }
  void SetFlags(uint32_t flags) { mFlags = flags; }
  void SetMaximum(float maximum) { mMaximum = maximum; }
  Event* Owner() const { return mEvent; }
  // The signed integer listener angle of an event seen from a listener.
  static int ListenerAngle(float forwardDot, float sideDot);

  USLeanLink mLink{this};

 private:
  EventParameter() = default;
  bool Bound() const;
  bool FindSustain(float from, float to, int* skip, float* point) const;
  // Holds the value at a sustain point it passed; true when one stopped it.
  bool ApplySustain(float velocity);
  void EvaluateDistance();
  void EvaluateListenerAngle();
  void EvaluateEventAngle();
  void EvaluateOrdinary(unsigned int ms, bool* signalled);

  EventParameterDef* mDefinition = nullptr;
  Event* mEvent = nullptr;
  float mValue = 0.0f;
  float mTarget = 0.0f;
  float mPrevious = 0.0f;
  int32_t mKeyOffs = 0;
  uint32_t mFlags = 0;
  float mMinimum = 0.0f;
  float mMaximum = 1.0f;
  LayerEnvelope** mDependents = nullptr;
  int32_t mDependentCount = 0;
  uint32_t mUserData = 0;
};

#endif
