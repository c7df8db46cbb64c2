/*
 * Loads particle-designer XML files into a plugin that moves particles in one of two modes and
 * builds their sprites. _load reads the file through a file stream, parses it as XML and hands the
 * root to Parse. Parse walks the root's children and sends each one, by name, to a table of
 * readers that store attributes by position. Each nonzero variance reserves a user register, and
 * four more registers follow for the start position and motion, with mSize counting them all.
 * OnInit draws per-particle values into those registers, and OnRender reads them back to ease
 * color, size and rotation and to move the particle. The Lua getters expose what was read.
 */
#include "RIRAParticlePexPlugin.h"

#include "RIRALogMessages.h"
#include "RIRAXmlParser.h"
#include "USFileStream.h"
#include "USFloat.h"
#include "USInterpolate.h"

#include <tinyxml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Angles in the files are in degrees, while the trig functions and atan2 work in radians; these
// two factors convert between them.
constexpr float kDegToRad = 0.017453292f;
constexpr double kRadToDeg = 57.29577951308232;

// Numbers are read the same whatever the process's locale: a decimal point
// is always a point. Leading blanks and a plus sign are passed over; text
// that is no number, or a number out of range, reads as 0.
const char* NumberStart(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  // std::from_chars accepts neither leading white space nor a plus sign, so both are stepped over
  // here; a minus sign is left for it to read.
  return *text == '+' ? text + 1 : text;
}

float ParseFloat(const char* text) {
  const char* start = NumberStart(text);
  double value = 0.0;
  // Reading stops at the first character that fits no number, so "3px" reads as 3 and "abc" as 0.
  auto result = std::from_chars(start, start + std::strlen(start), value);
  return result.ec == std::errc() ? static_cast<float>(value) : 0.0f;
}

int32_t ParseInt(const char* text) {
  const char* start = NumberStart(text);
  int64_t value = 0;
  auto result = std::from_chars(start, start + std::strlen(start), value);
  return result.ec == std::errc() ? static_cast<int32_t>(value) : 0;
}

// The value of the element's attribute at a position in document order.
const char* AttributeAt(const TiXmlElement& element, uint32_t position) {
  // Attributes are taken by position, not by name: the first attribute of a gravity element is x
  // and the second y, whatever they are called. An element with fewer attributes than asked for
  // gives nullptr.
  const TiXmlAttribute* attribute = element.FirstAttribute();
  for (uint32_t i = 0; attribute && i < position; ++i) attribute = attribute->Next();
  return attribute ? attribute->Value() : nullptr;
}

void ReadFloats(const TiXmlElement& element, float* values, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    // A missing attribute leaves the earlier value untouched, whether that is the default or one
    // set by a previous element.
    if (const char* text = AttributeAt(element, i)) values[i] = ParseFloat(text);
  }
}

void ReadColor(const TiXmlElement& element, RIRAParticlePexPlugin::Param* channels) {
  for (uint32_t i = 0; i < 4; ++i) {
    // Only the value of each of the four channels is set here; their variances come from a
    // separate element.
    if (const char* text = AttributeAt(element, i)) channels[i].mValue = ParseFloat(text);
  }
}

float Linear(float from, float to, float t) {
  return USInterpolate::Interpolate(USInterpolate::LINEAR, from, to, t);
}

float Value(const RIRAParticlePexPlugin::Param& param, const float* user) {
  // A param with a register is read from the draw made for this particle at init; otherwise every
  // particle shares the file value.
  return param.mRegister != RIRAParticlePexPlugin::NO_REGISTER ? user[param.mRegister] : param.mValue;
}

// A fresh draw about the value into the param's register, when it has one.
void DrawInto(const RIRAParticlePexPlugin::Param& param, float* user, bool clampAtZero) {
  if (param.mRegister == RIRAParticlePexPlugin::NO_REGISTER) return;
  // The range is value ± variance, and clamping lifts only the low end: value 0.2 with variance
  // 0.5 draws from [0, 0.7] when clamped and from [-0.3, 0.7] otherwise.
  float lo = param.mValue - param.mVariance;
  if (clampAtZero) lo = std::max(0.0f, lo);
  user[param.mRegister] = RIRAParticleRand(lo, param.mValue + param.mVariance);
}

float Varied(const RIRAParticlePexPlugin::Param& param) {
  // Draws without storing and without a clamp, for values used only once at init.
  return RIRAParticleRand(param.mValue - param.mVariance, param.mValue + param.mVariance);
}

float Eased(const RIRAParticlePexPlugin::Param& from, const RIRAParticlePexPlugin::Param& to, const float* user,
            float t) {
  float start = Value(from, user);
  float end = Value(to, user);
  // Equal ends return the shared value with no interpolation.
  return start == end ? start : Linear(start, end, t);
}

}  // namespace

RIRAParticlePexPlugin::RIRAParticlePexPlugin() {
  RTTI_BEGIN(RIRAParticlePexPlugin)
    RTTI_EXTEND(RIRAParticlePlugin)
  RTTI_END
}

void RIRAParticlePexPlugin::AssignRegister(Param& param) {
  // Only a nonzero variance costs a register. Registers are numbered in the order the variance
  // elements are read, and mSize counts them. A variance element that appears twice takes a second
  // register, and the first is never read.
  if (param.mVariance != 0.0f) param.mRegister = static_cast<int32_t>(mSize++);
}

void RIRAParticlePexPlugin::ReadVariances(const TiXmlElement& element, Param* params, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    const char* text = AttributeAt(element, i);
    if (!text) continue;
    params[i].mVariance = ParseFloat(text);
    AssignRegister(params[i]);
  }
}

void RIRAParticlePexPlugin::ReadElement(const TiXmlElement& element) {
  using Reader = void (*)(RIRAParticlePexPlugin&, const TiXmlElement&);
  struct Entry {
    const char* mName;
    Reader mRead;
  };
  // Names are matched exactly, case included, and elements not in the table are ignored. Each
  // lambda captures nothing, so it converts to a plain function pointer. rotatePerSecondVariance
  // sets only the variance and gets no register; InitRadial draws it afresh into a motion register
  // instead.
  static const Entry kEntries[] = {
    {"angle", [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { ReadFloats(e, &p.mAngle.mValue, 1); }},
    {"angleVariance", [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { p.ReadVariances(e, &p.mAngle, 1); }},
    {"blendFuncSource",
     [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { p.mBlendSrc = ParseInt(AttributeAt(e, 0)); }},
    {"blendFuncDestination",
     [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { p.mBlendDst = ParseInt(AttributeAt(e, 0)); }},
    {"duration", [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { ReadFloats(e, &p.mDuration, 1); }},
    {"emitterType", [](RIRAParticlePexPlugin& p,
                       const TiXmlElement& e) { p.mEmitterType = static_cast<uint32_t>(ParseInt(AttributeAt(e, 0))); }},
    {"finishColor", [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { ReadColor(e, p.mFinishColor); }},
    {"finishColorVariance",
     [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { p.ReadVariances(e, p.mFinishColor, 4); }},
    {"finishParticleSize",
     [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { ReadFloats(e, &p.mFinishSize.mValue, 1); }},
    {"FinishParticleSizeVariance",
     [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { p.ReadVariances(e, &p.mFinishSize, 1); }},
    {"gravity", [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { ReadFloats(e, p.mGravity, 2); }},
    {"maxParticles",
     [](RIRAParticlePexPlugin& p, const TiXmlElement& e) {
       // Zero here makes DeriveEmission emit nothing.
       p.mMaxParticles = static_cast<uint32_t>(ParseInt(AttributeAt(e, 0)));
     }},
    {"maxRadius", [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { ReadFloats(e, &p.mMaxRadius.mValue, 1); }},
    {"maxRadiusVariance",
     [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { p.ReadVariances(e, &p.mMaxRadius, 1); }},
    {"minRadius", [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { ReadFloats(e, &p.mMinRadius, 1); }},
    {"particleLifeSpan",
     [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { ReadFloats(e, &p.mLifespan.mValue, 1); }},
    {"particleLifespanVariance",
     [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { p.ReadVariances(e, &p.mLifespan, 1); }},
    {"radialAcceleration",
     [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { ReadFloats(e, &p.mRadialAccel.mValue, 1); }},
    {"radialAccelVariance",
     [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { p.ReadVariances(e, &p.mRadialAccel, 1); }},
    {"rotatePerSecond",
     [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { ReadFloats(e, &p.mRotPerSecond.mValue, 1); }},
    {"rotatePerSecondVariance",
     [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { ReadFloats(e, &p.mRotPerSecond.mVariance, 1); }},
    {"rotationEnd", [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { ReadFloats(e, &p.mRotEnd.mValue, 1); }},
    {"rotationEndVariance", [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { p.ReadVariances(e, &p.mRotEnd, 1); }},
    {"rotationStart", [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { ReadFloats(e, &p.mRotStart.mValue, 1); }},
    {"rotationStartVariance",
     [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { p.ReadVariances(e, &p.mRotStart, 1); }},
    {"sourcePosition", [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { ReadFloats(e, p.mSourcePos, 2); }},
    {"sourcePositionVariance",
     [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { ReadFloats(e, p.mSourcePosVariance, 2); }},
    {"speed", [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { ReadFloats(e, &p.mSpeed.mValue, 1); }},
    {"speedVariance", [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { p.ReadVariances(e, &p.mSpeed, 1); }},
    {"startColor", [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { ReadColor(e, p.mStartColor); }},
    {"startColorVariance",
     [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { p.ReadVariances(e, p.mStartColor, 4); }},
    {"startParticleSize",
     [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { ReadFloats(e, &p.mStartSize.mValue, 1); }},
    {"startParticleSizeVariance",
     [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { p.ReadVariances(e, &p.mStartSize, 1); }},
    {"tangentialAcceleration",
     [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { ReadFloats(e, &p.mTangentialAccel.mValue, 1); }},
    {"tangentialAccelVariance",
     [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { p.ReadVariances(e, &p.mTangentialAccel, 1); }},
    {"texture", [](RIRAParticlePexPlugin& p, const TiXmlElement& e) { p.mTextureName = AttributeAt(e, 0); }},
  };
  // A linear search in which the first matching name wins.
  const char* name = element.Value();
  for (const Entry& entry : kEntries) {
    if (std::strcmp(entry.mName, name) == 0) {
      entry.mRead(*this, element);
      return;
    }
  }
}

// A root named "patricleEmitterConfig" is left unread, as it always was.
void RIRAParticlePexPlugin::Parse(const TiXmlElement& root) {
  if (std::strcmp(root.Value(), "patricleEmitterConfig") == 0) return;
  // Register numbering restarts at 0 on each parse.
  mSize = 0;
  for (const TiXmlElement* child = root.FirstChildElement(); child; child = child->NextSiblingElement()) {
    // Elements without attributes are skipped, so a reader that uses attribute 0 directly never
    // receives nullptr.
    if (child->FirstAttribute()) ReadElement(*child);
  }
  // Four fixed registers follow the variance registers. With three varied params, those take 0 to
  // 2, start x takes 3, start y 4, the motion pair 5 and 6, and mSize ends at 7. Setting
  // mStartXRegister is also what makes HasMotionRegisters true.
  mStartXRegister = static_cast<int32_t>(mSize);
  mStartYRegister = static_cast<int32_t>(mSize + 1);
  mMotionRegister[0] = static_cast<int32_t>(mSize + 2);
  mMotionRegister[1] = static_cast<int32_t>(mSize + 3);
  mSize += 4;
  // Emission depends on the final max particles and lifespan, so it is derived only after every
  // element has been read.
  DeriveEmission();
  // The lifespan range reported to Lua cannot start below zero.
  mLifespanMin = std::max(0.0f, mLifespan.mValue - mLifespan.mVariance);
  mLifespanMax = mLifespan.mValue + mLifespan.mVariance;
}

// One emission every lifespan / max particles seconds, gathered into
// emissions at least 0.05 s apart. No particles emit nothing; a lifespan
// that is not positive emits the whole maximum every time.
void RIRAParticlePexPlugin::DeriveEmission() {
  if (mMaxParticles == 0) {
    mEmission = 0;
    mFrequency = 0.0f;
    return;
  }
  float lifespan = mLifespan.mValue;
  // Seconds between single emissions: 100 particles over a 2 s lifespan give 1 / 50 = 0.02 s.
  mFrequency = lifespan > 0.0f ? 1.0f / (static_cast<float>(mMaxParticles) / lifespan) : 0.0f;
  mEmission = 1;
  // An interval of 0.05 s or more emits one particle each time: 10 particles over 1 s keep
  // emission 1 and frequency 0.1.
  if (mFrequency >= 0.05f) return;
  // Shorter intervals are batched: at 0.02 s, ceil(0.05 / 0.02) = 3 particles go out every 0.06 s.
  // A zero interval takes the whole maximum at once.
  double count = mFrequency > 0.0f ? std::ceil(0.05 / mFrequency) : mMaxParticles;
  // The count is capped to fit 32 bits before the cast.
  mEmission = static_cast<uint32_t>(std::min(count, 4294967295.0));
  mFrequency = static_cast<float>(mEmission) * mFrequency;
}

// Draws the per-particle look values that both modes share; a param without a register is skipped
// inside DrawInto.
void RIRAParticlePexPlugin::InitCommon(float* user) {
  for (uint32_t i = 0; i < 4; ++i) {
    // Colors and sizes are drawn with a floor of zero, while rotations may go negative.
    DrawInto(mStartColor[i], user, true);
    DrawInto(mFinishColor[i], user, true);
  }
  DrawInto(mStartSize, user, true);
  DrawInto(mFinishSize, user, true);
  DrawInto(mRotStart, user, false);
  DrawInto(mRotEnd, user, false);
}

// The emitter's direction turned by the angle becomes the unit direction in
// the velocity registers; the speed goes into the plugin's own.
void RIRAParticlePexPlugin::InitGravity(float* particle, float* user) {
  // The particle's incoming direction, in degrees, is the base the file's angle is added to. For
  // example, dx 0 and dy 1 give 90, and an angle of 45 then points at 135. A zero direction gives
  // base 0.
  float base = static_cast<float>(std::atan2(particle[RIRAParticle::PARTICLE_DY], particle[RIRAParticle::PARTICLE_DX]) *
                                  kRadToDeg);
  float angle = base + (mAngle.mRegister != NO_REGISTER ? Varied(mAngle) : mAngle.mValue);
  float dx = USFloat::Cos(angle * kDegToRad);
  float dy = USFloat::Sin(angle * kDegToRad);
  particle[RIRAParticle::PARTICLE_DX] = dx;
  particle[RIRAParticle::PARTICLE_DY] = dy;
  float speed = mSpeed.mValue;
  // A varied speed is kept in its register as well as used for the velocity.
  if (mSpeed.mRegister != NO_REGISTER) user[mSpeed.mRegister] = speed = Varied(mSpeed);
  user[mMotionRegister[0]] = speed * dx;
  user[mMotionRegister[1]] = speed * dy;
  // The start position is saved before anything moves the particle, because RenderGravity measures
  // the radial and tangential directions from it.
  user[mStartXRegister] = particle[RIRAParticle::PARTICLE_X];
  user[mStartYRegister] = particle[RIRAParticle::PARTICLE_Y];
  DrawInto(mRadialAccel, user, false);
  DrawInto(mTangentialAccel, user, false);
}

void RIRAParticlePexPlugin::InitRadial(float* particle, float* user) {
  // Radial mode ignores the particle's incoming direction and uses the file angle alone.
  float angle = mAngle.mRegister != NO_REGISTER ? Varied(mAngle) : mAngle.mValue;
  float dx = USFloat::Cos(angle * kDegToRad);
  float dy = USFloat::Sin(angle * kDegToRad);
  particle[RIRAParticle::PARTICLE_DX] = dx;
  particle[RIRAParticle::PARTICLE_DY] = dy;
  // Rotation speed in degrees per second, drawn here when varied because its variance has no
  // register of its own.
  user[mMotionRegister[0]] = mRotPerSecond.mVariance == 0.0f ? mRotPerSecond.mValue : Varied(mRotPerSecond);
  user[mStartXRegister] = particle[RIRAParticle::PARTICLE_X];
  user[mStartYRegister] = particle[RIRAParticle::PARTICLE_Y];
  float radius = mMaxRadius.mValue;
  if (mMaxRadius.mRegister != NO_REGISTER) user[mMaxRadius.mRegister] = radius = Varied(mMaxRadius);
  // The particle starts the largest radius away from its start point, along the angle.
  particle[RIRAParticle::PARTICLE_X] += dx * radius;
  particle[RIRAParticle::PARTICLE_Y] += dy * radius;
  // The angle is stored so that RenderRadial can advance it on each step.
  user[mMotionRegister[1]] = angle;
}

// A plugin that read no file has no registers to work in: it does nothing.
void RIRAParticlePexPlugin::OnInit(float* particle, float* user) {
  if (!HasMotionRegisters()) return;
  InitCommon(user);
  // Emitter type 0 is gravity mode; any other value is radial mode.
  if (mEmitterType == 0) {
    InitGravity(particle, user);
  } else {
    InitRadial(particle, user);
  }
}

void RIRAParticlePexPlugin::RenderGravity(float* particle, float* user, float dt) {
  float startX = user[mStartXRegister];
  float startY = user[mStartYRegister];
  // The position relative to the saved start; normalized, it gives the radial direction.
  float relX = particle[RIRAParticle::PARTICLE_X] - startX;
  float relY = particle[RIRAParticle::PARTICLE_Y] - startY;
  float accX = 0.0f;
  float accY = 0.0f;
  // These flags come from the file values, so a register is read only for an acceleration that is
  // configured.
  bool radial = mRadialAccel.mValue != 0.0f || mRadialAccel.mVariance != 0.0f;
  bool tangential = mTangentialAccel.mValue != 0.0f || mTangentialAccel.mVariance != 0.0f;
  if (radial || tangential) {
    float length = std::sqrt(relX * relX + relY * relY);
    // At the start point there is no direction, so both accelerations add nothing.
    float nx = length == 0.0f ? 0.0f : relX / length;
    float ny = length == 0.0f ? 0.0f : relY / length;
    if (radial) {
      float accel = Value(mRadialAccel, user);
      // With rel (3, 4), n is (0.6, 0.8). A radial 10 then adds (6, 8), and a tangential 10 adds
      // (-8, 6), which is n turned a quarter turn.
      accX += nx * accel;
      accY += ny * accel;
    }
    if (tangential) {
      float accel = Value(mTangentialAccel, user);
      accX += -ny * accel;
      accY += nx * accel;
    }
  }
  float& velX = user[mMotionRegister[0]];
  float& velY = user[mMotionRegister[1]];
  // Velocity is updated first and the new velocity then moves the particle, so a step's
  // acceleration already shows in that step's move.
  velX += (mGravity[0] + accX) * dt;
  velY += (mGravity[1] + accY) * dt;
  particle[RIRAParticle::PARTICLE_X] = startX + relX + velX * dt;
  particle[RIRAParticle::PARTICLE_Y] = startY + relY + velY * dt;
}

void RIRAParticlePexPlugin::RenderRadial(float* particle, float* user, float t, float dt) {
  float& angle = user[mMotionRegister[1]];
  // The stored angle advances by the rotation speed times the step's dt.
  angle += user[mMotionRegister[0]] * dt;
  // The radius eases linearly with t from the per-particle largest radius to the smallest: 100 to
  // 0 at t = 0.5 gives 50.
  float radius = Linear(Value(mMaxRadius, user), mMinRadius, t);
  // The particle is placed on the circle about the saved start, on the side opposite the stored
  // angle's direction.
  particle[RIRAParticle::PARTICLE_X] = user[mStartXRegister] - USFloat::Cos(angle * kDegToRad) * radius;
  particle[RIRAParticle::PARTICLE_Y] = user[mStartYRegister] - USFloat::Sin(angle * kDegToRad) * radius;
}

bool RIRAParticlePexPlugin::OnRender(float* particle, float* user, RIRAParticleSprite& sprite, float t0, float t1,
                                     float term) {
  // Returns false, with no sprite, when no file was read.
  if (!HasMotionRegisters()) return false;
  float t = t1;
  // dt is the time span scaled by term: t0 0.4, t1 0.5 and term 2 give 0.2. t1 alone is the easing
  // position for the look values.
  float dt = (t1 - t0) * term;
  float* color[4] = {&sprite.mRed, &sprite.mGreen, &sprite.mBlue, &sprite.mAlpha};
  // Each channel eases linearly from its start value to its finish value, using the per-particle
  // draw where the channel is varied.
  for (uint32_t i = 0; i < 4; ++i) {
    *color[i] = Linear(Value(mStartColor[i], user), Value(mFinishColor[i], user), t);
  }
  // One size sets both scales.
  sprite.mXScl = sprite.mYScl = Eased(mStartSize, mFinishSize, user, t);
  sprite.mZRot = Eased(mRotStart, mRotEnd, user, t);
  if (mEmitterType == 0) {
    RenderGravity(particle, user, dt);
  } else {
    RenderRadial(particle, user, t, dt);
  }
  sprite.mX = particle[RIRAParticle::PARTICLE_X];
  sprite.mY = particle[RIRAParticle::PARTICLE_Y];
  // Every sprite uses deck item 1.
  sprite.mIndex = 1;
  return true;
}

void RIRAParticlePexPlugin::RegisterLuaClass(RIRALuaState& state) {
  RIRAParticlePlugin::RegisterLuaClass(state);
  // load is registered on the class, so scripts call it without an instance; the getters below are
  // instance methods.
  static const luaL_Reg kFunctions[] = {
    {"load", _load},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

void RIRAParticlePexPlugin::RegisterLuaFuncs(RIRALuaState& state) {
  RIRAParticlePlugin::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"getBlendMode", _getBlendMode}, {"getDuration", _getDuration},       {"getEmission", _getEmission},
    {"getFrequency", _getFrequency}, {"getLifespan", _getLifespan},       {"getMaxParticles", _getMaxParticles},
    {"getRect", _getRect},           {"getTextureName", _getTextureName}, {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

// Each getter takes the plugin as its first argument and returns nothing when the check or the
// lookup fails.
RIRAParticlePexPlugin* Self(RIRALuaState& state) {
  if (!state.CheckParams(1, "U")) return nullptr;
  return state.GetLuaObject<RIRAParticlePexPlugin>(1, true);
}

}  // namespace

int RIRAParticlePexPlugin::_getBlendMode(lua_State* L) {
  RIRALuaState state(L);
  RIRAParticlePexPlugin* self = Self(state);
  if (!self) return 0;
  state.Push(self->mBlendSrc);
  state.Push(self->mBlendDst);
  // The source and destination blend factors, as the integers read from the file.
  return 2;
}

int RIRAParticlePexPlugin::_getDuration(lua_State* L) {
  RIRALuaState state(L);
  RIRAParticlePexPlugin* self = Self(state);
  if (!self) return 0;
  state.Push(self->mDuration);
  return 1;
}

int RIRAParticlePexPlugin::_getEmission(lua_State* L) {
  RIRALuaState state(L);
  RIRAParticlePexPlugin* self = Self(state);
  if (!self) return 0;
  state.Push(self->mEmission);
  return 1;
}

int RIRAParticlePexPlugin::_getFrequency(lua_State* L) {
  RIRALuaState state(L);
  RIRAParticlePexPlugin* self = Self(state);
  if (!self) return 0;
  state.Push(self->mFrequency);
  return 1;
}

int RIRAParticlePexPlugin::_getLifespan(lua_State* L) {
  RIRALuaState state(L);
  RIRAParticlePexPlugin* self = Self(state);
  if (!self) return 0;
  // The lifespan range computed by Parse, its minimum clamped at zero.
  state.Push(self->mLifespanMin);
  state.Push(self->mLifespanMax);
  return 2;
}

int RIRAParticlePexPlugin::_getMaxParticles(lua_State* L) {
  RIRALuaState state(L);
  RIRAParticlePexPlugin* self = Self(state);
  if (!self) return 0;
  state.Push(self->mMaxParticles);
  return 1;
}

int RIRAParticlePexPlugin::_getRect(lua_State* L) {
  RIRALuaState state(L);
  RIRAParticlePexPlugin* self = Self(state);
  if (!self) return 0;
  // A rectangle centered on zero that spans the source position variance each way: variance (10,
  // 5) gives -10, -5, 10, 5. The source position itself plays no part.
  state.Push(-self->mSourcePosVariance[0]);
  state.Push(-self->mSourcePosVariance[1]);
  state.Push(self->mSourcePosVariance[0]);
  state.Push(self->mSourcePosVariance[1]);
  return 4;
}

int RIRAParticlePexPlugin::_getTextureName(lua_State* L) {
  RIRALuaState state(L);
  RIRAParticlePexPlugin* self = Self(state);
  if (!self) return 0;
  state.Push(self->mTextureName.c_str());
  return 1;
}

// Read through the virtual file system, so files inside archives load too. A
// file that does not parse gives a plugin without values.
int RIRAParticlePexPlugin::_load(lua_State* L) {
  RIRALuaState state(L);
  // A path that is not a string returns nothing, as does one that CheckFileExists rejects.
  if (!state.IsType(1, LUA_TSTRING)) return 0;
  const char* path = state.GetValue<const char*>(1, "");
  if (!RIRALogMessages::CheckFileExists(path, L)) return 0;
  // From here on a plugin is returned even when the file cannot be opened or parsed.
  RIRAParticlePexPlugin* plugin = new RIRAParticlePexPlugin();
  plugin->BindToLua(state);
  USFileStream file;
  if (!file.OpenRead(path)) return 1;
  // The buffer is sized to the file length, then trimmed to the bytes actually read.
  std::string text(file.GetLength(), '\0');
  text.resize(file.ReadBytes(&text[0], static_cast<uint32_t>(text.size())));
  TiXmlDocument document;
  // Only a document that parses and has a root element is read.
  if (RIRAXmlParser::ParseDocument(document, text.data(), text.size()) && document.RootElement()) {
    plugin->Parse(*document.RootElement());
  }
  return 1;
}
