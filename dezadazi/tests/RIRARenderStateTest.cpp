/*
 * Tests RIRARenderState, a static cache in front of GL, against a GLRecorder that writes each GL
 * call down as text. Switches, blend factors, the program, vertex arrays and vertex attributes are
 * held until an apply sends what changed, while setters such as Viewport or BindTexture go to GL
 * at once but skip a repeat of the same value. Delete calls drop the cached names, so a later bind
 * of the same name is sent again. SetUp resets the cache and turns buffered state on, and TearDown
 * turns it back on because one test turns it off. A death test checks that unknown targets and
 * indices out of range fail assertions.
 */
#include "GLRecorder.h"
#include "RIRARenderState.h"

#include <gtest/gtest.h>

namespace {

using Calls = std::vector<std::string>;
using GL = GLRecorder;

class RenderStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset first so that a cache filled by an earlier test cannot hide calls from this one.
    RIRARenderState::Reset();
    RIRARenderState::SetBufferedState(true);
  }
  void TearDown() override { RIRARenderState::SetBufferedState(true); }

  // One enabled attribute over client memory, applied once so that GL has it.
  void ApplyOneAttribute() {
    // Attribute 0 takes four floats with a stride of 28 over client memory; the Clear afterwards
    // drops the calls made, so a test sees only what follows.
    RIRARenderState::SetVertexAttrib(0, 4, GL_FLOAT, false, 28, nullptr);
    RIRARenderState::EnableVertexAttrib(0);
    RIRARenderState::ApplyState();
    mGL.Clear();
  }

  GLRecorder mGL;
};

TEST_F(RenderStateTest, DeferredSwitchesReachGLOnceAtApply) {
  RIRARenderState::Enable(GL_BLEND);
  RIRARenderState::Enable(GL_BLEND);
  EXPECT_TRUE(mGL.Take().empty()) << "switches are only recorded";
  RIRARenderState::ApplyState();
  // Take with a name keeps only the calls to that GL function; two Enables before one apply give a
  // single call.
  EXPECT_EQ(mGL.Take("Enable"), Calls{GL::Call("Enable", GL_BLEND)});
  RIRARenderState::ApplyState();
  // GL now matches the wanted state, so a second apply sends nothing.
  EXPECT_TRUE(mGL.Take().empty());
}

TEST_F(RenderStateTest, AfterResetAWantedOffIsSent) {
  RIRARenderState::Enable(GL_DEPTH_TEST);
  RIRARenderState::ApplyState();
  // After a Reset the cache no longer knows what GL holds, so the Disable below is sent even
  // though it could match.
  RIRARenderState::Reset();
  mGL.Clear();
  RIRARenderState::Disable(GL_DEPTH_TEST);
  RIRARenderState::ApplyState();
  EXPECT_EQ(mGL.Take("Disable"), Calls{GL::Call("Disable", GL_DEPTH_TEST)});
}

TEST_F(RenderStateTest, CachedCallsSkipTheSameValue) {
  struct Case {
    const char* mName;
    void (*mCall)();
  };
  const Case kCases[] = {
    {"Viewport", [] { RIRARenderState::Viewport(1, 2, 3, 4); }},
    {"Scissor", [] { RIRARenderState::Scissor(1, 2, 3, 4); }},
    {"ClearColor", [] { RIRARenderState::ClearColor(0.0f, 0.0f, 0.0f, 1.0f); }},
    {"DepthFunc", [] { RIRARenderState::DepthFunc(GL_LESS); }},
    {"DepthMask", [] { RIRARenderState::DepthMask(true); }},
    {"CullFace", [] { RIRARenderState::CullFace(GL_BACK); }},
    {"LineWidth", [] { RIRARenderState::LineWidth(1.0f); }},
    {"PointSize", [] { RIRARenderState::PointSize(1.0f); }},
    {"BindFramebuffer", [] { RIRARenderState::BindFramebuffer(GL_FRAMEBUFFER, 3); }},
    {"BindRenderbuffer", [] { RIRARenderState::BindRenderbuffer(GL_RENDERBUFFER, 3); }},
    {"BindTexture", [] { RIRARenderState::BindTexture(GL_TEXTURE_2D, 3); }},
  };
  // Each setter runs twice with the same value: the first call reaches GL, the repeat is skipped.
  for (const Case& test : kCases) {
    test.mCall();
    EXPECT_EQ(mGL.Take(test.mName).size(), 1u) << test.mName << ": the first call reaches GL";
    test.mCall();
    EXPECT_TRUE(mGL.Take().empty()) << test.mName << ": the same value again does not";
  }
}

TEST_F(RenderStateTest, ADeletedTextureIsBoundAgain) {
  RIRARenderState::SetActiveTexture(GL_TEXTURE3);
  RIRARenderState::BindTexture(GL_TEXTURE_2D, 9);
  // Binding on a new unit sends ActiveTexture before the bind.
  EXPECT_EQ(mGL.Take(), (Calls{GL::Call("ActiveTexture", GL_TEXTURE3), GL::Call("BindTexture", GL_TEXTURE_2D, 9)}));
  GLuint name = 9;
  RIRARenderState::DeleteTextures(1, &name);
  mGL.Clear();
  RIRARenderState::BindTexture(GL_TEXTURE_2D, 9);
  // The deletion made the cache forget texture 9, so the same bind is sent again, while unit 3 is
  // still active and no ActiveTexture is repeated.
  EXPECT_EQ(mGL.Take(), Calls{GL::Call("BindTexture", GL_TEXTURE_2D, 9)});
}

TEST_F(RenderStateTest, ForcedBufferBindingRebindsTheSameName) {
  RIRARenderState::SetBufferBinding(GL_ARRAY_BUFFER, 5);
  RIRARenderState::ApplyVertexAttributes(false);
  mGL.Clear();
  // The third argument forces the bind even though buffer 5 is already cached as bound.
  RIRARenderState::SetBufferBinding(GL_ARRAY_BUFFER, 5, true);
  RIRARenderState::ApplyVertexAttributes(false);
  EXPECT_EQ(mGL.Take("BindBuffer").front(), GL::Call("BindBuffer", GL_ARRAY_BUFFER, 5));
}

TEST_F(RenderStateTest, BlendFactorsAnswerWithoutGL) {
  RIRARenderState::BlendFunc(GL_SRC_ALPHA, GL_ONE);
  int32_t src = 0, dst = 0;
  // Both factors are answered from the cache, with no GL query.
  RIRARenderState::GetIntegerv(GL_BLEND_SRC, &src);
  RIRARenderState::GetIntegerv(GL_BLEND_DST, &dst);
  EXPECT_EQ(src, GL_SRC_ALPHA);
  EXPECT_EQ(dst, GL_ONE);
  EXPECT_TRUE(mGL.Take().empty());
  RIRARenderState::ApplyState();
  RIRARenderState::ApplyState();
  // BlendFunc is held until the first apply and the second apply sends nothing, so only one call
  // is recorded.
  EXPECT_EQ(mGL.Take("BlendFunc"), Calls{GL::Call("BlendFunc", GL_SRC_ALPHA, GL_ONE)});
}

TEST_F(RenderStateTest, AttributesAreSentOnlyWhenTheyChange) {
  ApplyOneAttribute();
  RIRARenderState::ApplyState();
  EXPECT_TRUE(mGL.Take().empty()) << "nothing changed";

  // Only the pointer changes, from null to offset 16, and one VertexAttribPointer goes out with
  // the new offset; the false normalized flag is recorded as 0.
  RIRARenderState::SetVertexAttrib(0, 4, GL_FLOAT, false, 28, reinterpret_cast<const void*>(16));
  RIRARenderState::ApplyState();
  EXPECT_EQ(mGL.Take("VertexAttribPointer"), Calls{GL::Call("VertexAttribPointer", 0u, 4, GL_FLOAT, 0, 28, 16)});

  // Forgets which records were applied, so the next apply sends the attribute again although it
  // did not change.
  RIRARenderState::InvalidateAppliedAttribs();
  RIRARenderState::ApplyState();
  EXPECT_EQ(mGL.Take("VertexAttribPointer").size(), 1u) << "invalidated records are sent again";
}

TEST_F(RenderStateTest, WithoutBufferedStateEveryApplyResendsEveryAttribute) {
  RIRARenderState::SetVertexAttrib(2, 4, GL_UNSIGNED_BYTE, true, 28, nullptr);
  RIRARenderState::EnableVertexAttrib(2);
  RIRARenderState::ApplyState();
  RIRARenderState::SetBufferedState(false);
  // Both passes record the same six calls, so with buffering off nothing is skipped the second
  // time.
  for (int pass = 0; pass < 2; ++pass) {
    mGL.Clear();
    RIRARenderState::ApplyVertexAttributes(false);
    Calls calls = mGL.Take();
    EXPECT_EQ(calls.size(), 6u) << "two buffers, attributes 0 and 1 disabled, attribute 2 sent and enabled";
    EXPECT_EQ(calls.back(), GL::Call("EnableVertexAttribArray", 2u));
  }
}

// A draw must see the wanted array buffer, also when the attribute records
// did not change since the last apply.
TEST_F(RenderStateTest, AChangedArrayBufferIsAlwaysBound) {
  ApplyOneAttribute();
  RIRARenderState::SetBufferBinding(GL_ARRAY_BUFFER, 7);
  RIRARenderState::ApplyState();
  EXPECT_EQ(mGL.Take("BindBuffer").front(), GL::Call("BindBuffer", GL_ARRAY_BUFFER, 7));

  GLuint name = 7;
  // Deleting buffer 7 makes the cache forget it was bound.
  RIRARenderState::DeleteBuffers(1, &name);
  mGL.Clear();
  RIRARenderState::SetBufferBinding(GL_ARRAY_BUFFER, 7);
  RIRARenderState::ApplyState();
  EXPECT_EQ(mGL.Take("BindBuffer").front(), GL::Call("BindBuffer", GL_ARRAY_BUFFER, 7))
      << "GL unbound the deleted name; a buffer that gets it again is bound anew";
}

TEST_F(RenderStateTest, VertexArraysBindTheirElementBuffer) {
  RIRARenderState::SetBufferBinding(GL_ELEMENT_ARRAY_BUFFER, 4);
  // Binding vertex array 3 comes first and the element buffer is bound after it, because the
  // element binding belongs to the bound vertex array.
  RIRARenderState::SetVertexArray(3);
  RIRARenderState::ApplyState();
  EXPECT_EQ(mGL.Take(), (Calls{GL::Call("BindVertexArray", 3u), GL::Call("BindBuffer", GL_ELEMENT_ARRAY_BUFFER, 4)}));
  RIRARenderState::ApplyState();
  EXPECT_TRUE(mGL.Take().empty());

  GLuint name = 3;
  // Deleting the bound vertex array sets the cache back to array 0, and the next apply starts by
  // binding it.
  RIRARenderState::DeleteVertexArrays(1, &name);
  mGL.Clear();
  RIRARenderState::ApplyState();
  Calls calls = mGL.Take();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), GL::Call("BindVertexArray", 0u)) << "the default array is back";
}

TEST_F(RenderStateTest, DeletionsKeepTheCachesHonest) {
  RIRARenderState::UseProgram(6);
  RIRARenderState::ApplyProgram();
  // Deleting the program in use means the next ApplyProgram sends UseProgram(0).
  RIRARenderState::DeleteProgram(6);
  mGL.Clear();
  RIRARenderState::ApplyProgram();
  EXPECT_EQ(mGL.Take(), Calls{GL::Call("UseProgram", 0u)});

  RIRARenderState::BindFramebuffer(GL_FRAMEBUFFER, 2);
  GLuint name = 2;
  // A deleted framebuffer is forgotten, so binding name 2 again is sent.
  RIRARenderState::DeleteFramebuffers(1, &name);
  mGL.Clear();
  RIRARenderState::BindFramebuffer(GL_FRAMEBUFFER, 2);
  EXPECT_EQ(mGL.Take(), Calls{GL::Call("BindFramebuffer", GL_FRAMEBUFFER, 2u)});
}

TEST(RenderStateDeathTest, WrongTargetsAndIndicesAreFatal) {
  // Each call trips an assertion whose text is the expected pattern; an unknown switch such as
  // GL_LIGHTING fails with "0".
  EXPECT_DEATH(RIRARenderState::Enable(GL_LIGHTING), "0");
  EXPECT_DEATH(RIRARenderState::SetBufferBinding(GL_TEXTURE_2D, 1), "bufferIndex < BUFFER_COUNT");
  // Index 8 is refused, so at most eight attributes, numbered 0 to 7, are tracked.
  EXPECT_DEATH(RIRARenderState::EnableVertexAttrib(8), "index < VERTEX_ATTRIB_COUNT");
  // GL_TEXTURE8 lies past the last texture unit the cache allows.
  EXPECT_DEATH(RIRARenderState::SetActiveTexture(GL_TEXTURE8), "TEXTURE_LAST_UNIT");
  EXPECT_DEATH(RIRARenderState::BindTexture(GL_TEXTURE_CUBE_MAP, 1), "target == GL_TEXTURE_2D");
  EXPECT_DEATH(RIRARenderState::BindFramebuffer(GL_RENDERBUFFER, 1), "target == GL_FRAMEBUFFER");
}

}  // namespace
