#ifndef RIRAGFXDEVICE_H
#define RIRAGFXDEVICE_H

#include "RIRABlendMode.h"
#include "RIRAEventSource.h"
#include "RIRAGLCalls.h"
#include "RIRALineStripWriter.h"
#include "RIRALuaClass.h"
#include "RIRALuaSharedPtr.h"
#include "USColorVec.h"
#include "USFrustum.h"
#include "USLeanArray.h"
#include "USLeanList.h"
#include "USMatrix4x4.h"
#include "USRect.h"
#include "zl_assert.h"

#include <cstdint>
#include <cstring>
#include <string>

class RIRAColor;
class RIRAFrameBuffer;
class RIRAGfxResource;
class RIRAMultiTexture;
class RIRATextureBase;
class RIRAImage;
class RIRAGfxState;
class RIRAShader;
class RIRAVertexFormat;
class USAffine3D;

// The one object through which the engine draws. It keeps a copy of every
// piece of GL state the engine changes and touches GL only when a wanted
// value differs from the copy; it batches vertices in one CPU stream, and a
// change that would alter how pending primitives draw first draws them.
class RIRAGfxDevice : public RIRAGlobalClass<RIRAGfxDevice, RIRAGlobalEventSource>, public RIRALineStripWriter {
  RIRA_LUA_SINGLETON(RIRAGfxDevice)

 public:
  enum : uint32_t { EVENT_RESIZE };
  enum : uint32_t { DBG_NO_TRANSPARENCY, DBG_SHOW_OVERDRAW, DBG_WIREFRAME, DBG_DISABLED };
  enum : uint32_t { VTX_WORLD_TRANSFORM, VTX_VIEW_TRANSFORM, VTX_PROJ_TRANSFORM, TOTAL_VTX_TRANSFORMS };
  enum : uint32_t {
    DELETE_BUFFER,
    DELETE_FRAMEBUFFER,
    DELETE_PROGRAM,
    DELETE_SHADER,
    DELETE_TEXTURE,
    DELETE_RENDERBUFFER,
  };
  enum : uint32_t { UV_STAGE_MODEL, UV_STAGE_TEXTURE };

  static constexpr uint32_t DEFAULT_STREAM_SIZE = 32768;
  // The render state tracks this many texture units; drivers may offer more.
  static constexpr uint32_t MAX_TEXTURE_UNITS = 8;
  static constexpr uint32_t NO_PRIM_TYPE = 0xffffffff;

  struct Deleter {
    uint32_t mName;
    uint32_t mKind;
  };

  RIRAGfxDevice();
  ~RIRAGfxDevice() override;

  // State cache.
  void SetBlendMode(const RIRABlendMode& blendMode);
  void SetBlendModeFactors(uint32_t sourceFactor, uint32_t destFactor);
  void DisableBlend();
  void SetCullFunc(uint32_t cullFunc);
  void DisableCulling();
  void SetDepthFunc(uint32_t depthFunc);
  void DisableDepthTest();
  void SetDepthMask(bool depthMask);
  void SetPenWidth(float penWidth);
  bool SetGfxState(RIRAGfxState* state);
  void SetShader(RIRAShader* shader, bool bind);
  void SetShaderPreset(uint32_t presetID);
  // A shader going away stops being current.
  void ForgetShader(RIRAShader* shader);
  RIRAShader* GetShader() const { return mShader; }
  // False while the current shader failed to bind: nothing is drawn then.
  bool CanDraw() const { return !mShader || mShaderReady; }
  void UpdateShaderGlobals(bool passTransforms);
  bool SetTexture(RIRAGfxResource* texture, uint32_t unit);
  bool ClearTextures();
  // Binds the texture, or none without one: a draw never samples the texture
  // of the draw before it.
  bool SetTextureOrNone(RIRAGfxState* texture);
  // Units holding the texture let it go, so that its next use binds it again.
  void RebindTexture(RIRAGfxResource* texture);
  // The list's leading textures on units 0, 1, ...; null clears every unit.
  bool SetMultiTexture(RIRAMultiTexture* multiTexture);
  // Null, or a frame buffer that is off, draws into the window.
  void SetFrameBuffer(RIRAFrameBuffer* frameBuffer);
  RIRAFrameBuffer* GetFrameBuffer() const { return mFrameBuffer; }
  // A frame buffer going away stops being the target.
  void ForgetFrameBuffer(RIRAFrameBuffer* frameBuffer);
  // Made current in place of a texture whose bind fails.
  void SetErrorTexture(RIRATextureBase* texture);
  RIRATextureBase* GetErrorTexture() const { return mErrorTexture.Get(); }
  void SetViewport(const USRect& viewRect);
  void SetViewportToBuffer();
  void SetScissorRect(const USRect& rect);
  void ClearScissorRect();
  void SetVertexTransform(uint32_t id, const USMatrix4x4& transform);
  void SetVertexTransformAffine(uint32_t id, const USAffine3D& transform);
  void ResetVertexTransform(uint32_t id);
  void SetBillboardMtx(const USMatrix4x4& billboard) { mBillboardMtx = billboard; }
  void SetPenColor(const USColorVec& color);
  void SetPenColorRGBA(float r, float g, float b, float a);
  void SetPenColorPacked(uint32_t color);
  void SetAmbientColor(const USColorVec& color);
  void SetAmbientColor(uint32_t color);
  void SetAmbientColorRGBA(float r, float g, float b, float a);
  void SetTintColor(const USColorVec& color) { mTintColor = color; }
  // Its final colour is the tint while one is set.
  void SetTintColorSource(RIRAColor* source);
  void SetTintEnabled(bool enabled) { mTintEnabled = enabled; }
  void SetDebugDrawMode(uint32_t mode) { mDebugDrawMode = mode; }
  void SetClearFlags(uint32_t flags) { mClearFlags = flags; }
  void SetClearColor(uint32_t color) { mClearColor = color; }
  // Set by the host for a device turned on its side; view rectangles turn with it.
  void SetRotated(bool rotated) { mRotated = rotated; }

  // Queries and conversions between view rectangles, window pixels and
  // normalised device coordinates.
  uint32_t GetWidth() const { return mWidth; }
  uint32_t GetHeight() const { return mHeight; }
  USRect GetDeviceRect() const;
  void GetCurrentTargetSize(uint32_t& width, uint32_t& height) const;
  USRect ViewRectToDeviceRect(const USRect& viewRect) const;
  USMatrix4x4 GetNormToWndMtx() const;
  USMatrix4x4 GetWndToNormMtx() const;
  USMatrix4x4 GetViewTimesProj() const;
  USMatrix4x4 GetViewProjMtx() const;
  USMatrix4x4 GetWndToWorldMtx() const;
  void UpdateViewVolume();
  const USFrustum& GetViewVolume() const { return mViewVolume; }
  const USMatrix4x4& GetInverseViewMtx();
  const USMatrix4x4& GetBillboardMtx() const { return mBillboardMtx; }
  const USMatrix4x4& GetVertexTransform(uint32_t id) const;
  const USMatrix4x4& GetUVTransform() const { return mUVMtx; }
  void GetVertexMtxSpan(uint32_t& first, uint32_t& end) const;
  void GetUVTransformMode(uint32_t& input, uint32_t& output) const;
  RIRAGfxResource* GetTexture(uint32_t unit) const;
  uint32_t GetTextureUnitCount() const { return mTextureUnits.Size(); }
  uint32_t GetActiveTextureUnits() const { return mActiveTextureUnits; }
  float GetDeviceScale() const { return mDeviceScale; }
  USColorVec GetColorOverride() const;
  const USColorVec& GetPenColor() const { return mPenColor; }
  const USColorVec& GetFinalColor() const { return mFinalColor; }
  uint32_t GetFinalColor32() const { return mFinalColor32; }
  const RIRABlendMode& GetBlendMode() const { return mBlendMode; }
  bool IsBlendEnabled() const { return mBlendEnabled; }
  uint32_t GetClearFlags() const { return mClearFlags; }
  uint32_t GetDebugDrawMode() const { return mDebugDrawMode; }

  // The frame and its target.
  void ClearSurface();
  void ClearColorBuffer(uint32_t color);
  void ResetToScreenSpace();
  void ResetGfxState();
  void SetBufferSize(uint32_t width, uint32_t height);
  void SetBufferOrigin(int32_t x, int32_t y);
  void SetScreenSize(uint32_t width, uint32_t height);
  void SetRenderSize(uint32_t width, uint32_t height);
  void GetRenderSize(uint32_t& width, uint32_t& height) const;
  RIRAFrameBuffer* GetOffscreenBuffer() const { return mOffscreenBuffer.Get(); }
  // The frame drawn at the render size, stretched over the screen.
  void ShowOffscreenBuffer();
  // Width x height RGBA pixels of the default buffer, rows from the top.
  void ReadFrameBuffer(USLeanArray<uint8_t>& pixels);
  // The same as an RGBA image.
  void ReadFrameBuffer(RIRAImage& image);

  // GPU resources and deferred GL deletions.
  void PushResource(RIRAGfxResource& resource);
  void RemoveResource(USLeanLink& link);
  void ReleaseResources();
  void RenewResources();
  void ResetResources();
  void SoftReleaseResources(uint32_t age);
  uint32_t GetResourceCount() const { return mResources.mCount; }
  void PushDeleter(uint32_t kind, uint32_t name);
  void ProcessDeleters();
  uint32_t GetDeleterCount() const { return mDeleterCount; }
  void ReportTextureAlloc(uint32_t bytes);
  void ReportTextureFree(uint32_t bytes);
  uint32_t GetTextureMemory() const { return mTextureMemory; }

  // The vertex stream.
  uint32_t SetPrimType(uint32_t primType);
  void BeginPrim(uint32_t primType);
  void ReservePrim();
  void EndPrim();
  void DrawPrims();
  void FlushBuffer();
  template <typename T>
  void Write(const T& value) {
    ZL_ASSERT((mCursor + sizeof(T)) < mBufferSize);
    std::memcpy(mBuffer + mCursor, &value, sizeof(T));
    mCursor += static_cast<uint32_t>(sizeof(T));
  }
  void WriteVtx(float x, float y, float z);
  void WriteFinalColor() { Write<uint32_t>(mFinalColor32); }
  // Four corners of (x, y, z, w) and four (u, v) pairs, as two triangles.
  void WriteQuad(float corners[16], float uvs[8]);
  void WriteQuad2D(const float corners[8], const float uvs[8]);
  void WriteQuadOffset(const float corners[8], const float uvs[8], float x, float y, float z);
  void WriteQuadScaled(const float corners[8], const float uvs[8], float x, float y, float z, float xScale,
                       float yScale);
  void WriteQuadScaledUV(const float corners[8], const float uvs[8], float x, float y, float z, float xScale,
                         float yScale, float uOffset, float vOffset, float uScale, float vScale);
  // Primitives of any length in the untextured layout (position, then the
  // final colour). Strips, loops and fans that outgrow the stream are drawn in
  // several batches, each beginning with the vertices that carry the shape on;
  // fixed-size primitives batch as usual and an unfinished one is dropped.
  void BeginStrip(uint32_t primType, uint64_t vertexCount);
  void WriteStripVertex(float x, float y, float z);
  void EndStrip();
  // Line strips of scene objects, in the untextured preset.
  void BeginLineStrip(uint64_t vertexCount) override;
  void WriteLineVertex(float x, float y) override;
  void EndLineStrip() override;
  bool SetVertexFormat(RIRAVertexFormat& format);
  bool SetVertexPreset(uint32_t presetID);
  void SetVertexFormatBuffer(RIRAVertexFormat& format, const void* data, bool alreadyBound);
  void UnbindVertexFormat();
  void SetVertexMtxSpan(uint32_t first, uint32_t end);
  void SetUVTransformMode(uint32_t input, uint32_t output);
  void SetUVMtx(const USMatrix4x4& transform);
  void SetUVTransform(const USAffine3D& transform);
  void ResetUVTransform();
  void RefreshUVTransform();
  void ReserveBuffer(uint32_t size);
  uint32_t GetPrimType() const { return mPrimType; }
  uint32_t GetPrimCount() const { return mPrimCount; }
  uint32_t GetPrimLimit() const { return mPrimLimit; }
  uint32_t GetCursor() const { return mCursor; }
  const uint8_t* GetStreamBuffer() const { return mBuffer; }
  bool IsCpuVertexTransform() const { return mCpuVertexTransform; }
  bool IsCpuUVTransform() const { return mCpuUVTransform; }
  RIRAVertexFormat* GetVertexFormat() const { return mVertexFormat; }

  // The GL context.
  void DetectGfxContext();
  bool HasContext() const { return mHasContext; }
  bool IsProgrammable() const { return mIsProgrammable; }
  bool IsOpenGLES() const { return mIsES; }
  bool IsFramebufferSupported() const { return mFramebufferSupported; }
  uint32_t GetMajorVersion() const { return mMajorVersion; }
  uint32_t GetMinorVersion() const { return mMinorVersion; }
  uint32_t GetMaxTextureSize() const { return mMaxTextureSize; }
  uint32_t LogErrors();
  void ClearErrors();
  static const char* GetErrorString(uint32_t code);
  void BindWhiteTexture();
  void BeginDrawCall(const char* label = nullptr, const char* subLabel = nullptr);
  void EndDrawCall();
  // The labels of the draw call begun last.
  const char* GetDrawLabel() const { return mDrawLabel; }
  const char* GetDrawSubLabel() const { return mDrawSubLabel; }

  void RegisterLuaClass(RIRALuaState& state) override;

 private:
  void InitTextureUnits(uint32_t count);
  void ForgetTexture(uint32_t unit);
  void UpdateFinalColor();
  void DropOffscreenBuffer();
  void DropStream();
  void PassTransformsToShader();
  void UpdateCpuVertexMtx();
  void MarkSpanCachesStale(uint32_t first, uint32_t end);
  void UpdateCpuUVFlag();
  void BindFormatToData(RIRAVertexFormat& format, const void* data);
  void DeviceRectToGL(const USRect& deviceRect, int32_t& x, int32_t& y, int32_t& w, int32_t& h) const;
  void WriteQuadCorner(const float corners[16], const float uvs[8], uint32_t corner);
  void ContinueStrip();
  void WriteRawVertex(const uint8_t* vertex);
  uint32_t MakeSolidTexture(uint8_t value);
  void SetDescriptionStrings();

  static int _getDeviceInfo(lua_State* L);
  static int _getMaxTextureUnits(lua_State* L);
  static int _getViewSize(lua_State* L);
  static int _isProgrammable(lua_State* L);
  static int _setClearColor(lua_State* L);
  static int _setClearDepth(lua_State* L);
  static int _setErrorTexture(lua_State* L);
  static int _setListener(lua_State* L);
  static int _setPenColor(lua_State* L);
  static int _setPenWidth(lua_State* L);
  static int _setPointSize(lua_State* L);
  static int _setTintColor(lua_State* L);

  uint32_t mCullFunc = 0;
  uint32_t mDepthFunc = 0;
  bool mDepthMask = true;
  RIRABlendMode mBlendMode;
  bool mBlendEnabled = false;
  uint8_t* mBuffer = nullptr;
  uint32_t mClearFlags = GL_COLOR_BUFFER_BIT;
  uint32_t mClearColor = 0xff000000;
  bool mCpuVertexTransform = false;
  USMatrix4x4 mCpuVertexMtx;
  bool mSpanCacheValid[TOTAL_VTX_TRANSFORMS] = {};
  USMatrix4x4 mSpanCaches[TOTAL_VTX_TRANSFORMS];
  bool mCpuUVTransform = false;
  float mDeviceScale = 1.0f;
  bool mHasContext = false;
  bool mFramebufferSupported = false;
  bool mIsES = false;
  bool mIsProgrammable = false;
  uint32_t mMajorVersion = 0;
  uint32_t mMinorVersion = 0;
  uint32_t mPrimLimit = 0;
  USColorVec mTintColor = {1.0f, 1.0f, 1.0f, 1.0f};
  RIRALuaSharedPtr<RIRAColor> mTintSource;
  bool mTintEnabled = false;
  USColorVec mAmbientColor = {1.0f, 1.0f, 1.0f, 1.0f};
  USColorVec mPenColor = {1.0f, 1.0f, 1.0f, 1.0f};
  USColorVec mFinalColor = {1.0f, 1.0f, 1.0f, 1.0f};
  uint32_t mFinalColor32 = 0xffffffff;
  float mPenWidth = 1.0f;
  uint32_t mPrimCount = 0;
  uint32_t mVertsPerPrim = 0;
  uint32_t mPrimEnd = 0;
  uint32_t mPrimType = NO_PRIM_TYPE;
  static constexpr uint32_t STRIP_VERTEX_BYTES = 20;
  uint32_t mStripCount = 0;
  uint32_t mStripBatchCount = 0;
  uint32_t mStripGroupStart = 0;
  bool mStripClose = false;
  bool mStripRefused = false;
  uint8_t mStripFirst[STRIP_VERTEX_BYTES] = {};
  USLeanList mResources;
  USRect mScissorRect = {0.0f, 0.0f, 0.0f, 0.0f};
  RIRAShader* mShader = nullptr;
  bool mShaderReady = true;
  uint32_t mBufferSize = 0;
  USLeanArray<RIRAGfxResource*> mTextureUnits;
  uint32_t mActiveTextureUnits = 0;
  uint32_t mTextureMemory = 0;
  uint32_t mMaxTextureSize = 0;
  uint32_t mCursor = 0;
  uint32_t mUVInputSpace = 0;
  uint32_t mUVOutputSpace = 0;
  USMatrix4x4 mUVMtx;
  RIRAVertexFormat* mVertexFormat = nullptr;
  const void* mVertexData = nullptr;
  uint32_t mCpuSpanFirst = 0;
  uint32_t mCpuSpanEnd = 0;
  USMatrix4x4 mVertexTransforms[TOTAL_VTX_TRANSFORMS];
  USMatrix4x4 mInverseView;
  bool mInverseViewValid = false;
  USMatrix4x4 mBillboardMtx;
  USRect mViewRect = {0.0f, 0.0f, 0.0f, 0.0f};
  uint32_t mWidth = 0;
  uint32_t mHeight = 0;
  bool mRotated = false;
  int32_t mBufferOriginX = 0;
  int32_t mBufferOriginY = 0;
  uint32_t mRenderWidth = 0;
  uint32_t mRenderHeight = 0;
  uint32_t mScreenWidth = 0;
  uint32_t mScreenHeight = 0;
  USFrustum mViewVolume;
  USLeanArray<Deleter> mDeleters;
  uint32_t mDeleterCount = 0;
  uint32_t mWhiteTexture = 0;
  uint32_t mDebugDrawMode = DBG_DISABLED;
  RIRALuaSharedPtr<RIRATextureBase> mErrorTexture;
  // Followed at each clear in place of the packed clear colour.
  RIRALuaSharedPtr<RIRAColor> mClearColorSource;
  RIRAFrameBuffer* mFrameBuffer = nullptr;
  RIRALuaSharedPtr<RIRAFrameBuffer> mOffscreenBuffer;
  const char* mDrawLabel = nullptr;
  const char* mDrawSubLabel = nullptr;
};

#endif
