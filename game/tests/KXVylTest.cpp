#include "AKU.h"
#include "KXVyl.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

KXDisplayMode Mode(uint16_t width, uint16_t height, uint8_t desktop = 0) {
  KXDisplayMode mode;
  mode.mWidth = width;
  mode.mHeight = height;
  mode.mDesktop = desktop;
  return mode;
}

class KXVylTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mContext = CreateContext();
    mVyl = KXVyl::Affirm();
  }
  void TearDown() override { AKUDeleteContext(mContext); }
  void SetModes(const std::vector<KXDisplayMode>& modes) {
    mVyl->SetFullscreenDisplayModes(modes.data(), static_cast<uint32_t>(modes.size()));
  }
  KXDisplayMode Current() const {
    KXDisplayMode mode;
    mVyl->GetCurrentFullscreenDisplayMode(mode);
    return mode;
  }

  int mContext = 0;
  KXVyl* mVyl = nullptr;
};

TEST_F(KXVylTest, SelectionSurvivesANewListOrFallsBackToTheLastDesktopMode) {
  SetModes({Mode(800, 600), Mode(1280, 720), Mode(1920, 1080, 1)});
  EXPECT_EQ(Current().mWidth, 1920);
  mVyl->SelectFullscreenDisplayMode(1280, 720);
  SetModes({Mode(1280, 720), Mode(1600, 900, 1)});
  EXPECT_EQ(Current().mWidth, 1280);
  SetModes({Mode(1024, 768, 1), Mode(1600, 900), Mode(1680, 1050, 1)});
  EXPECT_EQ(Current().mWidth, 1680);
  SetModes({Mode(800, 600), Mode(1024, 768)});
  EXPECT_EQ(Current().mWidth, 800);
}

TEST_F(KXVylTest, SelectingAMissingSizePicksTheLastModeAndZeroChangesNothing) {
  SetModes({Mode(800, 600), Mode(1280, 720, 1), Mode(1920, 1080)});
  mVyl->SelectFullscreenDisplayMode(0, 720);
  EXPECT_EQ(Current().mWidth, 1280);
  mVyl->SelectFullscreenDisplayMode(1234, 567);
  EXPECT_EQ(Current().mWidth, 1920);
}

TEST_F(KXVylTest, EmptyListHasNoCurrentOrDesktopMode) {
  KXDisplayMode mode = Mode(1, 1);
  EXPECT_FALSE(mVyl->GetCurrentFullscreenDisplayMode(mode));
  EXPECT_EQ(mode.mWidth, 0);
  EXPECT_FALSE(mVyl->GetDesktopDisplayMode(mode));
}

TEST_F(KXVylTest, SmallerModeIsTheNearestStrictlyDifferentOne) {
  SetModes({Mode(1024, 768), Mode(1280, 720), Mode(1280, 800), Mode(1920, 1080)});
  KXDisplayMode mode;
  ASSERT_TRUE(mVyl->FindSmallerDisplayMode(mode, 1280, 800));
  EXPECT_EQ(mode.mWidth, 1280);
  EXPECT_EQ(mode.mHeight, 720);
  EXPECT_FALSE(mVyl->FindSmallerDisplayMode(mode, 1000, 700));
  SetModes({Mode(1024, 768)});
  EXPECT_FALSE(mVyl->FindSmallerDisplayMode(mode, 1024, 768));
}

}  // namespace
