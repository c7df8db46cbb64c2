#ifndef RIRAINDEXBUFFER_H
#define RIRAINDEXBUFFER_H

#include "RIRAGLCalls.h"
#include "RIRAGfxResource.h"
#include "RIRALuaClass.h"
#include "USLeanArray.h"

#include <cstdint>

// 16-bit indices kept on the CPU (bounds are computed from them) and copied
// into a GL element buffer at the first bind after each reserve.
class RIRAIndexBuffer : public virtual RIRAGfxResource {
  RIRA_LUA_FACTORY(RIRAIndexBuffer)

 public:
  RIRAIndexBuffer();
  ~RIRAIndexBuffer() override;

  void ReserveIndices(uint32_t count);
  void SetIndex(uint32_t position, uint16_t value);
  const uint16_t* GetIndices() const { return mIndices.Data(); }
  // No indices after a release: the count then reads 0.
  uint32_t GetIndexCount() const { return mIndices.Size(); }

  bool LoadGfxState() override { return Bind(); }
  void RegisterLuaFuncs(RIRALuaState& state) override;

 protected:
  bool IsRenewable() override { return true; }
  void OnBind() override;
  void OnClear() override {
    mIndices.Clear();
    mReserved = false;
  }
  void OnCreate() override;
  void OnDestroy() override;
  void OnInvalidate() override { mGLBuffer = 0; }
  bool OnLoad() override { return true; }
  bool IsValid() override { return mGLBuffer != 0; }

 private:
  static int _release(lua_State* L);
  static int _reserve(lua_State* L);
  static int _setIndex(lua_State* L);

  USLeanArray<uint16_t> mIndices;
  bool mReserved = false;
  uint32_t mGLBuffer = 0;
  uint32_t mUsage = GL_STATIC_DRAW;
};

#endif
