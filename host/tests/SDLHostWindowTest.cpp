/*
 * Tests the pure window helpers: the starting window size, the offered display-mode list and the
 * aspect-limited viewport. One SDL-backed case enters and leaves desktop fullscreen and is skipped
 * when HostAffirmVideo finds no display. Mode builds a candidate record with the given size,
 * refresh rate, format class and desktop flag.
 */
#include "SDLHostWindow.h"

#include "AKU.h"
#include "RIRAFrameBuffer.h"
#include "RIRAGfxDevice.h"
#include "SDLHostState.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

KXDisplayMode Mode(uint16_t width, uint16_t height, uint16_t refresh = 60, uint8_t formatClass = 4,
                   uint8_t desktop = 0) {
  KXDisplayMode mode;
  mode.mWidth = width;
  mode.mHeight = height;
  mode.mRefreshRate = refresh;
  mode.mFormatClass = formatClass;
  mode.mDesktop = desktop;
  return mode;
}

struct SizeCase {
  bool hasDesktop;
  int requestedWidth, requestedHeight;
  int width, height;
};

TEST(HostWindow, InitialSizeIsTheAskedSizeWithinTheDesktop) {
  // Each axis is clamped between 256 and the desktop's size, even for INT_MIN and INT_MAX. With no
  // desktop mode the result is 640 x 480 whatever was asked.
  const SizeCase cases[] = {
    {true, 800, 600, 800, 600},
    {true, 1920, 1080, 1920, 1080},
    {true, 200, 100, 256, 256},
    {true, 4000, 3000, 1920, 1080},
    {false, 1920, 1080, 640, 480},
    {true, INT_MIN, INT_MAX, 256, 1080},
    {true, INT_MAX, INT_MIN, 1920, 256},
  };
  KXDisplayMode desktop = Mode(1920, 1080, 60, 4, 1);
  for (const SizeCase& c : cases) {
    int width = 0, height = 0;
    HostInitialWindowSize(c.hasDesktop ? &desktop : nullptr, c.requestedWidth, c.requestedHeight, width, height);
    EXPECT_EQ(width, c.width) << c.requestedWidth;
    EXPECT_EQ(height, c.height) << c.requestedHeight;
  }
}

TEST(HostWindow, ListKeepsAcceptedRatiosOnceEachSortedByArea) {
  std::vector<KXDisplayMode> list = HostBuildDisplayModeList({
      Mode(1920, 1080, 60, 4, 1),
      Mode(1280, 1024),  // 5:4
      Mode(800, 600),
      Mode(2560, 1080),  // too wide
      Mode(1680, 1050),
      Mode(800, 600, 75),
  });
  // The 5:4 1280x1024 and the too-wide 2560x1080 are dropped, and the two 800x600 records merge
  // into the 75 Hz one. The rest are ordered by area, 800x600 before 1680x1050 before 1920x1080,
  // and only the desktop size is flagged.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].mWidth, 800);
  EXPECT_EQ(list[0].mRefreshRate, 75);
  EXPECT_EQ(list[1].mWidth, 1680);
  EXPECT_EQ(list[2].mWidth, 1920);
  EXPECT_EQ(list[2].mDesktop, 1);
  EXPECT_EQ(list[0].mDesktop + list[1].mDesktop, 0);
}

TEST(HostWindow, BestOfOneSizeIsTheLaterOnRefreshOrDepth) {
  // A later record of the same size replaces the earlier one when it is better in refresh rate or
  // in format class: 75 Hz wins in the first list, class 4 wins in the second.
  std::vector<KXDisplayMode> first = HostBuildDisplayModeList({Mode(1024, 768, 60, 4), Mode(1024, 768, 75, 3)});
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].mRefreshRate, 75);
  std::vector<KXDisplayMode> second = HostBuildDisplayModeList({Mode(1024, 768, 75, 3), Mode(1024, 768, 60, 4)});
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].mRefreshRate, 60);
}

TEST(HostWindow, UnlistedDesktopFlagsTheFirstRecordInCandidateOrder) {
  // The desktop size 1280x1024 is rejected, so its flag moves to the first kept record in
  // candidate order, 1600x900, not the first by area.
  std::vector<KXDisplayMode> list =
      HostBuildDisplayModeList({Mode(1280, 1024, 60, 4, 1), Mode(1600, 900), Mode(1024, 768)});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].mWidth, 1024);
  EXPECT_EQ(list[0].mDesktop, 0);
  EXPECT_EQ(list[1].mWidth, 1600);
  EXPECT_EQ(list[1].mDesktop, 1);
}

}  // namespace

TEST(HostWindow, ViewportKeepsThePictureWithinTheAspectLimits) {
  struct Case {
    int mWidth, mHeight, mMin, mMax;
    HostViewport mView;
  };
  // Limits are ratios times 100. 1600x900 is about 1.78, within 1.33 to 1.78, so it fills the
  // window. 2000x800 is too wide: its width becomes 800 * 1.78 = 1424, centred with 288 on each
  // side. 800x1000 is too tall: its height becomes about 800 / 1.33 = 601, with 200 above. A zero
  // height leaves the view at zero.
  const Case kCases[] = {
    {1600, 900, 0, 0, {1600, 900, 0, 0}},
    {1600, 900, 133, 178, {1600, 900, 0, 0}},
    {2000, 800, 133, 178, {1424, 800, 288, 0}},
    {800, 1000, 133, 178, {800, 601, 0, 200}},
    {800, 0, 133, 178, {800, 0, 0, 0}},
  };
  for (const Case& c : kCases) {
    HostViewport view = HostFitViewport(c.mWidth, c.mHeight, c.mMin, c.mMax);
    std::string label = std::to_string(c.mWidth) + "x" + std::to_string(c.mHeight);
    EXPECT_EQ(view.mWidth, c.mView.mWidth) << label;
    EXPECT_EQ(view.mHeight, c.mView.mHeight) << label;
    EXPECT_EQ(view.mX, c.mView.mX) << label;
    EXPECT_EQ(view.mY, c.mView.mY) << label;
  }
}

// Desktop fullscreen at a mode smaller than the display (which the virtual
// display offers no way to pick) renders at the mode's size into an offscreen
// buffer that is shown over the whole screen; leaving fullscreen drops it.
TEST(HostWindow, DesktopFullscreenAtASmallerModeDrawsThroughAnOffscreenBuffer) {
  const int context = CreateContext();
  KXVyl::Affirm();
  if (!HostAffirmVideo()) {
    AKUDeleteContext(context);
    GTEST_SKIP() << "no display";
  }
  HostOpenWindow("t", 640, 480);
  SDLHostState& host = HostState();
  SDL_Rect bounds;
  ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
  // Half the display's size in each axis, so the mode is smaller than the screen.
  host.mFullscreenWidth = static_cast<uint16_t>(bounds.w / 2);
  host.mFullscreenHeight = static_cast<uint16_t>(bounds.h / 2);
  RIRAGfxDevice* device = RIRAGfxDevice::Get();
  EXPECT_EQ(device->GetOffscreenBuffer(), nullptr) << "a window draws straight to the screen";

  // false asks for desktop fullscreen rather than exclusive fullscreen.
  HostEnterFullscreen(false);
  RIRAFrameBuffer* offscreen = device->GetOffscreenBuffer();
  ASSERT_NE(offscreen, nullptr);
  EXPECT_EQ(offscreen->GetWidth(), static_cast<uint32_t>(bounds.w / 2));
  EXPECT_EQ(offscreen->GetHeight(), static_cast<uint32_t>(bounds.h / 2));
  EXPECT_EQ(device->GetWidth(), static_cast<uint32_t>(bounds.w / 2)) << "the view is the mode's size";

  HostLeaveFullscreen();
  EXPECT_EQ(device->GetOffscreenBuffer(), nullptr);
  // The GL context and the window are destroyed by hand and the host state is reset, so later
  // tests start without a window.
  SDL_GL_DeleteContext(host.mContext);
  SDL_DestroyWindow(host.mWindow);
  host = SDLHostState();
  AKUDeleteContext(context);
}
