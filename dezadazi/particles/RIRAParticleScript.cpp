/*
 * Builds and runs a small register-machine language for particle behavior. Lua calls one method
 * per opcode, passing operands as packed 64-bit values that hold a type tag in the high word and a
 * register number or float bits in the low. Compile encodes the queued instructions as byte code
 * ending in END, and Decode then resolves every operand once into a base and an index, gathering
 * constants into a side table. Run copies a particle's registers into the system's register file,
 * executes the decoded program, copies them back and pushes any sprite the SPRITE ops opened. A
 * script that has not been compiled has no program, so Run does nothing.
 */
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

// The bits are copied through memcpy, the defined way to reinterpret a float's bytes.
uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// Writes the least significant byte first, whatever the host byte order; ReadU32 reads the same
// order back.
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

// Particle and sprite registers both count as registers; a constant or flag tag does not.
bool IsRegisterType(uint32_t type) {
  return (type & (RIRAParticleScript::PARAM_TYPE_PARTICLE_REG | RIRAParticleScript::PARAM_TYPE_SPRITE_REG)) != 0;
}

// The triangle wave between lo and lo + |hi - lo|, kept in floating point so
// that a zero range gives NaN rather than an integer conversion of infinity.
float Cycle(float value, float lo, float hi) {
  // With lo 0 and hi 10, the value 13 gives t 1.3 and whole 1, which is odd, so f 0.3 flips to 0.7
  // and the result is 7. The value 23 gives whole 2, which is even, and the result 3. Odd passes
  // run downward and even passes upward.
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
  // Computed in double. The remainder takes the sign of value - lo, so a negative one is lifted by
  // one range: with lo 0 and hi 360, -30 gives 330 and 370 gives 10.
  double offset = std::fmod(static_cast<double>(value) - lo, static_cast<double>(range));
  if (offset < 0.0) offset += range;
  float wrapped = static_cast<float>(lo + offset);
  // Rounding back to float can land on hi; that case also gives lo.
  return wrapped < lo || wrapped >= hi ? lo : wrapped;
}

// The deck index a script leaves in its sprite register; outside the
// unsigned range there is no item.
uint32_t SpriteIndex(float value) {
  double whole = std::trunc(static_cast<double>(value));
  // Truncates toward zero, so 2.7 gives 2; negative values, values of 2^32 or more and NaN all
  // give 0.
  return whole >= 0.0 && whole < 4294967296.0 ? static_cast<uint32_t>(whole) : 0;
}

// Where a run's operands live: the register file, the pending sprite's
// registers (plus a slot that always reads 0 and one that swallows stores to
// no register) and the script's constants.
enum : uint8_t { BASE_REGS, BASE_SPRITE, BASE_CONSTS, TOTAL_BASES };
// The zero slot and the sink slot sit just past the real sprite registers, inside the Machine's
// sprite array.
constexpr uint32_t kZeroSlot = RIRAParticleScript::TOTAL_SPRITE_REG;
constexpr uint32_t kSinkSlot = kZeroSlot + 1;
constexpr uint32_t kSpriteSlots = kSinkSlot + 1;

// Reads the byte code's operands once, into where each one lives.
class Decoder {
 public:
  Decoder(const uint8_t* pc, std::vector<float>& constants) : mPc(pc), mConstants(constants) {}

  uint8_t Opcode() { return *mPc++; }

  // A result operand is a type byte followed by a register byte. A sprite number past the last
  // sprite register, or any type that is not a register, writes to the sink slot, so the value is
  // discarded.
  RIRAParticleScript::Operand Dest() {
    uint8_t type = mPc[0];
    uint8_t number = mPc[1];
    mPc += 2;
    if (type == RIRAParticleScript::PARAM_TYPE_SPRITE_REG) {
      return number < RIRAParticleScript::TOTAL_SPRITE_REG ? Sprite(number) : Sink();
    }
    return IsRegisterType(type) ? RIRAParticleScript::Operand{BASE_REGS, number} : Sink();
  }

  RIRAParticleScript::Operand Value() {
    uint8_t type = *mPc++;
    if (type == RIRAParticleScript::PARAM_TYPE_CONST) {
      // Each constant operand gets its own slot, duplicates included. Operand keeps an index
      // rather than a pointer, so later growth of the vector does not invalidate earlier operands.
      mConstants.push_back(ReadFloat(mPc));
      mPc += 4;
      return {BASE_CONSTS, static_cast<uint32_t>(mConstants.size() - 1)};
    }
    uint8_t number = *mPc++;
    if (type == RIRAParticleScript::PARAM_TYPE_SPRITE_REG) {
      // A sprite register out of range, or a type that is not a register, reads the zero slot and
      // so gives 0.
      return Sprite(number < RIRAParticleScript::TOTAL_SPRITE_REG ? number : kZeroSlot);
    }
    return IsRegisterType(type) ? RIRAParticleScript::Operand{BASE_REGS, number} : Sprite(kZeroSlot);
  }

  // The integer operand, used as the interpolation mode, stored as four little-endian bytes.
  int32_t Int() {
    uint32_t value = ReadU32(mPc);
    mPc += 4;
    return static_cast<int32_t>(value);
  }

  static RIRAParticleScript::Operand Sink() { return Sprite(kSinkSlot); }

 private:
  static RIRAParticleScript::Operand Sprite(uint32_t slot) { return {BASE_SPRITE, slot}; }

  const uint8_t* mPc;
  std::vector<float>& mConstants;
};

// One run over one particle's registers and the sprite it may open.
class Machine {
 public:
  // The registers are the system's scratch register file, and the constants are the script's
  // decoded table.
  Machine(RIRAParticleSystem& system, float* registers, const float* constants) : mSystem(system) {
    mBases[BASE_REGS] = registers;
    mBases[BASE_SPRITE] = mSprite;
    // Read only: no decoded result lands among the constants.
    mBases[BASE_CONSTS] = const_cast<float*>(constants);
  }

  float& At(RIRAParticleScript::Operand operand) { return mBases[operand.mBase][operand.mIndex]; }

  // Opening a sprite pushes any pending one first, so one run can emit several sprites. Each new
  // sprite starts at the particle's position with unit scale, all colors at 1, full opacity, no
  // glow and deck item 1.
  void OpenSprite() {
    PushSprite();
    float* regs = mBases[BASE_REGS];
    mSprite[RIRAParticleScript::SPRITE_X_LOC] = regs[RIRAParticle::PARTICLE_X];
    mSprite[RIRAParticleScript::SPRITE_Y_LOC] = regs[RIRAParticle::PARTICLE_Y];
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

  // Colors are multiplied by opacity, and glow lowers only alpha: opacity 0.5 with glow 1 halves
  // red, green and blue and gives alpha 0.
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

  void Execute(const RIRAParticleScript::Op* op, float t0, float t1);

 private:
  RIRAParticleSystem& mSystem;
  float* mBases[TOTAL_BASES];
  float mSprite[kSpriteSlots] = {};
  bool mPending = false;
};

// Steps through the decoded ops until END; every operand is already a base and an index, so no
// byte code is read here.
void Machine::Execute(const RIRAParticleScript::Op* op, float t0, float t1) {
  for (;; ++op) {
    const RIRAParticleScript::Operand* args = op->mArgs;
    switch (op->mOpcode) {
      case RIRAParticleScript::END: return;
      case RIRAParticleScript::ADD: At(args[0]) = At(args[1]) + At(args[2]); break;
      case RIRAParticleScript::ANGLE_VEC: {
        float angle = At(args[2]) * kDegToRad;
        At(args[0]) = USFloat::Cos(angle);
        At(args[1]) = USFloat::Sin(angle);
        break;
      }
      // COS, SIN and TAN take radians, unlike ANGLE_VEC and RAND_VEC, which work from degrees.
      case RIRAParticleScript::COS: At(args[0]) = std::cos(At(args[1])); break;
      case RIRAParticleScript::CYCLE: At(args[0]) = Cycle(At(args[1]), At(args[2]), At(args[3])); break;
      case RIRAParticleScript::DIV: At(args[0]) = At(args[1]) / At(args[2]); break;
      case RIRAParticleScript::EASE:
        // EASE uses only t1, the end of the step.
        At(args[0]) = USInterpolate::Interpolate(op->mMode, At(args[1]), At(args[2]), t1);
        break;
      case RIRAParticleScript::EASE_DELTA: {
        float from = At(args[1]);
        float to = At(args[2]);
        float& out = At(args[0]);
        // Adds the change in the interpolation over the step. With a linear mode from 0 to 10, t0
        // 0.2 and t1 0.5 add 3, so the summed steps reach the full eased value.
        out = out + USInterpolate::Interpolate(op->mMode, from, to, t1) -
              USInterpolate::Interpolate(op->mMode, from, to, t0);
        break;
      }
      case RIRAParticleScript::MUL: At(args[0]) = At(args[1]) * At(args[2]); break;
      case RIRAParticleScript::NORM: {
        float x = At(args[2]);
        float y = At(args[3]);
        float length = std::sqrt(x * x + y * y);
        // A zero vector normalizes to (0, 0) instead of dividing by zero.
        At(args[0]) = length == 0.0f ? 0.0f : x / length;
        At(args[1]) = length == 0.0f ? 0.0f : y / length;
        break;
      }
      case RIRAParticleScript::RAND: {
        float lo = At(args[1]);
        float hi = At(args[2]);
        At(args[0]) = RIRAParticleRand(lo, hi);
        break;
      }
      case RIRAParticleScript::RAND_VEC: {
        float lo = At(args[2]);
        float hi = At(args[3]);
        // A uniform direction over the full turn, with a length drawn between lo and hi; y is the
        // negated sine.
        float angle = (USFloat::Rand() * 360.0f) * kDegToRad;
        float length = RIRAParticleRand(lo, hi);
        At(args[0]) = USFloat::Cos(angle) * length;
        At(args[1]) = -USFloat::Sin(angle) * length;
        break;
      }
      case RIRAParticleScript::SET: At(args[0]) = At(args[1]); break;
      case RIRAParticleScript::SIN: At(args[0]) = std::sin(At(args[1])); break;
      case RIRAParticleScript::SPRITE: OpenSprite(); break;
      case RIRAParticleScript::SUB: At(args[0]) = At(args[1]) - At(args[2]); break;
      case RIRAParticleScript::TAN: At(args[0]) = std::tan(At(args[1])); break;
      case RIRAParticleScript::TIME: At(args[0]) = t1; break;
      case RIRAParticleScript::VEC_ANGLE:
        // The first value operand is y and the second is x; the result is in degrees.
        At(args[0]) = static_cast<float>(std::atan2(At(args[1]), At(args[2])) * kRadToDeg);
        break;
      case RIRAParticleScript::WRAP: At(args[0]) = Wrap(At(args[1]), At(args[2]), At(args[3])); break;
      default: break;
    }
  }
}

}  // namespace

RIRAParticleScript::RIRAParticleScript() {
  RTTI_BEGIN(RIRAParticleScript)
    RTTI_EXTEND(RIRALuaObject)
  RTTI_END
}

// The high 32 bits carry the type tag and the low 32 bits the float's bits, the form that
// PushInstruction unpacks.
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
  // Lua argument 1 is the script itself, so operands start at argument 2, one for each signature
  // letter.
  int index = 2;
  for (const char* letter = instruction.mSignature; *letter; ++letter, ++index) {
    uint32_t slot = static_cast<uint32_t>(letter - instruction.mSignature);
    uint64_t packed = state.GetValue<uint64_t>(index, 0);
    // Only the low three bits of the high word are taken as the type tag.
    uint32_t tag = static_cast<uint32_t>(packed >> 32) & 0x07;
    uint32_t payload = static_cast<uint32_t>(packed);
    uint8_t& type = instruction.mTypes[slot];
    uint32_t& param = instruction.mParams[slot];
    switch (*letter) {
      case 'R':
        instruction.mSize += 2;
        // A result operand takes two bytes. A value here that is not a register is encoded as a
        // constant type with number 0, which decoding sends to the sink.
        type = IsRegisterType(tag) ? static_cast<uint8_t>(tag) : static_cast<uint8_t>(PARAM_TYPE_CONST);
        param = IsRegisterType(tag) ? (payload & 0xff) : 0;
        break;
      case 'V':
        // A value operand is a type byte plus either one register byte or four constant bytes, so
        // its size is 2 or 5.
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
        // A flag is read as a plain unsigned number, not as a packed value.
        param = state.GetValue<uint32_t>(index, 0);
        break;
    }
  }
  mInstructions.push_back(instruction);
}

// Must write exactly mSize bytes for the instruction, because Compile sizes the buffer from those
// totals and asserts the end matches.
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
  // Compiles only once; later calls return the same byte code, and instructions pushed after
  // compiling are never encoded.
  if (mCompiled) return mBytecode;
  uint32_t total = 0;
  for (const Instruction& instruction : mInstructions) total += instruction.mSize;
  // One extra byte holds the closing END.
  mBytecode.Init(total + 1);
  uint8_t* cursor = mBytecode.Data();
  for (const Instruction& instruction : mInstructions) cursor = WriteInstruction(instruction, cursor);
  *cursor++ = END;
  ZL_ASSERT_MSG(cursor == mBytecode.Data() + total + 1, "cursor == top");
  // The instruction records are freed once they are encoded.
  mInstructions.clear();
  mInstructions.shrink_to_fit();
  Decode();
  mCompiled = true;
  return mBytecode;
}

// The byte code as the interpreter runs it: each operand resolved once. A
// pair of results stores nothing unless both are registers.
void RIRAParticleScript::Decode() {
  Decoder decoder(mBytecode.Data(), mConstants);
  for (;;) {
    Op op;
    op.mOpcode = decoder.Opcode();
    // A byte outside the opcode range is passed over on its own, with no operands read.
    if (op.mOpcode >= TOTAL_OPCODES) continue;
    const char* signature = kSignatures[op.mOpcode];
    for (uint32_t slot = 0; signature[slot]; ++slot) {
      switch (signature[slot]) {
        case 'R': op.mArgs[slot] = decoder.Dest(); break;
        case 'V': op.mArgs[slot] = decoder.Value(); break;
        // Only one integer per op is kept, in mMode.
        case 'I': op.mMode = decoder.Int(); break;
      }
    }
    bool pair = op.mOpcode == ANGLE_VEC || op.mOpcode == NORM;
    if (pair && (IsSink(op.mArgs[0]) || IsSink(op.mArgs[1]))) op.mArgs[0] = op.mArgs[1] = Decoder::Sink();
    mProgram.push_back(op);
    // The closing END stays in the program so that Execute stops on it.
    if (op.mOpcode == END) return;
  }
}

bool RIRAParticleScript::IsSink(Operand operand) {
  Operand sink = Decoder::Sink();
  return operand.mBase == sink.mBase && operand.mIndex == sink.mIndex;
}

void RIRAParticleScript::Run(RIRAParticleSystem& system, RIRAParticle& particle, float t0, float t1) const {
  if (mProgram.empty()) return;
  uint32_t size = system.GetParticleSize();
  float* registers = system.GetRegisterFile();
  // The program runs on a copy of the particle in the register file, and the copy is written back
  // before the last pending sprite is pushed.
  std::memcpy(registers, particle.mData, size * sizeof(float));
  Machine machine(system, registers, mConstants.data());
  machine.Execute(mProgram.data(), t0, t1);
  std::memcpy(particle.mData, registers, size * sizeof(float));
  machine.PushSprite();
}

void RIRAParticleScript::RegisterLuaClass(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaClass(state);
  // Register constants use the same packed form as packReg. The PARTICLE_ constants name particle
  // registers directly, without packReg's user offset.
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
  // PushInstruction reads the arguments after the script; the method returns nothing to Lua.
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
  // The argument is read as an 8-bit user register number.
  state.Push(PackReg(state.GetValue<uint8_t>(1, 0)));
  return 1;
}
