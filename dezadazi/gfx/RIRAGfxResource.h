#ifndef RIRAGFXRESOURCE_H
#define RIRAGFXRESOURCE_H

#include "RIRALuaObject.h"
#include "USLeanList.h"

#include <cstdint>

// Anything the graphics device can make current before a draw.
class RIRAGfxState : public virtual RIRALuaObject {
 public:
  RIRAGfxState();
  virtual bool LoadGfxState();
};

// Base of every object that owns GL objects, with the life cycle they share:
// CPU-side load, creation of the GL object at the first bind, destruction,
// loss of the context, renewal and soft release. Derived classes supply the
// On... steps; this class decides when each runs.
class RIRAGfxResource : public virtual RIRAGfxState {
 public:
  enum : uint32_t {
    STATE_READY,
    STATE_CREATE_FAILED,
    STATE_PRECREATE,
    STATE_RELEASED,
    STATE_LOAD_FAILED,
  };

  RIRAGfxResource();
  ~RIRAGfxResource() override;

  bool Bind();
  bool Affirm();
  void Load();
  void Destroy();
  void Invalidate();
  void Clear();
  bool SoftRelease(uint32_t age);

  uint32_t GetResourceState() const { return mState; }
  uint32_t GetLastBindFrame() const { return mLastBindFrame; }
  // Frames since the last successful bind.
  uint32_t GetAge() const;
  USLeanLink& GetDeviceLink() { return mDeviceLink; }

  void RegisterLuaFuncs(RIRALuaState& state) override;

 protected:
  virtual bool IsRenewable() = 0;
  virtual void OnBind() = 0;
  virtual void OnClear() = 0;
  virtual void OnCreate() = 0;
  virtual void OnDestroy() = 0;
  virtual void OnInvalidate() = 0;
  virtual bool OnLoad() = 0;
  virtual bool IsValid() = 0;

 private:
  void Create();
  void LoadData();

  static int _getAge(lua_State* L);
  static int _softRelease(lua_State* L);

  uint32_t mState = STATE_PRECREATE;
  uint32_t mLastBindFrame = 0;
  USLeanLink mDeviceLink;
};

#endif
