#ifndef RIRAVERTEXBUFFER_H
#define RIRAVERTEXBUFFER_H

#include "RIRAGLCalls.h"
#include "RIRAGfxResource.h"
#include "RIRALuaClass.h"
#include "RIRALuaSharedPtr.h"
#include "RIRAVertexFormat.h"
#include "USBox.h"
#include "USByteStream.h"
#include "USLeanArray.h"

#include <cstdint>

// Vertex data written from Lua into a CPU byte array, laid out by a vertex
// format; the first bind turns it into a GL buffer and a vertex array that
// records the attribute layout over it.
class RIRAVertexBuffer : public virtual RIRAGfxResource {
  RIRA_LUA_FACTORY(RIRAVertexBuffer)

 public:
  RIRAVertexBuffer();
  ~RIRAVertexBuffer() override;

  void Reserve(uint32_t bytes);
  // Once per buffer; later formats are refused.
  bool SetFormat(RIRAVertexFormat* format);
  void Bless();
  uint32_t GetVertexCount() const;
  uint32_t GetCursorVertex() const;
  bool HasData() const;
  USBox ComputeIndexedBounds(const uint16_t* indices, uint32_t count) const;
  void Unbind();
  // Bytes are refused once the GL buffer holds the data: it is never updated.
  uint32_t WriteBytes(const void* data, uint32_t size);
  void SetClientMemory(bool clientMemory) { mClientMemory = clientMemory; }

  RIRAVertexFormat* GetFormat() const { return mFormat.Get(); }
  const uint8_t* GetData() const { return mBytes.Data(); }
  uint32_t GetLength() const { return mStream.GetLength(); }
  const USBox& GetBounds() const { return mBounds; }

  bool LoadGfxState() override { return Bind(); }
  void RegisterLuaFuncs(RIRALuaState& state) override;

 protected:
  bool IsRenewable() override { return true; }
  void OnBind() override;
  void OnClear() override;
  void OnCreate() override;
  void OnDestroy() override;
  void OnInvalidate() override;
  bool OnLoad() override { return true; }
  bool IsValid() override;

 private:
  void MakeVertexArray();

  static int _bless(lua_State* L);
  static int _release(lua_State* L);
  static int _reserve(lua_State* L);
  static int _reserveVerts(lua_State* L);
  static int _reset(lua_State* L);
  static int _setFormat(lua_State* L);
  static int _writeColor32(lua_State* L);
  static int _writeFloat(lua_State* L);
  static int _writeInt8(lua_State* L);
  static int _writeInt16(lua_State* L);
  static int _writeInt32(lua_State* L);

  RIRALuaSharedPtr<RIRAVertexFormat> mFormat;
  USLeanArray<uint8_t> mBytes;
  // Its length and cursor are read by const queries.
  mutable USByteStream mStream;
  USBox mBounds;
  bool mClientMemory = false;
  uint32_t mVertexArray = 0;
  uint32_t mGLBufferID = 0;
  uint32_t mUsage = GL_STATIC_DRAW;
};

#endif
