// Shaders, their uniforms and the shader manager against recorded GL calls.
#include "GfxTest.h"
#include "RIRARenderMgr.h"
#include "RIRAShader.h"
#include "RIRAShaderMgr.h"
#include "USAffine3D.h"
#include "USMatrix4x4.h"

namespace {

using Calls = std::vector<std::string>;
using GL = GLRecorder;

// Fixture for shader tests whose GL calls go to a recorder, `mGL`, so each test can check which
// calls a bind or an upload made.
class ShaderTest : public GfxTest {
 protected:
  // The uniform update mask and the manager's flag and switch overrides are process-wide state, so
  // they are reset here; otherwise a test that masks world uniforms would leave later tests with
  // held-back uploads.
  void TearDown() override {
    RIRAShaderUniform::sUniformUpdateMask = 0xffff;
    RIRAShaderMgr::Get()->ClearFlagOverrides();
    RIRAShaderMgr::Get()->ClearSwitchOverrides();
    GfxTest::TearDown();
  }

  // A shader held by Lua as `shader`, with two text sources.
  static RIRAShader* MakeShader() {
    // The Lua global `shader` keeps the object referenced, so the raw pointer returned below stays
    // valid while the test uses it.
    Run("shader = RIRAShader.new() shader:load('void main () {}', 'void main () { }')");
    lua_getglobal(L(), "shader");
    RIRAShader* shader = RIRALuaState(L()).GetLuaObject<RIRAShader>(-1, false);
    // Pops the value pushed by lua_getglobal so the Lua stack is back where it started.
    lua_pop(L(), 1);
    return shader;
  }

  // Builds a Lua expression that joins every value returned by getUsageStats with spaces; the
  // double parentheses keep only the first value, which is passed through tostring because
  // table.concat rejects booleans, so the result reads like "false 1 0".
  static std::string Stats(const char* shader) {
    return Eval(std::string("table.concat({tostring((") + shader + ":getUsageStats())), select(2, " + shader +
                ":getUsageStats())}, ' ')");
  }

  // Counts recorded calls whose text starts with `name` followed at once by '(', so "CreateShader"
  // does not also count a longer name that shares the prefix; a call exactly as long as `name`
  // reads the string's terminating null and does not match.
  static size_t Count(const Calls& calls, const char* name) {
    size_t length = std::strlen(name);
    return std::count_if(calls.begin(), calls.end(), [&](const std::string& call) {
      return call.compare(0, length, name) == 0 && call[length] == '(';
    });
  }
};

TEST_F(ShaderTest, TwoTextSourcesLinkOneProgramAndStayForARebuild) {
  RIRAShader* shader = MakeShader();
  // Drops the calls made while loading, so only the bind's calls are counted.
  mGL.Clear();
  Device()->SetShader(shader, true);
  Calls calls = mGL.Take();
  EXPECT_EQ(Count(calls, "CreateProgram"), 1u);
  EXPECT_EQ(Count(calls, "CreateShader"), 2u);
  EXPECT_EQ(Count(calls, "DeleteShader"), 2u) << "both stages go right after the link";
  EXPECT_EQ(shader->GetResourceState(), RIRAGfxResource::STATE_READY);
  // Index 0 is the first CreateShader, so index 1 is the first ShaderSource, whose text must start
  // with the LOWP and MEDP defines.
  EXPECT_EQ(calls[1], GL::Call("ShaderSource", 1, "#define LOWP\n #define MEDP\nvoid main () {}"))
    << "the precision preamble comes first";

  EXPECT_EQ(Eval("shader:softRelease()"), "true");
  // Deletion is deferred: DeleteProgram shows up only once the device processes its deleters.
  Device()->ProcessDeleters();
  EXPECT_EQ(mGL.Take("DeleteProgram").size(), 1u);
  Device()->SetShader(shader, true);
  EXPECT_EQ(mGL.Take("CreateProgram").size(), 1u) << "the sources were kept, so the shader builds again";
  EXPECT_EQ(Eval("select(3, shader:getUsageStats())"), "1");

  // Loading new text into a ready shader sends it back to STATE_PRECREATE, so the next bind
  // compiles the new sources.
  Run("shader:load('void main () { gl_Position = vec4(0.0); }', 'void main () { }')");
  EXPECT_EQ(shader->GetResourceState(), RIRAGfxResource::STATE_PRECREATE) << "a second load on a ready shader";
  Device()->SetShader(shader, true);
  EXPECT_EQ(mGL.Take("CreateProgram").size(), 1u);
}

TEST_F(ShaderTest, AFailedCompileIsReportedAndAResetLetsGoodSourcesIn) {
  // Forces every compile to fail; it is set back to GL_TRUE further down, before the sources are
  // loaded again.
  GL::sCompileStatus = GL_FALSE;
  RIRAShader* shader = MakeShader();
  Device()->SetShader(shader, true);
  EXPECT_FALSE(Device()->CanDraw()) << "nothing draws with a shader that failed";
  EXPECT_EQ(shader->GetResourceState(), RIRAGfxResource::STATE_CREATE_FAILED);
  EXPECT_EQ(Stats("shader"), "false 1 0");
  // A failed stage stops the build before any program is created.
  EXPECT_EQ(mGL.Take("CreateProgram").size(), 0u);

  GL::sCompileStatus = GL_TRUE;
  Run("shader:load('void main () {}', 'void main () {}')");
  EXPECT_EQ(shader->GetResourceState(), RIRAGfxResource::STATE_CREATE_FAILED) << "a failed shader ignores a load";
  // resetShader clears the failed state, which is what lets the following load be accepted.
  Run("shader:resetShader() shader:load('void main () {}', 'void main () {}')");
  // Unbinding first makes the next SetShader a fresh bind and not a rebind of the same shader,
  // which skips uploads, as the end of the next test shows.
  Device()->SetShader(nullptr, false);
  Device()->SetShader(shader, true);
  EXPECT_TRUE(Device()->CanDraw());
  EXPECT_EQ(Stats("shader"), "false 1 1");
}

TEST_F(ShaderTest, UniformsUploadOnlyWhatChanged) {
  RIRAShader* shader = MakeShader();
  // Lua indices here are 1-based, while GetUniform in C++ is 0-based, so GetUniform(0) is 'tint',
  // GetUniform(2) is 'world' and GetUniform(4) is 'none'.
  Run("shader:reserveUniforms(5)"
      "shader:declareUniform(1, 'tint', RIRAShader.UNIFORM_VEC3)"
      "shader:declareUniformSampler(2, 'first', 7)"
      "shader:declareUniform(3, 'world', RIRAShader.UNIFORM_WORLD)"
      "shader:declareUniformSampler(4, 'second', 1)"
      "shader:declareUniform(5, 'none', 0)"
      "shader:setUniformValue(1, 1, 2, 3)");
  const GLint tint = GL::Location("tint");
  // Clears only the world bit of the 16-bit mask, so the world uniform is held back at this bind.
  RIRAShaderUniform::sUniformUpdateMask = ~RIRAShaderUniform::UPDATE_WORLD & 0xffff;
  Device()->SetShader(shader, true);
  Calls uploads = mGL.Take();
  // Units follow declaration order, not the declared number: 'first' was declared with 7 and gets
  // unit 1, 'second' was declared with 1 and gets unit 2.
  Calls expected = {GL::Call("Uniform1i", GL::Location("first"), 1), GL::Call("Uniform1i", GL::Location("second"), 2)};
  // Keeps only the Uniform1i calls, leaving out the calls for the other uniforms.
  uploads.erase(std::remove_if(uploads.begin(), uploads.end(),
                               [](const std::string& call) { return call.rfind("Uniform1i", 0) != 0; }),
                uploads.end());
  EXPECT_EQ(uploads, expected) << "the n-th declared sampler reads unit n, whatever was declared";
  EXPECT_FALSE(shader->GetUniform(0)->IsDirty());
  EXPECT_TRUE(shader->GetUniform(2)->IsDirty()) << "a masked world uniform waits";
  EXPECT_TRUE(shader->GetUniform(4)->IsDirty()) << "a uniform without a type is never sent";
  EXPECT_EQ(GL::Location("none"), 4) << "and its location was never asked for";

  Run("shader:setUniformValue(1, 1, 2, 3)");
  EXPECT_FALSE(shader->GetUniform(0)->IsDirty()) << "the same value leaves it clean";
  RIRAShaderUniform::sUniformUpdateMask = 0xffff;
  USMatrix4x4 projection;
  projection.Ident();
  // m[12] is the translation slot of the column-major matrix; changing the projection makes the
  // device recompute the pipeline uniforms.
  projection.m[12] = 5.0f;
  Device()->SetVertexTransform(RIRAGfxDevice::VTX_PROJ_TRANSFORM, projection);
  Calls matrices = mGL.Take("UniformMatrix4fv");
  ASSERT_EQ(matrices.size(), 1u) << "the world uniform goes once the mask lets it";
  EXPECT_FALSE(shader->GetUniform(2)->IsDirty());
  EXPECT_EQ(mGL.Take("Uniform3fv").size(), 0u);
  // The value changes, but the shader is already bound, so the rebind below sends nothing.
  Run("shader:setUniformValue(1, 1, 2, 4)");
  Device()->SetShader(shader, true);
  EXPECT_EQ(mGL.Take("Uniform3fv").size(), 0u) << "the same program bound again is not told";
  Device()->SetShader(nullptr, false);
  Device()->SetShader(shader, true);
  // After an unbind, the fresh bind uploads the changed tint straight from the uniform's buffer.
  EXPECT_EQ(mGL.Take("Uniform3fv"), (Calls{GL::Call("Uniform3fv", tint, 1, shader->GetUniform(0)->GetBuffer().data())}));
}

// One attribute-op case: the op code and operand to apply to a float uniform that starts at 2.0,
// the dirty state expected afterwards and the value expected afterwards.
struct AttrCase {
  const char* mName;
  uint32_t mType;
  uint32_t mOpCode;
  float mValue;
  bool mDirty;
  float mFloat;
};

TEST_F(ShaderTest, UniformsAreWriteOnlyAttributes) {
  const AttrCase kCases[] = {
    {"add 0 to a float stays clean", RIRAShaderUniform::UNIFORM_FLOAT, RIRAAttrOp::ADD, 0.0f, false, 2.0f},
    {"add to a float", RIRAShaderUniform::UNIFORM_FLOAT, RIRAAttrOp::ADD, 1.5f, true, 3.5f},
    {"set a float", RIRAShaderUniform::UNIFORM_FLOAT, RIRAAttrOp::SET, 4.0f, true, 4.0f},
  };
  RIRAShader* shader = MakeShader();
  for (const AttrCase& c : kCases) {
    // The uniform is declared again for every case, so each one starts from 2.0 and not from the
    // previous case's result.
    shader->ReserveUniforms(1);
    shader->DeclareUniformFloat(0, "value", 2.0f);
    RIRAShaderUniform& uniform = *shader->GetUniform(0);
    uniform.Bind(0, true);
    RIRAAttrOp op;
    op.SetValue(c.mValue);
    // The second Pack argument is the 1-based uniform index; these tests reach the table with 77,
    // 3 and 1 as the first argument alike.
    EXPECT_TRUE(shader->ApplyAttrOp(RIRAAttrOp::Pack(77, 1), op, c.mOpCode)) << c.mName;
    EXPECT_EQ(uniform.IsDirty(), c.mDirty) << c.mName;
    EXPECT_EQ(uniform.GetFloat(), c.mFloat) << c.mName;
  }
  shader->DeclareUniformInt(0, "count", 3);
  RIRAAttrOp op;
  op.SetValue(2.5f);
  shader->ApplyAttrOp(RIRAAttrOp::Pack(77, 1), op, RIRAAttrOp::SET);
  // 2.5 set on an integer uniform is stored as 0, not truncated to 2.
  EXPECT_EQ(shader->GetUniform(0)->GetInt(), 0) << "a float set on an integer is 0";
  EXPECT_FALSE(shader->ApplyAttrOp(RIRAAttrOp::Pack(77, 1), op, RIRAAttrOp::GET)) << "nothing reads them";
  EXPECT_FALSE(shader->CheckAttrExists(RIRAAttrOp::Pack(77, 2))) << "past the table";
  RIRAAttrOp check;
  shader->ApplyAttrOp(RIRAAttrOp::Pack(3, 1), check, RIRAAttrOp::CHECK);
  // CHECK reports the uniform as write-only, matching GET failing above.
  EXPECT_EQ(check.GetFlags(), RIRAAttrOp::ATTR_WRITE);
}

TEST_F(ShaderTest, PipelineMatricesAreStoredTransposed) {
  RIRAShader* shader = MakeShader();
  shader->ReserveUniforms(2);
  shader->DeclareUniform(0, "wvp", RIRAShaderUniform::UNIFORM_WORLD_VIEW_PROJ);
  shader->DeclareUniform(1, "affine", RIRAShaderUniform::UNIFORM_TRANSFORM);
  USMatrix4x4 ident, projection;
  ident.Ident();
  projection.Ident();
  // Column-major storage puts the translation in m[12] and row 1, column 0 in m[1]; the transposed
  // uniform buffer holds them at index 3 and index 4.
  projection.m[12] = 7.0f;
  projection.m[1] = 2.0f;
  shader->UpdatePipelineTransforms(ident, ident, projection);
  const std::vector<float>& wvp = shader->GetUniform(0)->GetBuffer();
  EXPECT_EQ(wvp[3], 7.0f) << "the translation ends a row";
  EXPECT_EQ(wvp[4], 2.0f);

  // A 3x3 identity basis followed by the translation (3, 4, 5).
  USAffine3D move = {{1, 0, 0, 0, 1, 0, 0, 0, 1, 3, 4, 5}};
  RIRAAttrOp op;
  op.SetValue(move);
  shader->ApplyAttrOp(RIRAAttrOp::Pack(1, 2), op, RIRAAttrOp::SET);
  const std::vector<float>& affine = shader->GetUniform(1)->GetBuffer();
  // Row-major, the 4x4 buffer is 1,0,0,3, 0,1,0,4, 0,0,1,5, 0,0,0,1; starting at index 3 it reads
  // 3,0,1,0,4,0,0,1,5,0,0,0,1, with the translation at the end of each row.
  EXPECT_EQ((std::vector<float>(affine.begin() + 3, affine.begin() + 16)),
            (std::vector<float>{3, 0, 1, 0, 4, 0, 0, 1, 5, 0, 0, 0, 1}))
    << "a transform uniform moves points as the transform does";
}

TEST_F(ShaderTest, PresetsComeFromTheManager) {
  // An index past the presets or below zero returns no value at all, not nil.
  EXPECT_EQ(Eval("select('#', RIRAShaderMgr.getShader(7))"), "0");
  EXPECT_EQ(Eval("select('#', RIRAShaderMgr.getShader(-1))"), "0");
  EXPECT_EQ(Eval("RIRAShaderMgr.getShader(RIRAShaderMgr.MESH_SHADER) == RIRAShaderMgr.getShader(4)"), "true");
  RIRAShader* mesh = RIRAShaderMgr::Get()->GetShader(RIRAShaderMgr::MESH_SHADER);
  EXPECT_EQ(mesh->GetUniformCount(), 2u);
  Run("old = RIRAShaderMgr.getShader(0) mine = RIRAShader.new() RIRAShaderMgr.setShader(0, mine)");
  EXPECT_EQ(Eval("RIRAShaderMgr.getShader(0) == mine"), "true");
  // The preset replaced by setShader survives a full collection because the Lua global `old` still
  // references it.
  FullCollect();
  EXPECT_EQ(Eval("old:getClassName()"), "RIRAShader") << "the old preset lives while Lua holds it";

  Device()->SetShaderPreset(RIRAShaderMgr::MESH_SHADER);
  EXPECT_EQ(Device()->GetShader(), mesh);
  // A new context loses the GL objects, so the next SetShaderPreset links the preset again.
  Device()->DetectGfxContext();
  mGL.Clear();
  Device()->SetShaderPreset(RIRAShaderMgr::MESH_SHADER);
  EXPECT_EQ(mGL.Take("CreateProgram").size(), 1u) << "a preset builds again in a new context";
  EXPECT_TRUE(Device()->CanDraw());
}

TEST_F(ShaderTest, ScriptDataThatBreaksTheRulesIsRefused) {
  RIRAShader* shader = MakeShader();
  // `shader` was already loaded as a single shader, so each permutation call is refused, as are
  // the malformed features and the stray setUniformValue, without raising a Lua error.
  Run("shader:initPermutations(3, 1)"
      "shader:addPermutationFeature({})"
      "shader:addPermutationFeature({5})"
      "shader:addPermutationFeature({'mode', {}})"
      "shader:addPermutationFeature({'mode', {'a', 7}})"
      "shader:setPermutationShaderSource(9, 'x')"
      "shader:setUniformValue(1, 1)");
  EXPECT_EQ(shader->GetPermutationType(), RIRAShader::PERMTYPE_SINGLE) << "a single shader takes no permutations";
  Run("p = RIRAShader.new() p:initPermutations(1, 1)");
  Run("p = RIRAShader.new() p:initPermutations(2, 2)"
      "p:addPermutationFeature({'fog'})"
      "p:addPermutationFeature({'mode', {}})"
      "p:setPermutationShaderSource(1, 'void main () {}') p:setPermutationShaderSource(2, 'void main () {}')"
      "p:bindPermutationShaders({ {{1, 2}, {{0}, {0}}}, {{1, 1}, {{1}}}, {{1, 9}, {}}, 'x', {{1}, {}} })"
      "p:setPermutationSwitch('mode', 2)");
  lua_getglobal(L(), "p");
  RIRAShader* permutation = RIRALuaState(L()).GetLuaObject<RIRAShader>(-1, false);
  lua_pop(L(), 1);
  // `{'mode', {}}` has no options and is dropped, leaving only 'fog'.
  EXPECT_EQ(permutation->GetPermutations()->GetFeatureCount(), 1u) << "a switch without options is refused";
  Device()->SetShader(permutation, true);
  EXPECT_TRUE(Device()->CanDraw());
  Run("p:setPermutationFlag('fog', true)");
  Device()->SetShader(permutation, true);
  EXPECT_FALSE(Device()->CanDraw()) << "program 2 uses one stage as both vertex and fragment stage";
  std::vector<USAffine3D> bones(60, USAffine3D{{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}});
  shader->ReserveUniforms(1);
  shader->DeclareUniform(0, "bones", RIRAShaderUniform::UNIFORM_BONES);
  shader->SetBones(bones.data(), 60);
  // 60 bones are cut to 50, stored as 4x4 matrices: 50 × 16 = 800 floats.
  EXPECT_EQ(shader->GetUniform(0)->GetBuffer().size(), 800u) << "a palette past 50 bones is cut";
}

}  // namespace
