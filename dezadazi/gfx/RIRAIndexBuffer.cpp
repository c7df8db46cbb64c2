/*
 * Holds 16-bit indices in a CPU array and copies them into a GL element buffer when the resource
 * is created. ReserveIndices clears the old state, sizes the array, sets mReserved and calls Load.
 * SetIndex writes only the CPU copy, and OnCreate sends the array as it stands at creation. OnBind
 * binds the buffer and OnDestroy frees it. Lua reaches reserve, release and setIndex, and setIndex
 * takes 1-based arguments.
 */
#include "RIRAIndexBuffer.h"

#include "RIRARenderState.h"

RIRAIndexBuffer::RIRAIndexBuffer() {
  RTTI_BEGIN(RIRAIndexBuffer)
    RTTI_EXTEND(RIRAGfxResource)
  RTTI_END
}

RIRAIndexBuffer::~RIRAIndexBuffer() {
  Clear();
}

void RIRAIndexBuffer::ReserveIndices(uint32_t count) {
  // Clear runs OnClear, which empties the indices and drops mReserved, so each reserve starts from
  // nothing.
  Clear();
  mIndices.Init(count);
  mReserved = true;
  Load();
}

void RIRAIndexBuffer::SetIndex(uint32_t position, uint16_t value) {
  // Positions past the reserved count are ignored.
  if (position < mIndices.Size()) mIndices[position] = value;
}

// An empty reservation still makes a buffer, of 0 bytes.
void RIRAIndexBuffer::OnCreate() {
  // Before any reserve there is nothing to copy, so no GL buffer is made and IsValid stays false.
  if (!mReserved) return;
  RIRAGL().GenBuffers(1, &mGLBuffer);
  if (!mGLBuffer) return;
  RIRARenderState::SetBufferBinding(GL_ELEMENT_ARRAY_BUFFER, mGLBuffer);
  // Each index takes 2 bytes, so 6 indices give 12 bytes.
  RIRARenderState::BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<intptr_t>(mIndices.Size()) * 2, mIndices.Data(),
                              mUsage);
}

void RIRAIndexBuffer::OnBind() {
  if (mGLBuffer) RIRARenderState::SetBufferBinding(GL_ELEMENT_ARRAY_BUFFER, mGLBuffer);
}

void RIRAIndexBuffer::OnDestroy() {
  if (mGLBuffer) RIRARenderState::DeleteBuffers(1, &mGLBuffer);
  // Zeroing the name makes IsValid false until the next create.
  mGLBuffer = 0;
}

void RIRAIndexBuffer::RegisterLuaFuncs(RIRALuaState& state) {
  RIRALuaObject::RegisterLuaFuncs(state);
  static const luaL_Reg kFunctions[] = {
    {"release", _release},
    {"reserve", _reserve},
    {"setIndex", _setIndex},
    {nullptr, nullptr},
  };
  luaL_register(state, nullptr, kFunctions);
}

namespace {

RIRAIndexBuffer* Self(RIRALuaState& state, const char* signature) {
  // Returns null when the arguments fail the signature, so each Lua function below simply returns.
  if (!state.CheckParams(1, signature)) return nullptr;
  return state.GetLuaObject<RIRAIndexBuffer>(1, true);
}

}  // namespace

int RIRAIndexBuffer::_release(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAIndexBuffer* self = Self(state, "U")) self->Clear();
  return 0;
}

int RIRAIndexBuffer::_reserve(lua_State* L) {
  RIRALuaState state(L);
  if (RIRAIndexBuffer* self = Self(state, "UN")) self->ReserveIndices(state.GetValue<uint32_t>(2, 0));
  return 0;
}

int RIRAIndexBuffer::_setIndex(lua_State* L) {
  RIRALuaState state(L);
  RIRAIndexBuffer* self = Self(state, "UNN");
  if (!self) return 0;
  // Lua counts from 1: setIndex(b, 1, 1) stores 0 at position 0. A position of 0 wraps to the
  // largest uint32_t, which SetIndex then ignores.
  self->SetIndex(state.GetValue<uint32_t>(2, 1) - 1, static_cast<uint16_t>(state.GetValue<uint32_t>(3, 1) - 1));
  return 0;
}
