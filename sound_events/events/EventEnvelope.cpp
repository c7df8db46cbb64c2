/*
 * Reads envelope definitions from project files and evaluates them. An envelope is a list of
 * points ordered by position, and Evaluate interpolates between the two points around an input
 * using the later point's shape. From 0x410000 on, Read loads only indices into the project's
 * shared point table, which ResolvePoints must turn into values before evaluation. Both paths end
 * in OrderPoints. The EnvelopeEffect helpers and DecibelsToMillibels convert values into pitch
 * factors, millibels, seconds and spawn factors.
 */
#include "EventEnvelope.h"

#include "EventParameter.h"
#include "EventProject.h"
#include "EventSystem.h"
#include "ProjectFileReader.h"
#include "SKMemory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Effect names of files before 0x270000, in the order they are matched.
const struct {
  const char* name;
  uint32_t bit;
} kEffectNames[] = {
    {"Volume", EventEnvelope::EFFECT_VOLUME},
    {"Pitch", EventEnvelope::EFFECT_PITCH},
    {"Pan", EventEnvelope::EFFECT_PAN},
    {"Time offset", EventEnvelope::EFFECT_TIME_OFFSET},
    {"Surround pan", EventEnvelope::EFFECT_SURROUND_PAN},
    {"3D Speaker spread", EventEnvelope::EFFECT_SPREAD},
    {"Reverb Level", EventEnvelope::EFFECT_REVERB_LEVEL},
    {"Reverb Balance", EventEnvelope::EFFECT_REVERB_BALANCE},
    {"3D Pan Level", EventEnvelope::EFFECT_PAN_LEVEL},
    {"Spawn Intensity", EventEnvelope::EFFECT_SPAWN_INTENSITY},
};

// t is the fraction of the way from a to b, and b's shape picks the curve. SHAPE_SMOOTH uses
// 3t²−2t³, which leaves and reaches both ends flat.
float Segment(const EnvelopePointValue& a, const EnvelopePointValue& b, float x) {
  float t = (x - a.position) / (b.position - a.position);
  float y0 = a.value, y1 = b.value, lo = std::min(y0, y1), hi = std::max(y0, y1);
  switch (b.shape) {
    case EventEnvelope::SHAPE_SMOOTH:
      return y0 + (y1 - y0) * (3.0f * t * t - 2.0f * t * t * t);
    case EventEnvelope::SHAPE_LINEAR:
      return y0 + t * (y1 - y0);
    case EventEnvelope::SHAPE_EXPONENTIAL: {
      // u runs from the lower value toward the higher one, so the curve starts flat at the low end
      // in either direction. At u = 0.5 it covers about 3% of the span, since (sqrt(1025)−1)/1024
      // ≈ 0.030.
      float u = y0 < y1 ? t : 1.0f - t;
      return lo + (hi - lo) * (std::pow(1025.0f, u) - 1.0f) / 1024.0f;
    }
    case EventEnvelope::SHAPE_INVERSE_S: {
      // m runs from 0.5 at the low end to −0.5 at the high end. 0.5−4m³ then goes from 0 to 1
      // through 0.5, steep near the ends and flat in the middle.
      float m = (y0 < y1 ? 1.0f - t : t) - 0.5f;
      return lo + (hi - lo) * (0.5f - 4.0f * m * m * m);
    }
    // Any other shape value evaluates to 0.
    default:
      return 0.0f;
  }
}

}  // namespace

SKResult EventEnvelope::Read(ProjectFileReader& reader, uint32_t version, SimpleMemPool* pool, char** identifier,
                             char** parentIdentifier) {
  (void)pool;
  SKResult result = SK_OK;
  // Older files name the envelope and its parent by identifier strings; newer files give the
  // parent's index.
  if (version < 0x270000) {
    result = reader.ReadCountedString(nullptr, identifier);
    if (result == SK_OK) result = reader.ReadCountedString(nullptr, parentIdentifier);
  } else {
    result = reader.ReadS32(&parentIndex);
  }
  if (result == SK_OK) result = reader.ReadCountedString(nullptr, &name);
  if (result != SK_OK) return result;
  // An empty name is treated as no name.
  if (name && !*name) {
    FreeProjectString(nullptr, name);
    name = nullptr;
  }
  uint32_t word = 0, count = 0;
  result = reader.ReadS32(&dspIndex);
  // The cache bit is masked off so a cached result never comes from the file. The DSP bit of
  // flags2 is masked too, because the end of Read decides it.
  if (result == SK_OK && version >= 0x260000 && (result = reader.ReadU32(&word)) == SK_OK)
    flags |= word & ~FLAG_CACHE_VALID;
  if (result == SK_OK && version >= 0x390000 && (result = reader.ReadU32(&word)) == SK_OK)
    flags2 |= word & ~FLAG2_DSP;
  if (result == SK_OK) result = reader.ReadU32(&count);
  if (result != SK_OK) return result;
  bool shared = version >= 0x410000;
  // Bytes per point: 4 for a shared index, 12 for position, value and shape, and 8 for older
  // position/value pairs whose shape defaults to 1.
  uint32_t pointBytes = shared ? 4 : (version >= 0x0D0000 ? 12 : 8);
  // Counts above 0xFFFF cannot fit the 16-bit pointCount.
  if (count > 0xFFFF) return SK_ERR_FILE_BAD;
  if ((result = reader.CheckCount(count, pointBytes)) != SK_OK) return result;
  pointCount = static_cast<uint16_t>(count);
  if (count) {
    points = static_cast<EnvelopePointValue*>(SKCalloc(sizeof(EnvelopePointValue) * count));
    if (shared) pointIndices = static_cast<uint32_t*>(SKCalloc(sizeof(uint32_t) * count));
    if (!points || (shared && !pointIndices)) return SK_ERR_MEMORY;
  }
  for (uint32_t i = 0; i < count && result == SK_OK; ++i) {
    // Shared points are only indices at this stage; their values arrive in ResolvePoints.
    if (shared) {
      result = reader.ReadU32(&pointIndices[i]);
      continue;
    }
    points[i].shape = 1;
    result = reader.ReadF32(&points[i].position);
    if (result == SK_OK) result = reader.ReadF32(&points[i].value);
    if (result == SK_OK && version >= 0x0D0000) result = reader.ReadU32(&points[i].shape);
  }
  if (shared) flags2 |= FLAG2_SHARED_POINTS;
  if (result == SK_OK) result = reader.ReadU32(&parameterIndex);
  // mapping is stored as 1 for any nonzero word and 0 otherwise.
  if (result == SK_OK && version >= 0x1A0000 && (result = reader.ReadU32(&word)) == SK_OK) mapping = word ? 1 : 0;
  if (result != SK_OK) return result;

  // Old files name built-in effects by string. A match becomes the effect bit and drops the name,
  // and "Speaker spread" is read as "3D Speaker spread".
  if (version < 0x270000 && name) {
    const char* matched = std::strcmp(name, "Speaker spread") == 0 ? "3D Speaker spread" : name;
    for (const auto& effect : kEffectNames) {
      if (std::strcmp(matched, effect.name) != 0) continue;
      flags |= effect.bit;
      FreeProjectString(nullptr, name);
      name = nullptr;
      break;
    }
  }
  if (!(flags & (0xF8u | EFFECT_SPREAD | 0xFFFF3E00u)) && !(flags2 & FLAG2_SPEAKER_LEVELS)) flags2 |= FLAG2_DSP;
  // Shared points are ordered only after they are resolved.
  return shared ? SK_OK : OrderPoints();
}

// Each index names a point in the project's table. Its position and value are copied as raw 4-byte
// values, and an index the project cannot supply fails with SK_ERR_INTERNAL. The indices are freed
// afterwards, so a second call returns at once.
SKResult EventEnvelope::ResolvePoints(EventProject* project) {
  if (!pointIndices) return SK_OK;
  for (uint16_t i = 0; i < pointCount; ++i) {
    const EventProject::EnvelopePoint* point = nullptr;
    if (project->PointAt(pointIndices[i], &point) != SK_OK) return SK_ERR_INTERNAL;
    std::memcpy(&points[i].position, &point->position, 4);
    std::memcpy(&points[i].value, &point->value, 4);
    points[i].shape = point->shape;
  }
  SKFree(pointIndices);
  pointIndices = nullptr;
  return OrderPoints();
}

SKResult EventEnvelope::OrderPoints() {
  auto before = [](const EnvelopePointValue& a, const EnvelopePointValue& b) { return a.position < b.position; };
  if (std::is_sorted(points, points + pointCount, before)) return SK_OK;
  for (uint16_t i = 0; i < pointCount; ++i) {
    // NaN positions cannot be ranked, so such envelopes keep their file order.
    if (std::isnan(points[i].position)) return SK_OK;  // no order to put them in
  }
  auto* ordered = static_cast<EnvelopePointValue*>(SKAlloc(sizeof(EnvelopePointValue) * pointCount));
  if (!ordered) return SK_ERR_MEMORY;
  for (int i = 0; i < pointCount; ++i) {
    int place = EventSystem::RankInList(points[i], points, pointCount, &EnvelopePointValue::position);
    // Each point lands at its rank plus the number of earlier points at the same position. Ties
    // therefore keep file order and fill distinct slots.
    for (int j = 0; j < i; ++j) place += points[j].position == points[i].position;
    ordered[place] = points[i];
  }
  std::memcpy(points, ordered, sizeof(EnvelopePointValue) * pointCount);
  SKFree(ordered);
  return SK_OK;
}

void EventEnvelope::FreeContents(SimpleMemPool*) {
  FreeProjectString(nullptr, name);
  SKFree(points);
  SKFree(pointIndices);
  name = nullptr;
  points = nullptr;
  pointIndices = nullptr;
  pointCount = 0;
}

void EventEnvelope::Release(SimpleMemPool* pool) {
  // A refs of zero leaves the contents alone; the release that drops the count to zero frees them.
  if (refs && --refs == 0) FreeContents(pool);
}

float EventEnvelope::Evaluate(float x) {
  // The cache answers only an input exactly equal to the previous one.
  if ((flags & FLAG_CACHE_VALID) && x == cachedInput) return cachedOutput;
  float result = 0.0f;
  if (pointCount == 1) {
    result = points[0].value;
  } else if (pointCount > 1) {
    // Inputs at or past the last point give the last value; otherwise the first point beyond x
    // closes the segment. With linear points (0,0) and (1,1), x = 0.25 gives 0.25. With no points
    // the result is 0.
    result = points[pointCount - 1].value;
    for (uint16_t i = 1; i < pointCount; ++i) {
      if (x < points[i].position) {
        result = Segment(points[i - 1], points[i], x);
        break;
      }
    }
  }
  cachedInput = x;
  cachedOutput = result;
  flags |= FLAG_CACHE_VALID;
  return result;
}

float LayerEnvelope::Value() const {
  // Without a parameter the envelope is read at input 0.
  return definition->Evaluate(parameter ? parameter->Normalised() : 0.0f);
}

namespace EnvelopeEffect {

// Spans four octaves either way: v = 0, 0.5 and 1 give 1/16, 1 and 16.
float PitchFactor(float v) { return std::pow(2.0f, 8.0f * v - 4.0f); }

// v = 1 gives 0. For v = 0.5, 2000·log10(0.5) ≈ −602.06, and adding 0.5 then truncating toward
// zero gives −601. Zero or below floors at −10000.
int32_t LevelMillibels(float v) {
  return v <= 0.0f ? -10000 : static_cast<int32_t>(2000.0f * std::log10(v) + 0.5f);
}

// v = 0 gives 0 seconds and v = 1 gives about 60 seconds.
float TimeOffsetSeconds(float v) { return 0.39866656f * (std::exp(5.020597f * v) - 1.0f); }

// v = 0 gives 0 and v = 1 gives about 100.
float SpawnFactor(float v) { return 0.30780852f * (std::exp(5.786521f * v) - 1.0f); }

}  // namespace EnvelopeEffect

int32_t DecibelsToMillibels(float decibels) {
  if (!(decibels > -60.0f)) return -10000;  // NaN too
  // Saturated where the millibels leave the integer's range.
  long double hundred = std::min(static_cast<long double>(decibels) * 100.0L, 2147483647.0L);
  // Rounds half away from zero, so −3.5 dB becomes −350 and −3.456 dB becomes −346.
  return static_cast<int32_t>(hundred < 0 ? hundred - 0.5L : hundred + 0.5L);
}
