#include "RIRAParticleScript.h"

#include "RIRAParticle.h"
#include "RIRAParticleSystem.h"
#include "USFloat.h"
#include "USInterpolate.h"
#include "zl_assert.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr double kRadToDeg = 57.29577951308232;

// Operand letters of each opcode: R a result register, V a value, I an integer.
const char* const kSignatures[RIRAParticleScript::TOTAL_OPCODES] = {
  "",      // END
  "RVV",   // ADD
  "RRV",   // ANGLE_VEC
  "RV",    // COS
  "RVVV",  // CYCLE
  "RVV",   // DIV
  "RVVI",  // EASE
  "RVVI",  // EASE_DELTA
  "RVV",   // MUL
  "RRVV",  // NORM
  "RVV",   // RAND
  "RRVV",  // RAND_VEC
  "RV",    // SET
  "RV",    // SIN
  "",      // SPRITE
  "RVV",   // SUB
  "RV",    // TAN
  "R",     // TIME
  "RVV",   // VEC_ANGLE
  "RVVV",  // WRAP
};

uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

uint8_t* WriteU32(uint8_t* cursor, uint32_t value) {
  for (int i = 0; i < 4; ++i) *cursor++ = static_cast<uint8_t>(value >> (8 * i));
  return cursor;
}

uint32_t ReadU32(const uint8_t* cursor) {
  return cursor[0] | cursor[1] << 8 | cursor[2] << 16 | static_cast<uint32_t>(cursor[3]) << 24;
}

float ReadFloat(const uint8_t* cursor) {
  uint32_t bits = ReadU32(cursor);
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

bool IsRegisterType(uint32_t type) {
  return (type & (RIRAParticleScript::PARAM_TYPE_PARTICLE_REG | RIRAParticleScript::PARAM_TYPE_SPRITE_REG)) != 0;
}

// The triangle wave between lo and lo + |hi - lo|, kept in floating point so
// that a zero range gives NaN rather than an integer conversion of infinity.
float Cycle(float value, float lo, float hi) {
  float range = std::fabs(hi - lo);
  float t = (value - lo) / range;
  float whole = std::floor(t);
  float f = t - whole;
  if (std::fmod(whole, 2.0f) != 0.0f) f = 1.0f - f;
  return lo + f * range;
}

// value brought into [lo, hi) by whole ranges. An empty, inverted or
// non-finite range gives lo: stepping by such a range would never end.
float Wrap(float value, float lo, float hi) {
  float range = hi - lo;
  if (!(range > 0.0f) || !std::isfinite(range)) return lo;
  if (value >= lo && value < hi) return value;
  double offset = std::fmod(static_cast<double>(value) - lo, static_cast<double>(range));
  if (offset < 0.0) offset += range;
  float wrapped = static_cast<float>(lo + offset);
  return wrapped < lo || wrapped >= hi ? lo : wrapped;
}

// The deck index a script leaves in its sprite register; outside the
// unsigned range there is no item.
uint32_t SpriteIndex(float value) {
  double whole = std::trunc(static_cast<double>(value));
  return whole >= 0.0 && whole < 4294967296.0 ? static_cast<uint32_t>(whole) : 0;
}

// The registers one run works on: the particle's, then scratch, and the
// pending sprite's. A destination that is no register is null.
class Machine {
 public:
  Machine(RIRAParticleSystem& system, float* registers) : mSystem(system), mRegs(registers) {}

  float* Dest(const uint8_t*& pc) {
    uint8_t type = pc[0];
    uint8_t number = pc[1];
    pc += 2;
    if (type == RIRAParticleScript::PARAM_TYPE_SPRITE_REG) {
      return number < RIRAParticleScript::TOTAL_SPRITE_REG ? &mSprite[number] : nullptr;
    }
    return IsRegisterType(type) ? &mRegs[number] : nullptr;
  }

  float Value(const uint8_t*& pc) {
    uint8_t type = *pc++;
    if (type == RIRAParticleScript::PARAM_TYPE_CONST) {
      float value = ReadFloat(pc);
      pc += 4;
      return value;
    }
    uint8_t number = *pc++;
    if (type == RIRAParticleScript::PARAM_TYPE_SPRITE_REG) {
      return number < RIRAParticleScript::TOTAL_SPRITE_REG ? mSprite[number] : 0.0f;
    }
    return IsRegisterType(type) ? mRegs[number] : 0.0f;
  }

  static int32_t Int(const uint8_t*& pc) {
    uint32_t value = ReadU32(pc);
    pc += 4;
    return static_cast<int32_t>(value);
  }

  static void Store(float* dest, float value) {
    if (dest) *dest = value;
  }

  void OpenSprite() {
    PushSprite();
    mSprite[RIRAParticleScript::SPRITE_X_LOC] = mRegs[RIRAParticle::PARTICLE_X];
    mSprite[RIRAParticleScript::SPRITE_Y_LOC] = mRegs[RIRAParticle::PARTICLE_Y];
    mSprite[RIRAParticleScript::SPRITE_ROT] = 0.0f;
    mSprite[RIRAParticleScript::SPRITE_X_SCL] = 1.0f;
    mSprite[RIRAParticleScript::SPRITE_Y_SCL] = 1.0f;
    mSprite[RIRAParticleScript::SPRITE_RED] = 1.0f;
    mSprite[RIRAParticleScript::SPRITE_GREEN] = 1.0f;
    mSprite[RIRAParticleScript::SPRITE_BLUE] = 1.0f;
    mSprite[RIRAParticleScript::SPRITE_OPACITY] = 1.0f;
    mSprite[RIRAParticleScript::SPRITE_GLOW] = 0.0f;
    mSprite[RIRAParticleScript::SPRITE_IDX] = 1.0f;
    mPending = true;
  }

  void PushSprite() {
    if (!mPending) return;
    mPending = false;
    float opacity = mSprite[RIRAParticleScript::SPRITE_OPACITY];
    RIRAParticleSprite sprite;
    sprite.mX = mSprite[RIRAParticleScript::SPRITE_X_LOC];
    sprite.mY = mSprite[RIRAParticleScript::SPRITE_Y_LOC];
    sprite.mZRot = mSprite[RIRAParticleScript::SPRITE_ROT];
    sprite.mXScl = mSprite[RIRAParticleScript::SPRITE_X_SCL];
    sprite.mYScl = mSprite[RIRAParticleScript::SPRITE_Y_SCL];
    sprite.mRed = mSprite[RIRAParticleScript::SPRITE_RED] * opacity;
    sprite.mGreen = mSprite[RIRAParticleScript::SPRITE_GREEN] * opacity;
    sprite.mBlue = mSprite[RIRAParticleScript::SPRITE_BLUE] * opacity;
    sprite.mAlpha = opacity * (1.0f - mSprite[RIRAParticleScript::SPRITE_GLOW]);
    sprite.mIndex = SpriteIndex(mSprite[RIRAParticleScript::SPRITE_IDX]);
    mSystem.PushSprite(sprite);
  }

  void Execute(const uint8_t* pc, float t0, float t1);

 private:
  RIRAParticleSystem& mSystem;
  float* mRegs;
  float mSprite[RIRAParticleScript::TOTAL_SPRITE_REG] = {};
  bool mPending = false;
};

void Machine::Execute(const uint8_t* pc, float t0, float t1) {
  for (;;) {
    uint8_t opcode = *pc++;
    switch (opcode) {
      case RIRAParticleScript::END: return;
      case RIRAParticleScript::ADD: {
        float* out = Dest(pc);
        float a = Value(pc);
        float b = Value(pc);
        Store(out, a + b);
        break;
      }
      case RIRAParticleScript::ANGLE_VEC: {
        float* outX = Dest(pc);
        float* outY = Dest(pc);
        float angle = Value(pc) * kDegToRad;
        if (outX && outY) {
          *outX = USFloat::Cos(angle);
          *outY = USFloat::Sin(angle);
        }
        break;
      }
      case RIRAParticleScript::COS: {
        float* out = Dest(pc);
        Store(out, std::cos(Value(pc)));
        break;
      }
      case RIRAParticleScript::CYCLE: {
        float* out = Dest(pc);
        float value = Value(pc);
        float lo = Value(pc);
        float hi = Value(pc);
        Store(out, Cycle(value, lo, hi));
        break;
      }
      case RIRAParticleScript::DIV: {
        float* out = Dest(pc);
        float a = Value(pc);
        float b = Value(pc);
        Store(out, a / b);
        break;
      }
      case RIRAParticleScript::EASE: {
        float* out = Dest(pc);
        float from = Value(pc);
        float to = Value(pc);
        int32_t mode = Int(pc);
        Store(out, USInterpolate::Interpolate(mode, from, to, t1));
        break;
      }
      case RIRAParticleScript::EASE_DELTA: {
        float* out = Dest(pc);
        float from = Value(pc);
        float to = Value(pc);
        int32_t mode = Int(pc);
        if (out) {
          *out = *out + USInterpolate::Interpolate(mode, from, to, t1) - USInterpolate::Interpolate(mode, from, to, t0);
        }
        break;
      }
      case RIRAParticleScript::MUL: {
        float* out = Dest(pc);
        float a = Value(pc);
        float b = Value(pc);
        Store(out, a * b);
        break;
      }
      case RIRAParticleScript::NORM: {
        float* outX = Dest(pc);
        float* outY = Dest(pc);
        float x = Value(pc);
        float y = Value(pc);
        if (outX && outY) {
          float length = std::sqrt(x * x + y * y);
          *outX = length == 0.0f ? 0.0f : x / length;
          *outY = length == 0.0f ? 0.0f : y / length;
        }
        break;
      }
      case RIRAParticleScript::RAND: {
        float* out = Dest(pc);
        float lo = Value(pc);
        float hi = Value(pc);
        Store(out, RIRAParticleRand(lo, hi));
        break;
      }
      case RIRAParticleScript::RAND_VEC: {
        float* outX = Dest(pc);
        float* outY = Dest(pc);
        float lo = Value(pc);
        float hi = Value(pc);
        float angle = (USFloat::Rand() * 360.0f) * kDegToRad;
        float length = RIRAParticleRand(lo, hi);
        Store(outX, USFloat::Cos(angle) * length);
        Store(outY, -USFloat::Sin(angle) * length);
        break;
      }
      case RIRAParticleScript::SET: {
        float* out = Dest(pc);
        Store(out, Value(pc));
        break;
      }
      case RIRAParticleScript::SIN: {
        float* out = Dest(pc);
        Store(out, std::sin(Value(pc)));
        break;
      }
      case RIRAParticleScript::SPRITE: OpenSprite(); break;
      case RIRAParticleScript::SUB: {
        float* out = Dest(pc);
        float a = Value(pc);
        float b = Value(pc);
        Store(out, a - b);
        break;
      }
      case RIRAParticleScript::TAN: {
        float* out = Dest(pc);
        Store(out, std::tan(Value(pc)));
        break;
      }
      case RIRAParticleScript::TIME: Store(Dest(pc), t1); break;
      case RIRAParticleScript::VEC_ANGLE: {
        float* out = Dest(pc);
        float y = Value(pc);
        float x = Value(pc);
        Store(out, static_cast<float>(std::atan2(y, x) * kRadToDeg));
        break;
      }
      case RIRAParticleScript::WRAP: {
        float* out = Dest(pc);
        float value = Value(pc);
        float lo = Value(pc);
        float hi = Value(pc);
        Store(out, Wrap(value, lo, hi));
        break;
      }
      default:
        // Not an opcode: skipped by itself, as the compiler never writes one.
        break;
    }
  }
}

}  // namespace

RIRAParticleScript::RIRAParticleScript() {
  RTTI_BEGIN(RIRAParticleScript)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

uint64_t RIRAParticleScript::PackConst(float value) {
  return (static_cast<uint64_t>(PARAM_TYPE_CONST) << 32) | FloatBits(value);
}

// User register 1 is particle register 4; the register number wraps at 256.
uint64_t RIRAParticleScript::PackReg(uint8_t userRegister) {
  uint8_t reg = static_cast<uint8_t>(userRegister + RIRAParticle::TOTAL_PARTICLE_REG - 1);
  return (static_cast<uint64_t>(PARAM_TYPE_PARTICLE_REG) << 32) | reg;
}

void RIRAParticleScript::PushInstruction(RIRALuaState& state, uint8_t opcode) {
  Instruction instruction;
  instruction.mOpcode = opcode;
  instruction.mSignature = kSignatures[opcode];
  int index = 2;
  for (const char* letter = instruction.mSignature; *letter; ++letter, ++index) {
    uint32_t slot = static_cast<uint32_t>(letter - instruction.mSignature);
    uint64_t packed = state.GetValue<uint64_t>(index, 0);
    uint32_t tag = static_cast<uint32_t>(packed >> 32) & 0x07;
    uint32_t payload = static_cast<uint32_t>(packed);
    uint8_t& type = instruction.mTypes[slot];
    uint32_t& param = instruction.mParams[slot];
    switch (*letter) {
      case 'R':
        instruction.mSize += 2;
        type = IsRegisterType(tag) ? static_cast<uint8_t>(tag) : static_cast<uint8_t>(PARAM_TYPE_CONST);
        param = IsRegisterType(tag) ? (payload & 0xff) : 0;
        break;
      case 'V':
        instruction.mSize += 1;
        if (IsRegisterType(tag)) {
          type = static_cast<uint8_t>(tag);
          param = payload & 0xff;
          instruction.mSize += 1;
        } else {
          // Only packed constants are constants: a plain number reads as 0.
          type = PARAM_TYPE_CONST;
          param = tag == PARAM_TYPE_CONST ? payload : 0;
          instruction.mSize += 4;
        }
        break;
      case 'I':
        instruction.mSize += 4;
        type = PARAM_TYPE_FLAG;
        param = state.GetValue<uint32_t>(index, 0);
        break;
    }
  }
  mInstructions.push_back(instruction);
}

uint8_t* RIRAParticleScript::WriteInstruction(const Instruction& instruction, uint8_t* cursor) {
  *cursor++ = instruction.mOpcode;
  for (uint32_t i = 0; instruction.mSignature[i]; ++i) {
    uint8_t type = instruction.mTypes[i];
    uint32_t param = instruction.mParams[i];
    switch (instruction.mSignature[i]) {
      case 'R':
        *cursor++ = type;
        *cursor++ = static_cast<uint8_t>(param);
        break;
      case 'V':
        *cursor++ = type;
        if (type == PARAM_TYPE_CONST) {
          cursor = WriteU32(cursor, param);
        } else {
          *cursor++ = static_cast<uint8_t>(param);
        }
        break;
      case 'I': cursor = WriteU32(cursor, param); break;
    }
  }
  return cursor;
}

const USLeanArray<uint8_t>& RIRAParticleScript::Compile() {
  if (mCompiled) return mBytecode;
  uint32_t total = 0;
  for (const Instruction& instruction : mInstructions) total += instruction.mSize;
  mBytecode.Init(total + 1);
  uint8_t* cursor = mBytecode.Data();
  for (const Instruction& instruction : mInstructions) cursor = WriteInstruction(instruction, cursor);
  *cursor++ = END;
  ZL_ASSERT_MSG(cursor == mBytecode.Data() + total + 1, "cursor == top");
  mInstructions.clear();
  mInstructions.shrink_to_fit();
  mCompiled = true;
  return mBytecode;
}

void RIRAParticleScript::Run(RIRAParticleSystem& system, RIRAParticle& particle, float t0, float t1) const {
  if (!mBytecode.Size()) return;
  uint32_t size = system.GetParticleSize();
  float* registers = system.GetRegisterFile();
  std::memcpy(registers, particle.mData, size * sizeof(float));
  Machine machine(system, registers);
  machine.Execute(mBytecode.Data(), t0, t1);
  std::memcpy(particle.mData, registers, size * sizeof(float));
  machine.PushSprite();
}

void RIRAParticleScript::RegisterLuaClass(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaClass(state);
  auto sprite = [](uint32_t number) { return (static_cast<uint64_t>(PARAM_TYPE_SPRITE_REG) << 32) | number; };
  auto particle = [](uint32_t number) { return (static_cast<uint64_t>(PARAM_TYPE_PARTICLE_REG) << 32) | number; };
  state.SetConstants({
    {"PARTICLE_X", particle(RIRAParticle::PARTICLE_X)},
    {"PARTICLE_Y", particle(RIRAParticle::PARTICLE_Y)},
    {"PARTICLE_DX", particle(RIRAParticle::PARTICLE_DX)},
    {"PARTICLE_DY", particle(RIRAParticle::PARTICLE_DY)},
    {"SPRITE_X_LOC", sprite(SPRITE_X_LOC)},
    {"SPRITE_Y_LOC", sprite(SPRITE_Y_LOC)},
    {"SPRITE_ROT", sprite(SPRITE_ROT)},
    {"SPRITE_X_SCL", sprite(SPRITE_X_SCL)},
    {"SPRITE_Y_SCL", sprite(SPRITE_Y_SCL)},
    {"SPRITE_RED", sprite(SPRITE_RED)},
    {"SPRITE_GREEN", sprite(SPRITE_GREEN)},
    {"SPRITE_BLUE", sprite(SPRITE_BLUE)},
    {"SPRITE_OPACITY", sprite(SPRITE_OPACITY)},
    {"SPRITE_GLOW", sprite(SPRITE_GLOW)},
    {"SPRITE_IDX", sprite(SPRITE_IDX)},
  });
  static const luaL_Reg kFunctions[] = {
    {"packConst", _packConst},
    {"packReg", _packReg},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

void RIRAParticleScript::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"add", _instruction<ADD>},
    {"angleVec", _instruction<ANGLE_VEC>},
    {"cos", _instruction<COS>},
    {"cycle", _instruction<CYCLE>},
    {"div", _instruction<DIV>},
    {"ease", _instruction<EASE>},
    {"easeDelta", _instruction<EASE_DELTA>},
    {"mul", _instruction<MUL>},
    {"norm", _instruction<NORM>},
    {"rand", _instruction<RAND>},
    {"randVec", _instruction<RAND_VEC>},
    {"set", _instruction<SET>},
    {"sin", _instruction<SIN>},
    {"sprite", _instruction<SPRITE>},
    {"sub", _instruction<SUB>},
    {"tan", _instruction<TAN>},
    {"time", _instruction<TIME>},
    {"vecAngle", _instruction<VEC_ANGLE>},
    {"wrap", _instruction<WRAP>},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

template <uint8_t OPCODE>
int RIRAParticleScript::_instruction(lua_State* L) {
  RIRALuaState state(L);
  if (!state.CheckParams(1, "U")) return 0;
  if (RIRAParticleScript* self = state.GetLuaObject<RIRAParticleScript>(1, true)) self->PushInstruction(state, OPCODE);
  return 0;
}

int RIRAParticleScript::_packConst(lua_State* L) {
  RIRALuaState state(L);
  state.Push(PackConst(state.GetValue<float>(1, 0.0f)));
  return 1;
}

int RIRAParticleScript::_packReg(lua_State* L) {
  RIRALuaState state(L);
  state.Push(PackReg(state.GetValue<uint8_t>(1, 0)));
  return 1;
}
