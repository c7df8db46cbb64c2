#ifndef EVENTENVELOPE_H
#define EVENTENVELOPE_H

// Effect envelopes of complex events: a list of points that maps the value
// of an event parameter to a number applied to one effect of a layer
// (volume, pitch, pan, reverb levels, spawn rate, a DSP unit's parameter...).
// The definition is read from the project file and shared by the template's
// layer and the layers of its instances; each layer copy ties it to its own
// parameter and DSP unit through a LayerEnvelope link.

#include "EventTypes.h"

class EventParameter;
struct EventParameterDef;
class EventProject;
class ProjectFileReader;
class SimpleMemPool;
class SKDSP;

struct EnvelopePointValue {
  float position = 0.0f;
  float value = 0.0f;
  uint32_t shape = 1;
};

struct EventEnvelope {
  enum : uint32_t {
    FLAG_BYPASS_WANTED = 0x1,
    FLAG_BYPASS_APPLIED = 0x2,
    FLAG_DEFAULT = 0x4,
    EFFECT_VOLUME = 0x8,
    EFFECT_PITCH = 0x10,
    EFFECT_PAN = 0x20,
    EFFECT_TIME_OFFSET = 0x40,
    EFFECT_SURROUND_PAN = 0x80,
    EFFECT_SPREAD = 0x100,
    EFFECT_REVERB_LEVEL = 0x200,
    EFFECT_PAN_LEVEL = 0x400,
    EFFECT_REVERB_BALANCE = 0x800,
    EFFECT_SPAWN_INTENSITY = 0x1000,
    EFFECT_OCCLUSION = 0x2000,
    FLAG_CACHE_VALID = 0x4000,
    FLAG_NO_CENTRE = 0x8000,
    EFFECT_INPUT_LEVELS = 0xFFFF0000u,
  };
  enum : uint32_t { FLAG2_DSP = 0x1, FLAG2_POOL_POINTS = 0x2, FLAG2_SHARED_POINTS = 0x4, FLAG2_SPEAKER_LEVELS = 0xFF00 };
  enum : uint32_t { SHAPE_SMOOTH = 1, SHAPE_LINEAR = 2, SHAPE_EXPONENTIAL = 4, SHAPE_INVERSE_S = 8 };

  // Reads one envelope record; before 0x270000 the envelope's own and its
  // parent's identifiers come back to the caller (the layer), which owns them.
  SKResult Read(ProjectFileReader& reader, uint32_t version, SimpleMemPool* pool, char** identifier,
                char** parentIdentifier);
  // Replaces the indices of shared points by the points of the project's table.
  SKResult ResolvePoints(EventProject* project);
  // Puts points listed out of position order into it (ties keep their order),
  // so that evaluation walks them from left to right.
  SKResult OrderPoints();
  // Frees the name and the points (the record itself belongs to its layer).
  void FreeContents(SimpleMemPool* pool);
  void Release(SimpleMemPool* pool);
  bool IsDSP() const { return flags2 & FLAG2_DSP; }
  bool Skipped() const { return flags & FLAG_BYPASS_WANTED; }
  // The envelope's value at x; cached for repeated x.
  float Evaluate(float x);

  float cachedInput = 0.0f;
  float cachedOutput = 0.0f;
  uint32_t flags = FLAG_DEFAULT;
  uint32_t flags2 = 0;
  uint32_t refs = 0;
  char* name = nullptr;
  int32_t dspIndex = -1;
  int32_t parentIndex = -1;
  EventEnvelope* parent = nullptr;
  EventParameterDef* parameterDef = nullptr;
  uint32_t parameterIndex = 0;
  EnvelopePointValue* points = nullptr;
  uint32_t* pointIndices = nullptr;  // until resolved, for points of the project's table
  uint16_t pointCount = 0;
  uint32_t mapping = 0;
};

// One envelope in one layer copy.
class LayerEnvelope {
 public:
  enum : uint16_t { FLAG_DIRTY = 0x1 };

  // The envelope's value at its parameter's current value.
  float Value() const;

  USLeanLink link{this};
  EventEnvelope* definition = nullptr;
  LayerEnvelope* parent = nullptr;
  SKDSP* dsp = nullptr;
  EventParameter* parameter = nullptr;
  uint16_t flags = 0;
};

// Value mappings of the effects.
namespace EnvelopeEffect {
float PitchFactor(float v);       // 2^(8v - 4): four octaves either side of 0.5
int32_t LevelMillibels(float v);  // 2000 log10 v, -10000 at or below 0
float TimeOffsetSeconds(float v);  // 0 .. 60 s
float SpawnFactor(float v);       // 0 .. 100, 1 at 0.25
}  // namespace EnvelopeEffect

// Decibels to millibels, rounded half away from zero; -10000 at or below -60 dB.
int32_t DecibelsToMillibels(float decibels);

#endif
