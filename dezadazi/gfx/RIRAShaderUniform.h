#ifndef RIRASHADERUNIFORM_H
#define RIRASHADERUNIFORM_H

#include <cstdint>
#include <string>
#include <vector>

class RIRAAttrOp;
class USAffine3D;
class USColorVec;
class USMatrix4x4;

// One uniform of a shader: its GLSL name, its type and a CPU copy of its
// value, uploaded only when it changed since the last upload.
class RIRAShaderUniform {
 public:
  enum : uint32_t {
    UNIFORM_NONE,
    UNIFORM_COLOR,
    UNIFORM_FLOAT,
    UNIFORM_VEC2,
    UNIFORM_VEC3,
    UNIFORM_VEC4,
    UNIFORM_INT,
    UNIFORM_PEN_COLOR,
    UNIFORM_SAMPLER,
    UNIFORM_TEXTURE,
    UNIFORM_TRANSFORM,
    UNIFORM_MATRIX,
    UNIFORM_VIEW_PROJ,
    UNIFORM_WORLD,
    UNIFORM_WORLD_VIEW_PROJ,
    UNIFORM_UV,
    UNIFORM_BONES,
  };

  // Bits of the process-wide mask that lets groups of pipeline uniforms through.
  enum : uint32_t {
    UPDATE_WORLD = 0x01,
    UPDATE_VIEW_PROJ = 0x02,
    UPDATE_BONES = 0x04,
    UPDATE_UV = 0x08,
  };
  static uint32_t sUniformUpdateMask;

  static constexpr uint32_t MAX_BONES = 50;

  // Sizes and fills the value by type; scalars keep their value.
  void SetType(uint32_t type);

  // A clean uniform compares first and stays clean with the same bytes.
  void SetValue(const float* values, uint32_t count);
  void SetValue(const USColorVec& color);
  // Stored transposed, so that shaders multiply row vectors by it.
  void SetValue(const USMatrix4x4& matrix);
  void SetValue(const USAffine3D& affine);
  void SetFloat(float value);
  void SetInt(int32_t value);
  void SetBones(const USAffine3D* bones, uint32_t count);

  // SET and ADD from a node attribute operation; false for other operations.
  bool ApplyAttrOp(RIRAAttrOp& op, uint32_t opCode);

  // Uploads the value to the location of the program in use when it is dirty or forced.
  void Bind(int32_t location, bool force);

  const std::string& GetName() const { return mName; }
  uint32_t GetType() const { return mType; }
  bool IsDirty() const { return mDirty; }
  const std::vector<float>& GetBuffer() const { return mBuffer; }
  float GetFloat() const { return mFloat; }
  int32_t GetInt() const { return mInt; }

  std::string mName;

 private:
  friend class RIRAShader;

  void SetSlot(uint32_t offset, const float* values, uint32_t count);
  bool Upload(int32_t location) const;

  uint32_t mType = UNIFORM_NONE;
  bool mDirty = false;
  std::vector<float> mBuffer;
  union {
    float mFloat;
    int32_t mInt = 0;
  };
};

#endif
