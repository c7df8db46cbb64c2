#ifndef GFXTEST_H
#define GFXTEST_H

#include "EngineTest.h"
#include "GLRecorder.h"
#include "RIRAGfxDevice.h"
#include "RIRAGfxResource.h"
#include "RIRALuaClass.h"

#include <string>
#include <vector>

// A resource that writes down which of its steps ran, with answers a test sets.
class FakeResource : public virtual RIRAGfxResource {
  RIRA_LUA_FACTORY(FakeResource)

 public:
  FakeResource() { RTTI_BEGIN(FakeResource) RTTI_EXTEND(RIRAGfxResource) RTTI_END }

  std::vector<std::string> TakeSteps() {
    std::vector<std::string> steps;
    steps.swap(mSteps);
    return steps;
  }

  bool mRenewable = true;
  bool mValid = true;
  bool mLoads = true;
  std::vector<std::string> mSteps;

 protected:
  bool IsRenewable() override { return mRenewable; }
  void OnBind() override { mSteps.push_back("OnBind"); }
  void OnClear() override { mSteps.push_back("OnClear"); }
  void OnCreate() override { mSteps.push_back("OnCreate"); }
  void OnDestroy() override { mSteps.push_back("OnDestroy"); }
  void OnInvalidate() override { mSteps.push_back("OnInvalidate"); }
  bool OnLoad() override {
    mSteps.push_back("OnLoad");
    return mLoads;
  }
  bool IsValid() override { return mValid; }
};

// An engine context whose graphics device has a context made of a GL recorder.
class GfxTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    FakeResource::LuaClass::Get()->Register();
    Device()->DetectGfxContext();
    Device()->SetBufferSize(640, 480);
    mGL.Clear();
  }

  static RIRAGfxDevice* Device() { return RIRAGfxDevice::Get(); }

  // One textured triangle waiting in the stream.
  static void PendTriangle() {
    RIRAGfxDevice* device = Device();
    device->SetVertexPreset(1);
    device->BeginPrim(GL_TRIANGLES);
    for (int i = 0; i < 3; ++i) {
      device->WriteVtx(0.0f, 0.0f, 0.0f);
      device->Write<float>(0.0f);
      device->Write<float>(0.0f);
      device->WriteFinalColor();
    }
    device->EndPrim();
  }

  GLRecorder mGL;
};

#endif
