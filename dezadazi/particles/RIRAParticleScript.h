#ifndef RIRAPARTICLESCRIPT_H
#define RIRAPARTICLESCRIPT_H

#include "RIRALuaClass.h"
#include "USLeanArray.h"

#include <cstdint>
#include <vector>

class RIRAParticleSystem;
struct RIRAParticle;

// A small program run over one particle: built from Lua one instruction at a
// time, compiled once into byte code when a state first takes it, then run
// on a register file holding the particle's registers. Operands come from
// Lua as packed numbers: a tag in the high 32 bits (constant, particle
// register or sprite register) and the payload in the low 32 bits.
class RIRAParticleScript : public virtual RIRALuaObject {
  RIRA_LUA_FACTORY(RIRAParticleScript)

 public:
  enum : uint8_t {
    END,
    ADD,
    ANGLE_VEC,
    COS,
    CYCLE,
    DIV,
    EASE,
    EASE_DELTA,
    MUL,
    NORM,
    RAND,
    RAND_VEC,
    SET,
    SIN,
    SPRITE,
    SUB,
    TAN,
    TIME,
    VEC_ANGLE,
    WRAP,
    TOTAL_OPCODES,
  };

  enum : uint8_t {
    PARAM_TYPE_FLAG = 0,
    PARAM_TYPE_CONST = 1,
    PARAM_TYPE_PARTICLE_REG = 2,
    PARAM_TYPE_SPRITE_REG = 4,
  };

  enum : uint32_t {
    SPRITE_X_LOC,
    SPRITE_Y_LOC,
    SPRITE_ROT,
    SPRITE_X_SCL,
    SPRITE_Y_SCL,
    SPRITE_RED,
    SPRITE_GREEN,
    SPRITE_BLUE,
    SPRITE_OPACITY,
    SPRITE_GLOW,
    SPRITE_IDX,
    TOTAL_SPRITE_REG,
  };

  static uint64_t PackConst(float value);
  static uint64_t PackReg(uint8_t userRegister);

  // An operand as a run finds it: which of the run's arrays, and where in it.
  struct Operand {
    uint8_t mBase = 0;
    uint32_t mIndex = 0;
  };
  // One instruction with its operands resolved.
  struct Op {
    uint8_t mOpcode = END;
    Operand mArgs[4];
    int32_t mMode = 0;
  };

  RIRAParticleScript();

  // The byte code; compiles the pending instructions on the first call only.
  const USLeanArray<uint8_t>& Compile();
  bool IsCompiled() const { return mCompiled; }
  void Run(RIRAParticleSystem& system, RIRAParticle& particle, float t0, float t1) const;

  void RegisterLuaClass(RIRALuaState& state) override;
  void RegisterLuaFuncs(RIRALuaState& state) override;

 private:
  struct Instruction {
    uint8_t mOpcode = END;
    uint32_t mParams[8] = {};
    uint8_t mTypes[8] = {};
    const char* mSignature = "";
    uint32_t mSize = 1;
  };

  void PushInstruction(RIRALuaState& state, uint8_t opcode);
  static uint8_t* WriteInstruction(const Instruction& instruction, uint8_t* cursor);
  void Decode();
  static bool IsSink(Operand operand);

  template <uint8_t OPCODE>
  static int _instruction(lua_State* L);
  static int _packConst(lua_State* L);
  static int _packReg(lua_State* L);

  std::vector<Instruction> mInstructions;
  USLeanArray<uint8_t> mBytecode;
  std::vector<Op> mProgram;
  std::vector<float> mConstants;
  bool mCompiled = false;
};

#endif
