// Vertex and index buffers, meshes, mesh decks and props against recorded GL calls.
#include "GfxTest.h"
#include "RIRAMesh.h"
#include "RIRAProp.h"
#include "RIRATexture.h"

#include <cstring>

namespace {

using Calls = std::vector<std::string>;
using GL = GLRecorder;

// Fixture whose tests drive the engine through Lua snippets with Run and Eval, fetch the created
// objects with Global, and compare the GL calls recorded in mGL.
class MeshTest : public GfxTest {
 protected:
  template <typename T>
  static T* Global(const char* name) {
    // Pushes the named global, converts it in place and pops it again, so the Lua stack has its
    // old height when the pointer comes back.
    lua_getglobal(L(), name);
    T* object = RIRALuaState(L()).GetLuaObject<T>(-1, false);
    lua_pop(L(), 1);
    return object;
  }

  // Each byte becomes two upper-case hex digits and a space, so bytes 0x02 0x00 read "02 00 " and
  // every expected string ends in a space; hex[4] holds the two digits, the space and the
  // terminator.
  static std::string Bytes(RIRAVertexBuffer& buffer) {
    std::string text;
    char hex[4];
    for (uint32_t i = 0; i < buffer.GetLength(); ++i) {
      std::snprintf(hex, sizeof(hex), "%02X ", buffer.GetData()[i]);
      text += hex;
    }
    return text;
  }

  // `vertices` with n 2D float positions in `format`, and a mesh over them.
  static void MakeMesh(uint32_t n) {
    // The loop writes the pair (i * 10, i) for each vertex, so vertex i sits at x = 10i; with n =
    // 4 the x values are 10, 20, 30 and 40, which the deck bounds checks below depend on.
    Run("format = RIRAVertexFormat.new() format:declareCoord(1, RIRAVertexFormat.GL_FLOAT, 2)"
        "vertices = RIRAVertexBuffer.new() vertices:setFormat(format) vertices:reserveVerts(" +
        std::to_string(n) +
        ") for i = 1, " + std::to_string(n) +
        " do vertices:writeFloat(i * 10, i) end vertices:bless()"
        "mesh = RIRAMesh.new() mesh:setVertexBuffer(vertices)");
  }
};

// reserve(8) leaves room for two 4-byte floats, so writeFloat(1, 2, 3) keeps 8 bytes and drops the
// third value. reset() empties the buffer so that each byte check below starts from an empty
// buffer.
TEST_F(MeshTest, VertexBuffersKeepWhatFitsAndPackColours) {
  Run("buffer = RIRAVertexBuffer.new() buffer:reserve(8) buffer:writeFloat(1, 2, 3)");
  RIRAVertexBuffer* buffer = Global<RIRAVertexBuffer>("buffer");
  EXPECT_EQ(buffer->GetLength(), 8u) << "the third value does not fit";
  Run("buffer:reset()");
  EXPECT_EQ(buffer->GetLength(), 0u);
  // With no arguments writeColor32 packs opaque white as four FF bytes; (1, 0, 0, 0.5) packs FF 00
  // 00 7F, with the alpha 0.5 scaled to 127.
  Run("buffer:writeColor32() buffer:writeColor32(1, 0, 0, 0.5)");
  EXPECT_EQ(Bytes(*buffer), "FF FF FF FF FF 00 00 7F ");
  // 258 keeps only its low byte, 02, and the non-number 'x' writes 00; 513 (0x0201) comes out low
  // byte first as 01 02, and -1 fills four FF bytes.
  Run("buffer:reset() buffer:writeInt8(258, 'x') buffer:writeInt16(513) buffer:writeInt32(-1)");
  EXPECT_EQ(Bytes(*buffer), "02 00 01 02 FF FF FF FF ");
  Run("buffer:bless()");
  // The buffer has no format, so bless finds no coordinates to measure, the bounds stay at the
  // zero box, and there is nothing to upload or bind.
  EXPECT_EQ(buffer->GetBounds().mMax.mX, 0.0f) << "without a format the zero box";
  EXPECT_FALSE(buffer->HasData());
  EXPECT_FALSE(buffer->Bind()) << "and nothing to bind";
}

TEST_F(MeshTest, IndexBuffersCountFromOneAndEmptyOnRelease) {
  // Positions count from one and stored values are one less: setIndex(1, 1) stores 0 in slot 0 and
  // setIndex(3, 9) stores 8 in slot 2, while positions 0 and 4 lie outside a reserve of 3.
  Run("indices = RIRAIndexBuffer.new() indices:reserve(3) indices:setIndex(1, 1) indices:setIndex(3, 9)"
      "indices:setIndex(0, 5) indices:setIndex(4, 5)");
  RIRAIndexBuffer* indices = Global<RIRAIndexBuffer>("indices");
  ASSERT_EQ(indices->GetIndexCount(), 3u);
  EXPECT_EQ(indices->GetIndices()[0], 0);
  EXPECT_EQ(indices->GetIndices()[2], 8);
  Run("indices:release()");
  EXPECT_EQ(indices->GetIndexCount(), 0u) << "released, it holds no indices and says so";
  // No expectation follows, so this line only requires that writing into a released buffer runs
  // without failing the script.
  Run("indices:setIndex(1, 1)");

  Run("indices:reserve(0)");
  // Clearing the recorder first means Take sees only the calls that Bind makes.
  mGL.Clear();
  EXPECT_TRUE(indices->Bind());
  EXPECT_EQ(mGL.Take("BufferData"), (Calls{GL::Call("BufferData", GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<const void*>(nullptr), GL_STATIC_DRAW)}))
    << "an empty reservation still makes a buffer";
}

TEST_F(MeshTest, AMeshDrawsItsWrittenVertices) {
  Run("format = RIRAVertexFormat.new() format:declareCoord(1, RIRAVertexFormat.GL_FLOAT, 2)"
      "vertices = RIRAVertexBuffer.new() vertices:setFormat(format) vertices:reserveVerts(3)"
      "mesh = RIRAMesh.new() mesh:setVertexBuffer(vertices)");
  RIRAMesh* mesh = Global<RIRAMesh>("mesh");
  RIRAVertexBuffer* vertices = Global<RIRAVertexBuffer>("vertices");
  // Three vertices are reserved but none are written, so Draw issues no DrawArrays and the buffer
  // is never created.
  mesh->Draw(1);
  EXPECT_EQ(mGL.Take("DrawArrays").size(), 0u) << "nothing written, nothing drawn";
  EXPECT_EQ(vertices->GetResourceState(), RIRAGfxResource::STATE_PRECREATE);

  // Six floats make three 2D vertices, 24 bytes in all, uploaded from GetData on the next draw.
  Run("vertices:writeFloat(0, 0, 1, 0, 0, 1)");
  mesh->Draw(1);
  Calls calls = mGL.Take();
  EXPECT_NE(std::find(calls.begin(), calls.end(), GL::Call("BufferData", GL_ARRAY_BUFFER, 24, vertices->GetData(), GL_STATIC_DRAW)),
            calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), GL::Call("DrawArrays", GL_POINTS, 0, 3)), calls.end())
    << "points until a primitive is set";
  Run("vertices:writeFloat(5, 5)");
  EXPECT_EQ(vertices->GetVertexCount(), 3u) << "the GL copy is made: later writes are refused";

  Run("mesh:setPrimType(RIRAMesh.GL_TRIANGLES)");
  mesh->Draw(1);
  EXPECT_EQ(mGL.Take("DrawArrays"), (Calls{GL::Call("DrawArrays", GL_TRIANGLES, 0, 3)}));
  EXPECT_EQ(mGL.Take("GenVertexArrays").size(), 0u) << "the vertex array is made once";
}

TEST_F(MeshTest, MeshDeckItemsAreIndexRanges) {
  MakeMesh(4);
  // setIndex(i, 5 - i) stores 3, 2, 1, 0 in slots 0 to 3, which reverses the vertex order.
  Run("deck = RIRAMeshDeck.new() deck:setVertexBuffer(vertices) indices = RIRAIndexBuffer.new()"
      "indices:reserve(4) for i = 1, 4 do indices:setIndex(i, 5 - i) end deck:setIndexBuffer(indices)"
      "deck:setPrimType(RIRAMesh.GL_TRIANGLES) deck:reserve(3)");
  RIRAMeshDeck* deck = Global<RIRAMeshDeck>("deck");
  // In C++ SetIndexRange counts items and index slots from zero, while Draw and GetItemBounds
  // count items from one.
  EXPECT_FALSE(deck->SetIndexRange(0, 2, 2)) << "first must be below last";
  EXPECT_FALSE(deck->SetIndexRange(0, 1, 4)) << "last must be an index";
  ASSERT_TRUE(deck->SetIndexRange(0, 0, 2));
  // Slots 0 to 2 hold vertices 3, 2 and 1, whose x values are 40, 30 and 20; the minimum, 20, is
  // widened by 1e-7.
  EXPECT_EQ(deck->GetItemBounds(1).mMin.mX, 20.0f - 1e-7f) << "bounds of the vertices the range names";

  deck->Draw(1);
  EXPECT_EQ(mGL.Take("DrawElements"), (Calls{GL::Call("DrawElements", GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, static_cast<const void*>(nullptr))}));
  deck->Draw(2);
  EXPECT_EQ(mGL.Take("DrawElements"), (Calls{GL::Call("DrawElements", GL_TRIANGLES, 1, GL_UNSIGNED_SHORT, static_cast<const void*>(nullptr))}))
    << "a never-set item draws one index from the start";
  // From Lua the item and the slots count from one: item 3 covers zero-based slots 2 and 3. That
  // gives two indices at a byte offset of 2 × 2 = 4 in unsigned shorts, and Draw(6) wraps to item
  // 3.
  Run("deck:setIndexRange(3, 3, 4)");
  deck->Draw(6);
  EXPECT_EQ(mGL.Take("DrawElements"),
            (Calls{GL::Call("DrawElements", GL_TRIANGLES, 2, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(4))}))
    << "index 6 of three items is item 3";

  USBox max = deck->ComputeMaxBounds();
  EXPECT_EQ(max.mMin.mX, 0.0f) << "the bounds of all items start from the origin";
  EXPECT_EQ(max.mMax.mX, 40.0f + 1e-7f);
  Run("indices:setIndex(1, 40)");
  Run("indices:release()");
  deck->Draw(1);
  EXPECT_EQ(mGL.Take("DrawElements").size(), 0u) << "a released index buffer draws nothing";
}

TEST_F(MeshTest, PropBoundsAndRenderSettings) {
  Run("prop = RIRAProp.new()");
  RIRAProp* prop = Global<RIRAProp>("prop");
  // With no deck, getBounds returns no values at all, not a box of zeros.
  EXPECT_EQ(Eval("select('#', prop:getBounds())"), "0") << "no deck, no bounds";
  Run("prop:setBounds(0, 0, 0, 10, 20, 0)");
  EXPECT_EQ(Eval("table.concat({ prop:getBounds() }, ' ')"), "0 0 0 10 20 0");
  // getDims is max minus min on each axis: 10 − 0, 20 − 0 and 0 − 0.
  EXPECT_EQ(Eval("table.concat({ prop:getDims() }, ' ')"), "10 20 0");
  Run("prop:setBounds(3, 3, 3, 3, 3, 3) prop:forceUpdate()");
  EXPECT_EQ(prop->GetBoundsStatus(), RIRAProp::BOUNDS_EMPTY) << "a point holds nothing";
  EXPECT_EQ(Eval("prop:inside(3, 3, 3, 0)"), "true") << "yet the point lies inside it, faces included";
  // x = 3.5 lies 0.5 beyond the face at 3, which the pad of 0.25 does not reach.
  EXPECT_EQ(Eval("prop:inside(3.5, 3, 3, 0.25)"), "false");
  Run("prop:setBounds()");
  EXPECT_EQ(Eval("select('#', prop:getBounds())"), "0");

  Run("prop:setBlendMode(RIRAProp.BLEND_ADD)");
  EXPECT_EQ(prop->GetBlendMode(), RIRABlendMode(GL_SRC_ALPHA, GL_ONE));
  Run("prop:setBlendMode()");
  EXPECT_EQ(prop->GetBlendMode(), RIRABlendMode(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA));
  Run("prop:setBlendMode(RIRAProp.GL_ONE, RIRAProp.GL_ZERO)");
  // ONE with ZERO leaves the destination unblended, so the mode reports itself disabled.
  EXPECT_TRUE(prop->GetBlendMode().IsDisabled());
  RIRAAttrOp op;
  op.SetValue(RIRABlendMode(GL_DST_COLOR, GL_ZERO));
  // Sets the same attribute from C++ through the packed attribute id and a SET op, without Lua.
  prop->ApplyAttrOp(RIRAAttrClass<RIRAProp>::Pack(RIRAProp::ATTR_BLEND_MODE), op, RIRAAttrOp::SET);
  EXPECT_EQ(prop->GetBlendMode(), RIRABlendMode(GL_DST_COLOR, GL_ZERO));

  Run("prop:setAttr(RIRAProp.ATTR_VISIBLE, 0)");
  EXPECT_FALSE(prop->IsVisible());
  // 0/0 is NaN, which is not equal to 0, so the prop is shown.
  Run("prop:setAttr(RIRAProp.ATTR_VISIBLE, 0/0)");
  EXPECT_TRUE(prop->IsVisible()) << "anything but 0 shows it";
  Run("prop:setPriority(5)");
  EXPECT_EQ(Eval("prop:getPriority()"), "5");
  // Calling setPriority with no argument clears the priority, so the getter returns nothing.
  Run("prop:setPriority()");
  EXPECT_EQ(Eval("select('#', prop:getPriority())"), "0");
}

TEST_F(MeshTest, APropBindsItsStateThenDrawsItsItem) {
  MakeMesh(3);
  Run("prop = RIRAProp.new() prop:setDeck(mesh) prop:setCullMode(RIRAProp.CULL_BACK)"
      "prop:setDepthTest(RIRAProp.DEPTH_TEST_LESS)");
  RIRAProp* prop = Global<RIRAProp>("prop");
  EXPECT_EQ(prop->GetQueryMask(), 1u) << "meshes mask 1";
  // The first render sets the cull and depth state and builds one shader program. It ends with a
  // point draw, because the mesh has no primitive type set.
  prop->Render();
  Calls calls = mGL.Take();
  EXPECT_NE(std::find(calls.begin(), calls.end(), GL::Call("CullFace", GL_BACK)), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), GL::Call("DepthFunc", GL_LESS)), calls.end());
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& call) { return call.rfind("CreateProgram", 0) == 0; }),
            1)
    << "the mesh preset";
  EXPECT_EQ(calls.back(), GL::Call("DrawArrays", GL_POINTS, 0, 3));
  prop->Render();
  // The state set by the first render is still current, so only the draw call is issued again.
  EXPECT_EQ(mGL.Take(), (Calls{GL::Call("DrawArrays", GL_POINTS, 0, 3)})) << "the second time only the draw";
  Run("prop:setVisible(false)");
  prop->Render();
  EXPECT_TRUE(mGL.Take().empty());
}

// A mesh without a texture keeps the prop's: none when the prop has none,
// never the texture drawn before it.
TEST_F(MeshTest, AMeshWithoutATextureDrawsWithThePropsTexture) {
  MakeMesh(3);
  Run("image = RIRAImage.new() image:init(4, 4) t = RIRATexture.new() t:load(image)"
      "prop = RIRAProp.new() prop:setDeck(mesh)");
  RIRAProp* prop = Global<RIRAProp>("prop");
  const std::string none = GL::Call("BindTexture", GL_TEXTURE_2D, 0);
  // Before each render the device's current texture is set to t, and the recorder is cleared. With
  // no prop texture the mesh must bind texture 0 exactly once; with one, never.
  for (bool propTexture : {false, true}) {
    if (propTexture) Run("prop:setTexture(t)");
    ASSERT_TRUE(RIRAGfxDevice::Get()->SetGfxState(Global<RIRATexture>("t")));
    mGL.Clear();
    prop->Render();
    Calls binds = mGL.Take("BindTexture");
    EXPECT_EQ(std::count(binds.begin(), binds.end(), none), propTexture ? 0 : 1) << "prop texture " << propTexture;
  }
}

}  // namespace

// Copies of a transform as it is when set; a wrong item number changes nothing.
TEST_F(MeshTest, MeshDeckItemsTakeAUVTransformFromLua) {
  MakeMesh(4);
  // deck:reserve(2) makes item 3 out of range. The later setLoc(0.75, 0) must not reach item 2,
  // which keeps the copy taken when it was set.
  Run("deck = RIRAMeshDeck.new() deck:setVertexBuffer(vertices) indices = RIRAIndexBuffer.new()"
      "indices:reserve(4) deck:setIndexBuffer(indices) deck:reserve(2)"
      "uv = RIRATransform.new() uv:setLoc(0.25, 0.5) deck:setUVTransform(2, uv) deck:setUVTransform(3, uv)"
      "uv:setLoc(0.75, 0)");
  RIRAMeshDeck* deck = Global<RIRAMeshDeck>("deck");
  deck->Draw(2);
  // m[12] and m[13] are the translation entries, here the 0.25, 0.5 location of the transform.
  EXPECT_EQ(Device()->GetUVTransform().m[12], 0.25f);
  EXPECT_EQ(Device()->GetUVTransform().m[13], 0.5f);
  deck->Draw(1);
  EXPECT_TRUE(Device()->GetUVTransform().IsIdent());
}

// Props, text boxes and particle systems take the UV matrix from their
// transform at each draw, and the identity without one.
TEST_F(MeshTest, EveryKindOfPropDrawsWithItsUVTransform) {
  // forceUpdate computes the transform's matrix before any prop reads it.
  Run("uv = RIRATransform.new() uv:setLoc(0.25, 0) uv:forceUpdate() quad = RIRAGfxQuad2D.new()"
      "prop = RIRAProp.new() prop:setDeck(quad) box = RIRATextBox.new()"
      "system = RIRAParticleSystem.new() system:setDeck(quad)");
  for (const char* name : {"prop", "box", "system"}) {
    SCOPED_TRACE(name);
    // The text box and the particle system are fetched as RIRAProp, so each kind takes the same
    // Draw path.
    RIRAProp* prop = Global<RIRAProp>(name);
    Run(std::string(name) + ":setUVTransform(uv)");
    prop->Draw(-1);
    EXPECT_EQ(Device()->GetUVTransform().m[12], 0.25f);
    Run(std::string(name) + ":setUVTransform(nil)");
    prop->Draw(-1);
    EXPECT_TRUE(Device()->GetUVTransform().IsIdent());
  }
}

// A billboard keeps its place and takes the turn of the layer's billboard matrix.
TEST_F(MeshTest, ABillboardPropTurnsWithTheCamera) {
  Run("quad = RIRAGfxQuad2D.new() prop = RIRAProp.new() prop:setDeck(quad) prop:setLoc(5, 0) prop:forceUpdate()");
  // This matrix turns a quarter turn about z, with m[1] = 1 sending x onto y and m[4] = −1 sending
  // y onto −x.
  USMatrix4x4 turn;
  turn.Ident();
  turn.m[0] = 0.0f;
  turn.m[1] = 1.0f;
  turn.m[4] = -1.0f;
  turn.m[5] = 0.0f;
  Device()->SetBillboardMtx(turn);
  RIRAProp* prop = Global<RIRAProp>("prop");
  // world is a reference to the device's current world transform, so each read after a Draw sees
  // what that Draw set.
  const USMatrix4x4& world = Device()->GetVertexTransform(RIRAGfxDevice::VTX_WORLD_TRANSFORM);
  prop->Draw(-1);
  EXPECT_EQ(world.m[0], 1.0f);
  Run("prop:setBillboard(true)");
  prop->Draw(-1);
  EXPECT_EQ(world.m[1], 1.0f) << "x turned onto y";
  // The location set by setLoc stays in the translation entry while the rotation entries turn.
  EXPECT_EQ(world.m[12], 5.0f);
}
