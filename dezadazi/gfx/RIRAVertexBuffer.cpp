/*
 * Keeps vertex data that Lua scripts write through a cursor and hands it to GL for drawing.
 * Storage is reserved into mBytes with mStream writing over it, the format gives the vertex size,
 * and Bless computes bounds from what was written. On create the written bytes go to a GL buffer
 * unless client memory is used; the first bind records a vertex array over that buffer and later
 * binds reuse it. Once a GL buffer exists writes are refused.
 */
#include "RIRAVertexBuffer.h"

#include "RIRAGfxDevice.h"
#include "RIRARenderState.h"
#include "USColorVec.h"

#include <cstring>

namespace {

USBox ZeroBox() {
  USBox box;
  // The all-zero box stands for bounds when there is no format or data, or computing fails.
  box.Init(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  return box;
}

}  // namespace

RIRAVertexBuffer::RIRAVertexBuffer() {
  RTTI_BEGIN(RIRAVertexBuffer)
    RTTI_EXTEND(RIRAGfxResource)
  RTTI_END
  mBounds = ZeroBox();
}

RIRAVertexBuffer::~RIRAVertexBuffer() {
  Clear();
}

// A released buffer that gets new storage can be drawn again.
void RIRAVertexBuffer::Reserve(uint32_t bytes) {
  // New storage replaces the old and the stream restarts over it at 0, so anything written earlier
  // is gone.
  mBytes.Init(bytes);
  mStream.SetBuffer(mBytes.Data(), mBytes.Size(), 0);
  if (GetResourceState() == STATE_RELEASED) Load();
}

bool RIRAVertexBuffer::SetFormat(RIRAVertexFormat* format) {
  // The first format stays and a second call returns false; the Lua setFormat sets mFormat
  // directly and so can replace it.
  if (mFormat.Get()) return false;
  mFormat.Set(*this, format);
  return true;
}

void RIRAVertexBuffer::Bless() {
  // Reset first so a failed computation leaves a zero box rather than the previous bounds; only
  // the written length counts.
  mBounds = ZeroBox();
  USBox bounds;
  if (mFormat.Get() && mFormat.Get()->ComputeBounds(mBytes.Data(), mStream.GetLength(), bounds)) mBounds = bounds;
}

uint32_t RIRAVertexBuffer::GetVertexCount() const {
  RIRAVertexFormat* format = mFormat.Get();
  uint32_t size = format ? format->GetVertexSize() : 0;
  // 100 bytes written with a 24-byte vertex give 4 vertices, the spare 4 bytes ignored; no format
  // or a zero size gives 0 rather than a division by zero.
  return size ? mStream.GetLength() / size : 0;
}

uint32_t RIRAVertexBuffer::GetCursorVertex() const {
  RIRAVertexFormat* format = mFormat.Get();
  uint32_t size = format ? format->GetVertexSize() : 0;
  return size ? mStream.GetCursor() / size : 0;
}

bool RIRAVertexBuffer::HasData() const {
  return mFormat.Get() && mStream.GetLength() != 0;
}

USBox RIRAVertexBuffer::ComputeIndexedBounds(const uint16_t* indices, uint32_t count) const {
  USBox bounds = ZeroBox();
  if (!HasData()) return bounds;
  USBox computed;
  uint32_t length = mStream.GetLength();
  if (mFormat.Get()->ComputeBounds(mBytes.Data(), length, indices, count, computed)) bounds = computed;
  return bounds;
}

void RIRAVertexBuffer::Unbind() {
  if (mFormat.Get()) RIRAGfxDevice::Get()->UnbindVertexFormat();
}

uint32_t RIRAVertexBuffer::WriteBytes(const void* data, uint32_t size) {
  // After OnCreate has copied the bytes to GL, further writes could not reach it, so they are
  // dropped and report 0 bytes.
  if (mGLBufferID) return 0;
  return mStream.WriteBytes(data, size);
}

bool RIRAVertexBuffer::IsValid() {
  if (!mFormat.Get()) return false;
  return (mClientMemory && mBytes.Data()) || mVertexArray || mGLBufferID;
}

// Only what was written goes to GL, not the whole reservation.
void RIRAVertexBuffer::OnCreate() {
  // Client-memory buffers draw straight from mBytes; a failed GenBuffers leaves the name 0, so
  // this path stays invalid.
  if (!mBytes.Data() || mClientMemory) return;
  RIRAGL().GenBuffers(1, &mGLBufferID);
  if (!mGLBufferID) return;
  RIRARenderState::SetBufferBinding(GL_ARRAY_BUFFER, mGLBufferID);
  RIRARenderState::BufferData(GL_ARRAY_BUFFER, mStream.GetLength(), mBytes.Data(), mUsage);
  // Leaves GL_ARRAY_BUFFER unbound so later buffer calls do not land on this buffer.
  RIRARenderState::SetBufferBinding(GL_ARRAY_BUFFER, 0);
}

// The vertex array records the attribute layout over the buffer once; each
// later bind is that array alone.
void RIRAVertexBuffer::MakeVertexArray() {
  RIRAGfxDevice::Get()->UnbindVertexFormat();
  RIRAGL().GenVertexArrays(1, &mVertexArray);
  RIRARenderState::SetVertexArray(mVertexArray, true);
  RIRARenderState::SetBufferBinding(GL_ARRAY_BUFFER, mGLBufferID);
  // With the buffer bound, the null base makes the format's attribute pointers offsets into that
  // buffer.
  mFormat.Get()->Bind(nullptr);
  RIRARenderState::ApplyVertexAttributes(true);
  RIRARenderState::SetVertexArray(0, true);
}

void RIRAVertexBuffer::OnBind() {
  RIRAVertexFormat* format = mFormat.Get();
  if (!format) return;
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  // Without a vertex array, a buffer with no GL name binds the format to the client bytes, or to
  // nothing when there are none; one with a GL name builds its array on this first bind.
  if (!mVertexArray) {
    if (!mGLBufferID) {
      if (mClientMemory && mBytes.Data()) device->SetVertexFormatBuffer(*format, mBytes.Data(), false);
      return;
    }
    MakeVertexArray();
  }
  device->SetVertexFormatBuffer(*format, this, true);
  RIRARenderState::SetVertexArray(mVertexArray);
}

void RIRAVertexBuffer::OnDestroy() {
  // Names are zeroed after deletion so a later destroy deletes nothing twice; OnInvalidate zeroes
  // them without deleting.
  if (mGLBufferID) RIRARenderState::DeleteBuffers(1, &mGLBufferID);
  if (mVertexArray) RIRARenderState::DeleteVertexArrays(1, &mVertexArray);
  mGLBufferID = 0;
  mVertexArray = 0;
}

void RIRAVertexBuffer::OnInvalidate() {
  mGLBufferID = 0;
  mVertexArray = 0;
}

void RIRAVertexBuffer::OnClear() {
  mBytes.Clear();
  mStream.SetBuffer(nullptr, 0, 0);
  mFormat.Set(*this, nullptr);
}

void RIRAVertexBuffer::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"bless", _bless},
    {"release", _release},
    {"reserve", _reserve},
    {"reserveVerts", _reserveVerts},
    {"reset", _reset},
    {"setFormat", _setFormat},
    {"writeColor32", _writeColor32},
    {"writeFloat", _writeFloat},
    {"writeInt8", _writeInt8},
    {"writeInt16", _writeInt16},
    {"writeInt32", _writeInt32},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

RIRAVertexBuffer* Self(RIRALuaState& state, const char* signature) {
  // A call whose parameters fail the signature gets null, and every binding then does nothing.
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRAVertexBuffer>(1, true);
}

// Each argument from the second on, as a value of T written little-endian.
template <typename T, typename Read>
int WriteEach(lua_State* L, Read read) {
  RIRALuaState state(L);
  RIRAVertexBuffer* self = Self(state, "U");
  if (!self) return 0;
  int top = state.GetTop();
  for (int i = 2; i <= top; ++i) {
    // Each argument is read with a default of 0; writeFloat(buf, 1, 2, 3) writes 12 bytes.
    T value = read(state, i);
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    self->WriteBytes(bytes, sizeof(T));
  }
  return 0;
}

}  // namespace

int RIRAVertexBuffer::_bless(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAVertexBuffer* self = Self(state, "U")) self->Bless();
  return 0;
}

int RIRAVertexBuffer::_release(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAVertexBuffer* self = Self(state, "U")) self->Clear();
  return 0;
}

int RIRAVertexBuffer::_reserve(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAVertexBuffer* self = Self(state, "UN")) self->Reserve(state.GetValue<uint32_t>(2, 0));
  return 0;
}

int RIRAVertexBuffer::_reserveVerts(lua_State* L) {
  RIRALuaState state(L);
  RIRAVertexBuffer* self = Self(state, "UN");
  if (!self || !self->GetFormat()) return 0;
  // The product is taken in 64 bits: 100 vertices of 24 bytes reserve 2400, and a product above
  // 4294967295 reserves nothing. The format must be set first.
  uint64_t bytes = static_cast<uint64_t>(state.GetValue<uint32_t>(2, 0)) * self->GetFormat()->GetVertexSize();
  if (bytes <= 0xffffffffu) self->Reserve(static_cast<uint32_t>(bytes));
  return 0;
}

int RIRAVertexBuffer::_reset(lua_State* L) {
  RIRALuaState state(L);
  RIRAVertexBuffer* self = Self(state, "U");
  // Rewinds the stream over the reserved storage without reallocating, so new writes overwrite the
  // old.
  if (self) self->mStream.SetBuffer(self->mBytes.Data(), self->mBytes.Size(), 0);
  return 0;
}

int RIRAVertexBuffer::_setFormat(lua_State* L) {
  RIRALuaState state(L);
  RIRAVertexBuffer* self = Self(state, "U");
  if (self) self->mFormat.Set(*self, state.GetLuaObject<RIRAVertexFormat>(2, true));
  return 0;
}

int RIRAVertexBuffer::_writeColor32(lua_State* L) {
  RIRALuaState state(L);
  RIRAVertexBuffer* self = Self(state, "U");
  if (!self) return 0;
  uint32_t color = state.GetColor32(2, 1.0f, 1.0f, 1.0f, 1.0f);
  // The colour goes out lowest byte first whatever the host order; with no argument all four
  // channels default to 1.
  const uint8_t bytes[4] = {static_cast<uint8_t>(color), static_cast<uint8_t>(color >> 8),
                            static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 24)};
  self->WriteBytes(bytes, 4);
  return 0;
}

int RIRAVertexBuffer::_writeFloat(lua_State* L) {
  return WriteEach<float>(L, [](RIRALuaState& state, int i) { return state.GetValue<float>(i, 0.0f); });
}

int RIRAVertexBuffer::_writeInt8(lua_State* L) {
  return WriteEach<uint8_t>(L, [](RIRALuaState& state, int i) { return state.GetValue<uint8_t>(i, 0); });
}

int RIRAVertexBuffer::_writeInt16(lua_State* L) {
  return WriteEach<uint16_t>(L, [](RIRALuaState& state, int i) { return state.GetValue<uint16_t>(i, 0); });
}

int RIRAVertexBuffer::_writeInt32(lua_State* L) {
  return WriteEach<uint32_t>(L, [](RIRALuaState& state, int i) { return state.GetValue<uint32_t>(i, 0); });
}
