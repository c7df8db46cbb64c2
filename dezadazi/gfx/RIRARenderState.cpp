/*
 * Keeps one program-wide record, sState, of the GL state this code has sent and, for deferred
 * settings, the state wanted next. Cached setters compare with the record and call GL only on a
 * change. Deferred setters write only the wanted half, and the Apply methods compare wanted with
 * applied just before a draw and send the differences. Reset plants markers that differ from real
 * values so that first calls reach GL; without it, the zeroed static record would make a first
 * DepthMask(false) look already sent. The Delete methods correct the record for names that GL
 * unbinds when it deletes them.
 */
#include "RIRARenderState.h"

#include "zl_assert.h"

#include <cstring>
#include <limits>

namespace {

// Marks a uint8_t flag as neither 0 nor 1, so it never equals a value a setter records.
constexpr uint8_t kUnset = 0xff;
constexpr uint32_t kSwitchCount = 5;
// Marks an applied buffer slot as unknown, so comparing it with a wanted name fails and the
// binding is sent again.
constexpr uint32_t kUnknownName = 0xffffffff;
// A capability's position here is its index into mWantedSwitches and mAppliedSwitches; Enable and
// Disable accept only these five.
const uint32_t kSwitchCaps[kSwitchCount] = {GL_BLEND, GL_CULL_FACE, GL_DEPTH_TEST, GL_SCISSOR_TEST, GL_TEXTURE_2D};

// Wanted fields hold what deferred setters asked for and applied fields hold what was last sent to
// GL; unpaired fields belong to cached setters, which send at once.
struct State {
  uint32_t mWantedProgram;
  uint32_t mAppliedProgram;
  float mLineWidth;
  float mPointSize;
  uint32_t mCullFace;
  uint8_t mDepthMask;
  // Set when the applied attribute records may not describe what GL has, which forces a full
  // resend.
  bool mAttributesDirty;
  uint32_t mDepthFunc;
  uint32_t mWantedBlendEquation;
  uint32_t mWantedBlendDst;
  uint32_t mWantedBlendSrc;
  uint32_t mAppliedBlendEquation;
  uint32_t mAppliedBlendDst;
  uint32_t mAppliedBlendSrc;
  int32_t mViewport[4];
  int32_t mScissor[4];
  uint8_t mWantedSwitches[kSwitchCount];
  uint8_t mAppliedSwitches[kSwitchCount];
  // Indexed by unit minus GL_TEXTURE0, with one bound 2D texture per unit.
  uint32_t mBoundTextures[RIRARenderState::TEXTURE_UNIT_COUNT];
  uint32_t mWantedActiveUnit;
  uint32_t mAppliedActiveUnit;
  uint32_t mWantedVertexArray;
  uint32_t mAppliedVertexArray;
  // Slot 0 is GL_ARRAY_BUFFER and slot 1 is GL_ELEMENT_ARRAY_BUFFER, as BufferIndex maps them.
  uint32_t mWantedBuffers[RIRARenderState::BUFFER_COUNT];
  uint32_t mAppliedBuffers[RIRARenderState::BUFFER_COUNT];
  // The highest index given to SetVertexAttrib; the apply loops run up to it inclusive, and only
  // Reset lowers it.
  uint16_t mHighestAttrib;
  RIRARenderState::VertexAttrib mWantedAttribs[RIRARenderState::VERTEX_ATTRIB_COUNT];
  RIRARenderState::VertexAttrib mAppliedAttribs[RIRARenderState::VERTEX_ATTRIB_COUNT];
  uint32_t mFramebuffer;
  uint32_t mRenderbuffer;
  float mClearColor[4];
};

State sState;
// When false, ApplyVertexAttributes resends every attribute each time instead of only the changes.
bool sBufferedState = true;

// The first call of a cached float setter always reaches GL.
constexpr float kUnsetFloat = -1.0f;

// A linear search over the five capabilities; any other capability reaches the assertion failure.
uint32_t SwitchIndex(uint32_t cap) {
  for (uint32_t i = 0; i < kSwitchCount; ++i) {
    if (kSwitchCaps[i] == cap) return i;
  }
  zl_assert_fail("0", __FILE__, __LINE__);
}

uint32_t BufferIndex(uint32_t target) {
  // Any target other than the array and element targets maps to 2, which the assertion rejects
  // because BUFFER_COUNT is 2.
  uint32_t bufferIndex = target == GL_ARRAY_BUFFER ? 0 : target == GL_ELEMENT_ARRAY_BUFFER ? 1 : 2;
  ZL_ASSERT_MSG(bufferIndex < RIRARenderState::BUFFER_COUNT, "bufferIndex < BUFFER_COUNT");
  return bufferIndex;
}

RIRARenderState::VertexAttrib& WantedAttrib(uint32_t index) {
  ZL_ASSERT_MSG(index < RIRARenderState::VERTEX_ATTRIB_COUNT, "index < VERTEX_ATTRIB_COUNT");
  return sState.mWantedAttribs[index];
}

bool SameAttrib(const RIRARenderState::VertexAttrib& a, const RIRARenderState::VertexAttrib& b) {
  // Compared field by field, so padding bytes between the uint8_t and wider members play no part.
  return a.mEnabled == b.mEnabled && a.mSize == b.mSize && a.mType == b.mType && a.mNormalized == b.mNormalized &&
         a.mStride == b.mStride && a.mPointer == b.mPointer;
}

// A disabled attribute's other fields were never sent and do not matter.
bool AttribUpToDate(const RIRARenderState::VertexAttrib& wanted, const RIRARenderState::VertexAttrib& applied) {
  return wanted.mEnabled ? SameAttrib(wanted, applied) : !applied.mEnabled;
}

// A count of zero or less finds nothing.
bool Contains(int32_t n, const uint32_t* names, uint32_t name) {
  for (int32_t i = 0; i < n; ++i) {
    if (names[i] == name) return true;
  }
  return false;
}

bool SameRect(const int32_t cached[4], int32_t x, int32_t y, int32_t w, int32_t h) {
  return cached[0] == x && cached[1] == y && cached[2] == w && cached[3] == h;
}

void StoreRect(int32_t cached[4], int32_t x, int32_t y, int32_t w, int32_t h) {
  cached[0] = x;
  cached[1] = y;
  cached[2] = w;
  cached[3] = h;
}

}  // namespace

void RIRARenderState::Reset() {
  // Zeroes every name, so all bindings start at 0, which are also GL's default bindings.
  std::memset(&sState, 0, sizeof(sState));
  sState.mLineWidth = kUnsetFloat;
  sState.mPointSize = kUnsetFloat;
  sState.mDepthMask = kUnset;
  std::memset(sState.mWantedSwitches, kUnset, sizeof(sState.mWantedSwitches));
  std::memset(sState.mAppliedSwitches, kUnset, sizeof(sState.mAppliedSwitches));
  sState.mWantedActiveUnit = GL_TEXTURE0;
  // One past the last unit never equals a wanted unit, so the first BindTexture always sends
  // ActiveTexture.
  sState.mAppliedActiveUnit = GL_TEXTURE0 + TEXTURE_UNIT_COUNT;
  // NaN equals nothing, itself included, so the first ClearColor call always reaches GL.
  for (float& channel : sState.mClearColor) channel = std::numeric_limits<float>::quiet_NaN();
}

void RIRARenderState::Viewport(int32_t x, int32_t y, int32_t w, int32_t h) {
  // After Reset the cached rectangle is all zero, so a first Viewport(0, 0, 0, 0) sends nothing.
  if (SameRect(sState.mViewport, x, y, w, h)) return;
  StoreRect(sState.mViewport, x, y, w, h);
  RIRAGL().Viewport(x, y, w, h);
}

void RIRARenderState::Scissor(int32_t x, int32_t y, int32_t w, int32_t h) {
  if (SameRect(sState.mScissor, x, y, w, h)) return;
  StoreRect(sState.mScissor, x, y, w, h);
  RIRAGL().Scissor(x, y, w, h);
}

void RIRARenderState::ClearColor(float r, float g, float b, float a) {
  float* cached = sState.mClearColor;
  if (cached[0] == r && cached[1] == g && cached[2] == b && cached[3] == a) return;
  cached[0] = r;
  cached[1] = g;
  cached[2] = b;
  cached[3] = a;
  RIRAGL().ClearColor(r, g, b, a);
}

void RIRARenderState::DepthFunc(uint32_t func) {
  if (sState.mDepthFunc == func) return;
  sState.mDepthFunc = func;
  RIRAGL().DepthFunc(func);
}

void RIRARenderState::DepthMask(bool flag) {
  uint8_t value = flag ? 1 : 0;
  if (sState.mDepthMask == value) return;
  sState.mDepthMask = value;
  RIRAGL().DepthMask(flag ? GL_TRUE : GL_FALSE);
}

void RIRARenderState::CullFace(uint32_t mode) {
  if (sState.mCullFace == mode) return;
  sState.mCullFace = mode;
  RIRAGL().CullFace(mode);
}

void RIRARenderState::LineWidth(float width) {
  if (sState.mLineWidth == width) return;
  sState.mLineWidth = width;
  RIRAGL().LineWidth(width);
}

void RIRARenderState::PointSize(float size) {
  if (sState.mPointSize == size) return;
  sState.mPointSize = size;
  RIRAGL().PointSize(size);
}

void RIRARenderState::BindFramebuffer(uint32_t target, uint32_t name) {
  ZL_ASSERT(target == GL_FRAMEBUFFER);
  if (sState.mFramebuffer == name) return;
  sState.mFramebuffer = name;
  RIRAGL().BindFramebuffer(target, name);
}

void RIRARenderState::BindRenderbuffer(uint32_t target, uint32_t name) {
  ZL_ASSERT(target == GL_RENDERBUFFER);
  if (sState.mRenderbuffer == name) return;
  sState.mRenderbuffer = name;
  RIRAGL().BindRenderbuffer(target, name);
}

void RIRARenderState::BindTexture(uint32_t target, uint32_t name) {
  ZL_ASSERT(target == GL_TEXTURE_2D);
  // The active unit is deferred and sent only here, when a texture is bound, so SetActiveTexture
  // alone costs no GL call.
  if (sState.mWantedActiveUnit != sState.mAppliedActiveUnit) {
    sState.mAppliedActiveUnit = sState.mWantedActiveUnit;
    RIRAGL().ActiveTexture(sState.mAppliedActiveUnit);
  }
  // Example: after SetActiveTexture(GL_TEXTURE2) the cache slot is 2, and binding the name already
  // there sends nothing.
  uint32_t& bound = sState.mBoundTextures[sState.mAppliedActiveUnit - GL_TEXTURE0];
  if (bound == name) return;
  bound = name;
  RIRAGL().BindTexture(target, name);
}

void RIRARenderState::Enable(uint32_t cap) {
  // Only recorded here; ApplySwitches sends it before the next draw.
  sState.mWantedSwitches[SwitchIndex(cap)] = 1;
}

void RIRARenderState::Disable(uint32_t cap) {
  sState.mWantedSwitches[SwitchIndex(cap)] = 0;
}

void RIRARenderState::BlendFunc(uint32_t src, uint32_t dst) {
  sState.mWantedBlendSrc = src;
  sState.mWantedBlendDst = dst;
}

void RIRARenderState::BlendEquation(uint32_t mode) {
  sState.mWantedBlendEquation = mode;
}

void RIRARenderState::UseProgram(uint32_t name) {
  sState.mWantedProgram = name;
}

uint32_t RIRARenderState::GetWantedProgram() {
  return sState.mWantedProgram;
}

void RIRARenderState::SetActiveTexture(uint32_t texture) {
  ZL_ASSERT(texture >= GL_TEXTURE0 && texture <= TEXTURE_LAST_UNIT);
  sState.mWantedActiveUnit = texture;
}

void RIRARenderState::SetVertexArray(uint32_t name, bool applyNow) {
  sState.mWantedVertexArray = name;
  if (!applyNow) return;
  // Bound at once and recorded as applied, so ApplyVertexArray will not bind it again.
  RIRAGL().BindVertexArray(name);
  sState.mAppliedVertexArray = name;
  // The applied records may describe another array's attributes.
  if (name == 0) sState.mAttributesDirty = true;
}

void RIRARenderState::SetBufferBinding(uint32_t target, uint32_t name, bool force) {
  uint32_t bufferIndex = BufferIndex(target);
  sState.mWantedBuffers[bufferIndex] = name;
  // Forcing marks the applied slot unknown, so the next apply binds the buffer even when the name
  // matches.
  if (force) sState.mAppliedBuffers[bufferIndex] = kUnknownName;
}

void RIRARenderState::EnableVertexAttrib(uint32_t index) {
  WantedAttrib(index).mEnabled = 1;
}

void RIRARenderState::DisableVertexAttrib(uint32_t index) {
  WantedAttrib(index).mEnabled = 0;
}

void RIRARenderState::DisableAllVertexAttribs() {
  for (VertexAttrib& attrib : sState.mWantedAttribs) attrib.mEnabled = 0;
}

void RIRARenderState::SetVertexAttrib(uint32_t index, uint32_t size, uint32_t type, bool normalized,
                                      uint32_t stride, const void* pointer) {
  VertexAttrib& attrib = WantedAttrib(index);
  attrib.mSize = size;
  attrib.mType = type;
  attrib.mNormalized = normalized ? 1 : 0;
  attrib.mStride = stride;
  attrib.mPointer = pointer;
  // Only SetVertexAttrib widens the apply range; enabling an index above mHighestAttrib without
  // setting it leaves that index out of the loops.
  if (index > sState.mHighestAttrib) sState.mHighestAttrib = static_cast<uint16_t>(index);
}

void RIRARenderState::InvalidateAppliedAttribs() {
  // A zero type makes SameAttrib fail against any wanted record with a nonzero type, so those
  // attributes are sent again.
  for (VertexAttrib& attrib : sState.mAppliedAttribs) attrib.mType = 0;
}

void RIRARenderState::SetBufferedState(bool buffered) {
  sBufferedState = buffered;
}

bool RIRARenderState::IsBufferedState() {
  return sBufferedState;
}

void RIRARenderState::BufferData(uint32_t target, intptr_t size, const void* data, uint32_t usage) {
  uint32_t bufferIndex = BufferIndex(target);
  // GL uploads into whatever buffer is bound to the target, so the wanted buffer is bound and
  // recorded as applied first.
  sState.mAppliedBuffers[bufferIndex] = sState.mWantedBuffers[bufferIndex];
  RIRAGL().BindBuffer(target, sState.mAppliedBuffers[bufferIndex]);
  RIRAGL().BufferData(target, size, data, usage);
}

void RIRARenderState::ApplyProgram() {
  if (sState.mWantedProgram == sState.mAppliedProgram) return;
  sState.mAppliedProgram = sState.mWantedProgram;
  RIRAGL().UseProgram(sState.mAppliedProgram);
}

void RIRARenderState::GetIntegerv(uint32_t name, int32_t* out) {
  // Blend factors are answered from the wanted record, since a deferred value may not have reached
  // GL yet; other names are queried from GL.
  if (name == GL_BLEND_SRC) {
    *out = static_cast<int32_t>(sState.mWantedBlendSrc);
  } else if (name == GL_BLEND_DST) {
    *out = static_cast<int32_t>(sState.mWantedBlendDst);
  } else {
    RIRAGL().GetIntegerv(name, out);
  }
}

// A deleted buffer is unbound by GL: besides the wanted name, the applied
// one is no longer known, so that a name GL hands out again is bound anew.
void RIRARenderState::DeleteBuffers(int32_t n, const uint32_t* names) {
  for (uint32_t slot = 0; slot < BUFFER_COUNT; ++slot) {
    bool applied = Contains(n, names, sState.mAppliedBuffers[slot]);
    // Example: with slot 0 wanted and applied as 5, deleting {5} leaves wanted 0 and applied
    // unknown, so the next apply binds 0.
    if (applied || Contains(n, names, sState.mWantedBuffers[slot])) sState.mWantedBuffers[slot] = 0;
    if (applied) sState.mAppliedBuffers[slot] = kUnknownName;
  }
  RIRAGL().DeleteBuffers(n, names);
}

void RIRARenderState::DeleteTextures(int32_t n, const uint32_t* names) {
  for (uint32_t& bound : sState.mBoundTextures) {
    // GL reverts the bindings of a deleted texture to 0, and the cache follows, so a reused name
    // is bound again.
    if (Contains(n, names, bound)) bound = 0;
  }
  RIRAGL().DeleteTextures(n, names);
}

void RIRARenderState::DeleteProgram(uint32_t name) {
  // The wanted program is cleared only when it is also the applied one, so the next ApplyProgram
  // sends UseProgram(0).
  if (sState.mAppliedProgram == name && sState.mWantedProgram == name) sState.mWantedProgram = 0;
  RIRAGL().DeleteProgram(name);
}

void RIRARenderState::DeleteFramebuffers(int32_t n, const uint32_t* names) {
  // Zero matches the binding that GL falls back to when the bound framebuffer is deleted.
  if (Contains(n, names, sState.mFramebuffer)) sState.mFramebuffer = 0;
  RIRAGL().DeleteFramebuffers(n, names);
}

void RIRARenderState::DeleteRenderbuffers(int32_t n, const uint32_t* names) {
  if (Contains(n, names, sState.mRenderbuffer)) sState.mRenderbuffer = 0;
  RIRAGL().DeleteRenderbuffers(n, names);
}

void RIRARenderState::DeleteVertexArrays(int32_t n, const uint32_t* names) {
  if (Contains(n, names, sState.mAppliedVertexArray)) {
    // Only the wanted name is cleared; the applied name now differs from it, so the next
    // ApplyVertexArray binds 0.
    sState.mWantedVertexArray = 0;
    sState.mAttributesDirty = true;
  }
  RIRAGL().DeleteVertexArrays(n, names);
}

void RIRARenderState::ApplyState() {
  // The vertex array comes first; with array 0 it also sends the attribute records and buffers.
  ApplyVertexArray();
  ApplyProgram();
  ApplyBlend();
  ApplySwitches();
}

void RIRARenderState::ApplyVertexArray() {
  bool changed = sState.mWantedVertexArray != sState.mAppliedVertexArray;
  if (changed) {
    sState.mAppliedVertexArray = sState.mWantedVertexArray;
    RIRAGL().BindVertexArray(sState.mAppliedVertexArray);
    if (sState.mAppliedVertexArray == 0) sState.mAttributesDirty = true;
  }
  // With no vertex array object bound, attributes live in global GL state and are sent from the
  // records.
  if (sState.mAppliedVertexArray == 0) {
    ApplyVertexAttributes(false);
    return;
  }
  // The element buffer binding belongs to the bound vertex array object, so it is sent again after
  // every array switch even if the name is unchanged.
  uint32_t& applied = sState.mAppliedBuffers[1];
  if (!changed && applied == sState.mWantedBuffers[1]) return;
  applied = sState.mWantedBuffers[1];
  RIRAGL().BindBuffer(GL_ELEMENT_ARRAY_BUFFER, applied);
}

void RIRARenderState::ApplyBlend() {
  // Source and destination go together in one BlendFunc call, so a change to either one sends
  // both.
  if (sState.mWantedBlendSrc != sState.mAppliedBlendSrc || sState.mWantedBlendDst != sState.mAppliedBlendDst) {
    sState.mAppliedBlendSrc = sState.mWantedBlendSrc;
    sState.mAppliedBlendDst = sState.mWantedBlendDst;
    RIRAGL().BlendFunc(sState.mAppliedBlendSrc, sState.mAppliedBlendDst);
  }
  if (sState.mWantedBlendEquation != sState.mAppliedBlendEquation) {
    sState.mAppliedBlendEquation = sState.mWantedBlendEquation;
    RIRAGL().BlendEquation(sState.mAppliedBlendEquation);
  }
}

void RIRARenderState::ApplySwitches() {
  for (uint32_t i = 0; i < kSwitchCount; ++i) {
    uint8_t wanted = sState.mWantedSwitches[i];
    uint8_t& applied = sState.mAppliedSwitches[i];
    // An unset applied flag always goes through. A wanted flag that is still unset sends nothing
    // but is copied over, so that switch is looked at again next time.
    if (applied != kUnset && applied == wanted) continue;
    if (wanted == 1) RIRAGL().Enable(kSwitchCaps[i]);
    if (wanted == 0) RIRAGL().Disable(kSwitchCaps[i]);
    applied = wanted;
  }
}

// Nothing to send: the bound buffers and every attribute record are what GL has.
bool RIRARenderState::AttributesApplied() {
  for (uint32_t slot = 0; slot < BUFFER_COUNT; ++slot) {
    if (sState.mWantedBuffers[slot] != sState.mAppliedBuffers[slot]) return false;
  }
  for (uint32_t index = 0; index <= sState.mHighestAttrib; ++index) {
    if (!AttribUpToDate(sState.mWantedAttribs[index], sState.mAppliedAttribs[index])) return false;
  }
  return true;
}

void RIRARenderState::BindBuffers(bool force) {
  uint32_t element = sState.mWantedBuffers[1];
  // Forcing binds element buffer 0 and records it, so the next unforced apply sees it differ from
  // the wanted name and resends.
  if (force && element != 0) element = 0;
  sState.mAppliedBuffers[0] = sState.mWantedBuffers[0];
  sState.mAppliedBuffers[1] = element;
  RIRAGL().BindBuffer(GL_ARRAY_BUFFER, sState.mAppliedBuffers[0]);
  RIRAGL().BindBuffer(GL_ELEMENT_ARRAY_BUFFER, element);
}

void RIRARenderState::ApplyVertexAttributes(bool force) {
  // Unbuffered mode resends everything; force or a dirty record resends every enabled attribute
  // and every enable flag.
  bool forceAll = !sBufferedState;
  bool forceRecords = force || sState.mAttributesDirty;
  if (!forceAll && !forceRecords && AttributesApplied()) return;
  BindBuffers(force);
  for (uint32_t index = 0; index <= sState.mHighestAttrib; ++index) {
    const VertexAttrib& wanted = sState.mWantedAttribs[index];
    VertexAttrib& applied = sState.mAppliedAttribs[index];
    // An attribute's pointer is sent only when the attribute is enabled; for a disabled one, only
    // its enable flag may be sent.
    bool send = wanted.mEnabled && (forceAll || forceRecords || !SameAttrib(wanted, applied));
    if (send) {
      RIRAGL().VertexAttribPointer(index, static_cast<GLint>(wanted.mSize), wanted.mType,
                                   wanted.mNormalized ? GL_TRUE : GL_FALSE, static_cast<GLsizei>(wanted.mStride),
                                   wanted.mPointer);
    }
    // Example: attribute 1 was applied enabled and is now wanted disabled, with nothing forced; no
    // pointer is sent, but the differing flag sends DisableVertexAttribArray(1).
    if (send || forceAll || forceRecords || wanted.mEnabled != applied.mEnabled) {
      if (wanted.mEnabled) {
        RIRAGL().EnableVertexAttribArray(index);
      } else {
        RIRAGL().DisableVertexAttribArray(index);
      }
      applied.mEnabled = wanted.mEnabled;
    }
    // The full record is copied only when sent, so a disabled attribute keeps its last sent
    // fields, which AttribUpToDate ignores.
    if (send) applied = wanted;
  }
  // The records now match GL, so later applies can go back to comparing.
  sState.mAttributesDirty = false;
}
