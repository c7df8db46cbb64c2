// Compressed shader binaries written by the generator kept with the tests:
// what a load declares, the code a compile reads, refused files, and
// binaries drawing on a real GL context.
#include "GLContextTest.h"
#include "GfxTest.h"
#include "RIRARenderMgr.h"
#include "RIRAShader.h"
#include "RIRAShaderMgr.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

// The vertex stage used by every binary; compiled sources are compared with it.
const char* const kVertex = "attribute vec4 position; void main () { gl_Position = position; }";

std::string Fragment(const char* colour) {
  // Builds fragment code that fills with the given colour, for example "0.0, 0.0, 1.0, 1.0".
  return std::string("void main () { gl_FragColor = vec4(") + colour + "); }";
}

// A folder of generated binaries for one test.
class BinaryFolder {
 public:
  BinaryFolder() {
    char pattern[] = "/tmp/rira_shd_XXXXXX";
    // mkdtemp fills in the XXXXXX of pattern in place; if it fails the path stays empty and the
    // destructor removes nothing.
    mPath = mkdtemp(pattern) ? pattern : "";
  }
  ~BinaryFolder() {
    if (!mPath.empty()) std::filesystem::remove_all(mPath);
  }

  // The binary of a JSON description (see shader_binary_writer.py), as a path.
  std::string Write(const std::string& name, const std::string& description) {
    // The description goes to name.json and the writer script puts the binary at the path without
    // an extension; a failed script fails the test, but the path is still returned.
    std::string path = mPath + "/" + name;
    std::ofstream(path + ".json") << description;
    std::string command = std::string("python3 ") + RIRA_SOURCE_DIR + "/dezadazi/tests/shader_binary_writer.py " +
                          path + ".json " + path;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string Put(const std::string& name, const std::string& bytes) {
    std::string path = mPath + "/" + name;
    // Writes raw bytes under the name, overwriting an earlier file of the same name.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

 private:
  std::string mPath;
};

// Two stages; tint and two samplers; a name of 200 characters between them.
std::string SingleSpec(int programCount) {
  // The 200-character uniform name is cut to 127 characters by the load.
  return R"({"program_count": )" + std::to_string(programCount) +
         R"(, "attributes": ["position", "color"],
    "uniforms": [{"name": "tint", "type": 5, "value": [0.25, 0.5, 0.75, 1.0]},
                 {"name": "base", "type": 8},
                 {"name": ")" + std::string(200, 'n') + R"(", "type": 2, "value": [3.5]},
                 {"name": "detail", "type": 8},
                 {"name": "view", "type": 11, "value": [1,2,3,4, 5,6,7,8, 9,10,11,12, 13,14,15,16]}],
    "vertex": [{"hash": 7, "code": ")" + std::string(kVertex) + R"("}],
    "fragment": [{"hash": 9, "code": ")" + Fragment("0.0, 0.0, 1.0, 1.0") + R"("}]})";
}

// Red without the flag "glow", green with it; the vertex stage is shared.
std::string PermutationSpec(const std::string& extra = "", const std::string& programs = "") {
  // extra is added to the top-level object and programs to the end of the programs list.
  return R"({"attributes": ["position"], "features": [{"name": "glow"}, {"name": "mode", "options": ["a", "b"]}],
    "vertex": [{"hash": 50, "code": ")" + std::string(kVertex) + R"("}],
    "fragment": [{"hash": 300, "code": ")" + Fragment("0.0, 1.0, 0.0, 1.0") + R"("},
                 {"hash": 200, "code": ")" + Fragment("1.0, 0.0, 0.0, 1.0") + R"("}],
    "programs": [{"vertex": 50, "fragment": 200, "state": {"glow": 0}},
                 {"vertex": 50, "fragment": 300, "state": {"glow": 1}})" +
         programs + "]" + extra + "}";
}

class ShaderBinaryTest : public GfxTest {
 protected:
  static RIRAShader* NewShader(const char* name) {
    Run(std::string(name) + " = RIRAShader.new()");
    lua_getglobal(L(), name);
    // The global keeps the shader alive in Lua after the pop, so the raw pointer stays usable.
    RIRAShader* shader = RIRALuaState(L()).GetLuaObject<RIRAShader>(-1, false);
    lua_pop(L(), 1);
    return shader;
  }

  std::vector<std::string> Sources() {
    std::vector<std::string> sources;
    for (const std::string& call : mGL.Take("ShaderSource")) {
      // 13 is the length of "#define MEDP\n"; the code is what follows it, without the recorded
      // call's last character.
      size_t start = call.find("#define MEDP\n") + 13;
      sources.push_back(call.substr(start, call.size() - start - 1));
    }
    return sources;
  }

  BinaryFolder mFolder;
};

TEST_F(ShaderBinaryTest, ASingleProgramBinaryDeclaresEverythingAndReadsItsCodeWhenCompiled) {
  // A program count of 0 or 1 both load as a single program.
  for (int programs : {0, 1}) {
    SCOPED_TRACE(programs);
    RIRAShader* shader = NewShader("single");
    ASSERT_TRUE(shader->LoadShaderBinary(mFolder.Write("single", SingleSpec(programs)).c_str()));
    EXPECT_EQ(shader->GetPermutationType(), RIRAShader::PERMTYPE_SINGLE);
    ASSERT_EQ(shader->GetUniformCount(), 5u);
    EXPECT_EQ(shader->GetUniform(0)->GetBuffer(), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(shader->GetUniform(1)->GetInt(), 1) << "samplers count texture units in file order";
    EXPECT_EQ(shader->GetUniform(2)->mName, std::string(127, 'n'));
    EXPECT_EQ(shader->GetUniform(2)->GetFloat(), 3.5f);
    EXPECT_EQ(shader->GetUniform(3)->GetInt(), 2);
    // The matrix 1..16 is stored transposed, so element 1 holds 5, the fifth value given.
    EXPECT_EQ(shader->GetUniform(4)->GetBuffer()[1], 5.0f) << "matrices are stored transposed";

    mGL.Clear();
    // Setting the shader builds it, and the build reads each stage's code from the binary, which
    // is what Sources collects.
    Device()->SetShader(shader, true);
    EXPECT_EQ(Sources(), (std::vector<std::string>{kVertex, Fragment("0.0, 0.0, 1.0, 1.0")}));
  }
}

TEST_F(ShaderBinaryTest, APermutationBinaryMapsItsProgramsByState) {
  RIRAShader* shader = NewShader("permutation");
  ASSERT_TRUE(shader->LoadShaderBinary(mFolder.Write("permutation", PermutationSpec()).c_str()));
  EXPECT_EQ(shader->GetPermutationType(), RIRAShader::PERMTYPE_MULTIPLE);
  EXPECT_EQ(shader->GetPermutations()->GetFeatureCount(), 2u);
  mGL.Clear();
  Device()->SetShader(shader, true);
  // The default state has glow at 0, which maps to the program using fragment 200, the red one.
  EXPECT_EQ(Sources(), (std::vector<std::string>{kVertex, Fragment("1.0, 0.0, 0.0, 1.0")}))
      << "stages are numbered by hash: fragment 200 before 300";
  Run("permutation:setPermutationFlag('glow', true)");
  Device()->SetShader(shader, true);
  // Turning glow on compiles only fragment 300; the vertex stage is already compiled.
  EXPECT_EQ(Sources(), (std::vector<std::string>{Fragment("0.0, 1.0, 0.0, 1.0")}))
      << "the shared vertex stage is compiled once while programs still need it";
  EXPECT_EQ(Eval("table.concat({ select(2, permutation:getUsageStats()) }, ' ')"), "2 2");
}

// A refused file leaves the shader as it was; nothing in it stops the program.
TEST_F(ShaderBinaryTest, UnsoundBinariesAreRefused) {
  const std::string good = BinaryFolder::Read(mFolder.Write("good", PermutationSpec()));
  // Returns a copy of the good bytes with bytes overwritten from offset at.
  auto patched = [&](size_t at, const std::string& bytes) { return std::string(good).replace(at, bytes.size(), bytes); };
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
    {"bad tag", patched(0, "SHD!")},
    {"empty", ""},
    {"cut in the prelude", good.substr(0, 10)},
    {"cut in the header block", good.substr(0, 40)},
    {"header block claims more", patched(4, std::string("\xff\x0f", 2))},
    {"header block claims less", patched(4, std::string("\x10\x00", 2))},
    {"stored size past the end", patched(8, std::string("\xff\xff", 2))},
    {"stage code outside the file", good.substr(0, 12 + (static_cast<uint8_t>(good[8]) | static_cast<uint8_t>(good[9]) << 8))},
    {"program names a missing stage", BinaryFolder::Read(mFolder.Write("missing", PermutationSpec("",
        R"(, {"vertex": 50, "fragment": 999, "state": {"mode": 1}})")))},
    {"two programs for one state", BinaryFolder::Read(mFolder.Write("twice", PermutationSpec("",
        R"(, {"vertex": 50, "fragment": 300, "state": {"glow": 0}})")))},
    {"state out of range", BinaryFolder::Read(mFolder.Write("range", PermutationSpec("",
        R"(, {"vertex": 50, "fragment": 300, "state": {"mode": 5}})")))},
    {"tables not sorted", BinaryFolder::Read(mFolder.Write("unsorted", PermutationSpec(R"(, "unsorted": true)")))},
    {"value on a sampler", BinaryFolder::Read(mFolder.Write("sampler", R"({"uniforms": [{"name": "s", "type": 8,
        "value": [1.0]}], "vertex": [{"hash": 1, "code": "x"}], "fragment": [{"hash": 2, "code": "y"}]})"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case reuses the global refused, so it gets a new shader.
    RIRAShader* shader = NewShader("refused");
    EXPECT_FALSE(shader->LoadShaderBinary(mFolder.Put("refused", c.bytes).c_str()));
    EXPECT_EQ(shader->GetPermutationType(), RIRAShader::PERMTYPE_NONE);
    EXPECT_EQ(shader->GetUniformCount(), 0u);
  }
  RIRAShader* shader = NewShader("missing");
  // Nothing exists at the path with ".none" added.
  EXPECT_FALSE(shader->LoadShaderBinary((mFolder.Put("x", "") + ".none").c_str()));

  // A shader that is already built takes no binary.
  shader = NewShader("built");
  ASSERT_TRUE(shader->LoadShaderBinary(mFolder.Write("single", SingleSpec(1)).c_str()));
  Device()->SetShader(shader, true);
  // Once the shader is built, a second binary is refused.
  EXPECT_FALSE(shader->LoadShaderBinary(mFolder.Write("again", SingleSpec(1)).c_str()));
}

// Reads of stage code share one open file, closed after three idle seconds of frames.
TEST_F(ShaderBinaryTest, TheBinaryFileStaysOpenWhileItIsRead) {
  RIRAShader* shader = NewShader("idle");
  ASSERT_TRUE(shader->LoadShaderBinary(mFolder.Write("single", SingleSpec(1)).c_str()));
  // The file opens only when a compile reads stage code, not at load time.
  EXPECT_FALSE(shader->IsBinaryFileOpen());
  Device()->SetShader(shader, true);
  EXPECT_TRUE(shader->IsBinaryFileOpen());
  RIRAShaderMgr::Get()->Update(2.5f);
  EXPECT_TRUE(shader->IsBinaryFileOpen());
  // 2.5 + 0.5 seconds of updates reach three idle seconds and close the file.
  RIRAShaderMgr::Get()->Update(0.5f);
  EXPECT_FALSE(shader->IsBinaryFileOpen());
}

// The render frame ages the open file by the time between frames.
TEST_F(ShaderBinaryTest, FramesCloseTheBinaryFileAfterThreeIdleSeconds) {
  RIRAShader* shader = NewShader("framed");
  ASSERT_TRUE(shader->LoadShaderBinary(mFolder.Write("single", SingleSpec(1)).c_str()));
  RIRARenderMgr::Get()->Render();  // the first frame starts the clock
  Device()->SetShader(shader, true);
  ASSERT_TRUE(shader->IsBinaryFileOpen());
  // 3.1 seconds is just past the limit, and the next frame ages the file by the real time since
  // the frame before.
  std::this_thread::sleep_for(std::chrono::milliseconds(3100));
  RIRARenderMgr::Get()->Render();
  EXPECT_FALSE(shader->IsBinaryFileOpen());
}

// Stage code that no longer inflates fails that stage's compile only.
TEST_F(ShaderBinaryTest, StageCodeThatIsGoneFailsTheCompile) {
  std::string path = mFolder.Write("single", SingleSpec(1));
  RIRAShader* shader = NewShader("gone");
  ASSERT_TRUE(shader->LoadShaderBinary(path.c_str()));
  std::string bytes = BinaryFolder::Read(path);
  // The binary is cut by 10 bytes after the load, so the stage code read at compile time no longer
  // inflates.
  mFolder.Put("single", bytes.substr(0, bytes.size() - 10));
  mGL.Clear();
  Device()->SetShader(shader, true);
  EXPECT_FALSE(Device()->CanDraw());
  // With a stage failed, the program is never linked.
  EXPECT_EQ(mGL.Take("LinkProgram").size(), 0u);
}

class ShaderBinaryPictureTest : public GLContextTest {
 protected:
  void TearDown() override {
    // Skipped tests drew nothing, so GL errors are counted only when the test ran.
    if (!IsSkipped()) {
      EXPECT_EQ(Device()->LogErrors(), 0u) << "no GL error";
    }
    GLContextTest::TearDown();
  }

  // One frame of a quad over the whole view drawn with the shader `shader`.
  static uint32_t Frame() {
    // Four corners from -1 to 1 drawn as a triangle strip cover the whole view, and the prop uses
    // the global shader.
    Run("local f = RIRAVertexFormat.new() f:declareCoord(1, RIRAVertexFormat.GL_FLOAT, 2) "
        "local v = RIRAVertexBuffer.new() v:setFormat(f) v:reserveVerts(4) "
        "for _, p in ipairs { { -1, -1 }, { 1, -1 }, { -1, 1 }, { 1, 1 } } do v:writeFloat(p[1], p[2]) end "
        "v:bless() local mesh = RIRAMesh.new() mesh:setVertexBuffer(v) "
        "mesh:setPrimType(RIRAMesh.GL_TRIANGLE_STRIP) mesh:setShader(shader) "
        "local prop = RIRAProp.new() prop:setDeck(mesh) RIRARenderMgr.setRenderTable({ prop })");
    RIRARenderMgr::Get()->Render();
    // The centre pixel holds the shader's colour as one 32-bit value.
    return ReadPixel(kWidth / 2, kHeight / 2);
  }

  BinaryFolder mFolder;
};

TEST_F(ShaderBinaryPictureTest, GeneratedBinariesDraw) {
  // Each binary is loaded through setShaderBinary from Lua before the frame draws with it.
  Run("shader = RIRAShader.new() shader:setShaderBinary('" + mFolder.Write("single", SingleSpec(1)) + "')");
  EXPECT_EQ(Frame(), 0xffff0000u) << "blue";
  Run("shader = RIRAShader.new() shader:setShaderBinary('" + mFolder.Write("permutation", PermutationSpec()) + "')");
  EXPECT_EQ(Frame(), 0xff0000ffu) << "red";
  Run("shader:setPermutationFlag('glow', true)");
  EXPECT_EQ(Frame(), 0xff00ff00u) << "green";
}

}  // namespace
