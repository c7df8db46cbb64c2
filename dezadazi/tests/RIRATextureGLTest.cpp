// Textures drawn on a real GL context: the colours that reach the frame.
#include "GLContextTest.h"
#include "RIRAFrameBuffer.h"
#include "RIRARenderMgr.h"
#include "RIRASim.h"
#include "RIRATexture.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

// texturedQuad(texture) makes a prop drawing the texture over the whole
// view, by the Lua cases' own helper.
const std::string kTexturedQuad = std::string("local frames = dofile('") + RIRA_SOURCE_DIR +
                                  "/tests/lua/lib/frames.lua')\n"
                                  "function texturedQuad(texture)\n"
                                  "  local prop = frames.texturedQuad()\n"
                                  "  prop:setTexture(texture)\n"
                                  "  return prop\n"
                                  "end";

// Pixel values as CentreOfFrame compares them. The pairs in the tables below put red in the lowest
// byte and alpha in the highest, so the colour ff0000ff draws as 0xff0000ff and 00ff00ff draws as
// 0xff00ff00.
constexpr uint32_t kRed = 0xff0000ff;
constexpr uint32_t kGreen = 0xff00ff00;
constexpr uint32_t kBlue = 0xffff0000;

// Each test gets texturedQuad defined in its Lua state, and it fails at teardown if any GL error
// was logged.
class TextureGLTest : public GLContextTest {
 protected:
  void SetUp() override {
    GLContextTest::SetUp();
    // Without a context the test is skipped, so no Lua is run.
    if (IsSkipped()) return;
    Run(kTexturedQuad);
  }

  void TearDown() override {
    if (!IsSkipped()) {
      EXPECT_EQ(Device()->LogErrors(), 0u) << "no GL error";
    }
    GLContextTest::TearDown();
  }

  // Publishes the workers' finished tasks until the texture's load ends.
  void AwaitAsyncLoad() {
    // At most 5000 rounds of 1 ms, roughly five seconds, so a stuck load cannot hang the run. Once
    // it gives up, the later assertions report the failure.
    for (int i = 0; i < 5000 && Eval("texture:isLoaded()") != "true"; ++i) {
      RIRASim::Get()->GetIOThread().Publish();
      RIRASim::Get()->GetTaskThread().Publish();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  static uint32_t CentreOfFrame() {
    // Renders first, so the pixel reflects the render table as it is now.
    RIRARenderMgr::Get()->Render();
    return ReadPixel(kWidth / 2, kHeight / 2);
  }
};

TEST_F(TextureGLTest, AnImageTextureShowsWhatWasLastInvalidated) {
  Run("texture = RIRAImageTexture.new() texture:init(8, 8) texture:fillRect(0, 0, 8, 8, 1, 0, 0, 1)"
      "RIRARenderMgr.setRenderTable({ texturedQuad(texture) })");
  EXPECT_EQ(CentreOfFrame(), kRed);
  Run("texture:fillRect(0, 0, 8, 8, 0, 1, 0, 1)");
  // fillRect changes only the memory image, so the frame keeps the red upload until invalidate
  // runs.
  EXPECT_EQ(CentreOfFrame(), kRed) << "memory only, until invalidated";
  Run("texture:invalidate()");
  EXPECT_EQ(CentreOfFrame(), kGreen);
}

TEST_F(TextureGLTest, AFrameBufferKeepsWhatItClearedToAndDrawsAsATexture) {
  Run("fb = RIRAFrameBuffer.new() fb:init(" + std::to_string(kWidth) + ", " + std::to_string(kHeight) +
      ") fb:setClearColor(0, 0, 1, 1)");
  lua_getglobal(L(), "fb");
  auto* frameBuffer = RIRALuaState(L()).GetLuaObject<RIRAFrameBuffer>(-1, false);
  lua_pop(L(), 1);
  Device()->SetFrameBuffer(frameBuffer);
  ASSERT_EQ(Device()->GetFrameBuffer(), frameBuffer);
  // Read while the frame buffer is bound, this pixel shows its clear colour. The buffer is unbound
  // again before the main frame renders.
  EXPECT_EQ(ReadPixel(kWidth / 2, kHeight / 2), kBlue);
  Device()->SetFrameBuffer(nullptr);

  Run("RIRARenderMgr.setRenderTable({ texturedQuad(fb) })");
  EXPECT_EQ(CentreOfFrame(), kBlue);
}

// Container files made by the TEX writer kept with the tests and by
// ImageMagick, drawn full-view; PVR and KTX are recognised and sized but
// draw nothing, and no file leaves a GL error.
TEST_F(TextureGLTest, ContainerFilesDrawInTheirColour) {
  // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array.
  char pattern[] = "/tmp/rira_textures_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  const std::string writer = std::string("python3 ") + RIRA_SOURCE_DIR + "/dezadazi/tests/tex_writer.py " + folder;
  const struct {
    const char* mFile;
    std::string mCommand;
    // Compared with getCompression right after load: 1 for TEX, 3 for DDS, 2 for PVR and 4 for KTX
    // in this table.
    uint32_t mKind;
    uint32_t mColour;
  } cases[] = {
    {"/dxt1.tex", writer + "/dxt1.tex --format dxt1 --size 16x16 --colour ff0000ff", 1, kRed},
    {"/dxt3.tex", writer + "/dxt3.tex --format dxt3 --size 16x8 --colour 00ff00ff --deflate low,high", 1, kGreen},
    {"/dxt5.tex", writer + "/dxt5.tex --format dxt5 --size 8x8 --colour 0000ffff --deflate high", 1, kBlue},
    {"/rgba.tex", writer + "/rgba.tex --format rgba --size 4x4 --colour ff0000ff --deflate low,high", 1, kRed},
    {"/dxt1.dds", "convert -size 16x16 xc:'#00ff00' -define dds:compression=dxt1 " + folder + "/dxt1.dds", 3, kGreen},
    {"/dxt5.dds", "convert -size 16x16 xc:'#0000ff' -define dds:compression=dxt5 " + folder + "/dxt5.dds", 3, kBlue},
    {"/plain.dds", "convert -size 8x8 xc:'#ff0000' -define dds:compression=none " + folder + "/plain.dds", 3, kRed},
    {"/x.pvr", "python3 -c \"import struct,sys; sys.stdout.buffer.write(struct.pack('<11I', 52, 8, 16, 0, 0, 64, 0, 0, 0, "
               "0, 0) + b'PVR!' + struct.pack('<I', 1) + bytes(64))\" > " + folder + "/x.pvr", 2, 0xff000000},
    {"/x.ktx", "python3 -c \"import struct,sys; sys.stdout.buffer.write(bytes([0xAB,0x4B,0x54,0x58,0x20,0x31,0x31,0xBB,"
               "0x0D,0x0A,0x1A,0x0A]) + struct.pack('<13I', 0x04030201, 0, 1, 0, 0x8D64, 0x1907, 16, 8, 0, 0, 1, 1, 0)"
               " + struct.pack('<I', 64) + bytes(64))\" > " + folder + "/x.ktx", 4, 0xff000000},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(std::system(c.mCommand.c_str()), 0) << c.mCommand;
    Run(std::string("texture = RIRATexture.new() texture:load('") + folder + c.mFile +
        "') kind = texture:getCompression() RIRARenderMgr.setRenderTable({ texturedQuad(texture) })");
    EXPECT_EQ(Eval("kind"), std::to_string(c.mKind)) << c.mFile;
    EXPECT_NE(Eval("texture:getSize()"), "0") << c.mFile;
    EXPECT_EQ(CentreOfFrame(), c.mColour) << c.mFile;
    // After the draw, getCompression reports 0.
    EXPECT_EQ(Eval("texture:getCompression()"), "0") << c.mFile << ": the bytes go once the texture is made";
    EXPECT_EQ(Device()->LogErrors(), 0u) << c.mFile;
  }
  // Removes every file the cases wrote, together with the folder.
  std::filesystem::remove_all(folder);
}

// With a texture LOD the reader stops after the small levels: a file cut
// right after them still loads, at its full size, and draws.
TEST_F(TextureGLTest, AsynchronousLoadWithALodReadsOnlyTheSmallLevels) {
  const std::string path = ::testing::TempDir() + "cut_after_small_levels.tex";
  // The cut keeps the 32-byte header plus the byte count held in the field at 12, so the data
  // after that point is gone.
  const std::string command = std::string("python3 ") + RIRA_SOURCE_DIR + "/dezadazi/tests/tex_writer.py " + path +
                              " --format dxt1 --size 16x16 --colour ff0000ff --deflate low,high && python3 -c \"" +
                              "import struct,sys; p=sys.argv[1]; b=open(p,'rb').read(); " +
                              "open(p,'wb').write(b[:32 + struct.unpack_from('<I', b, 12)[0]])\" " + path;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  // LOD 1 runs first and succeeds from the kept bytes alone. LOD 0 needs the missing data and
  // fails on the same file.
  for (uint32_t lod : {1u, 0u}) {
    RIRATextureBase::SetLod(lod);
    Run("texture = RIRATexture.new() texture:loadAsync('" + path + "')");
    AwaitAsyncLoad();
    EXPECT_EQ(Eval("texture:loadSucceeded()"), lod ? "true" : "false") << lod;
  }
  RIRATextureBase::SetLod(1);
  Run("texture = RIRATexture.new() texture:loadAsync('" + path + "')");
  AwaitAsyncLoad();
  Run("RIRARenderMgr.setRenderTable({ texturedQuad(texture) })");
  EXPECT_EQ(CentreOfFrame(), kRed);
  // The size reports the full 16 even though the largest level was never read.
  EXPECT_EQ(Eval("texture:getSize()"), "16");
  // Resets the process-wide LOD so that later tests load every level.
  RIRATextureBase::SetLod(0);
  std::remove(path.c_str());
}

}  // namespace
