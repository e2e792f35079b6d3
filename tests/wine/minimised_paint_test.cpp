// A minimised main window paints its icon itself; otherwise the system paints.
#include <gtest/gtest.h>
#include <windows.h>

#include "minimised_icon.h"
#include "window_harness.h"

namespace quillan::test {
namespace {

struct IconCase {
  int clientWidth, clientHeight, iconWidth, iconHeight;
  int x, y;
};

// Odd differences round right and down; a client smaller than the icon
// truncates toward zero, not toward minus infinity.
constexpr IconCase kIconCases[] = {
    {100, 80, 32, 32, 34, 24},   // even differences: exact halves
    {101, 81, 32, 32, 35, 25},   // odd differences: the spare pixel moves the icon right and down
    {33, 32, 32, 32, 1, 0},      // one pixel wider than the icon
    {32, 32, 32, 32, 0, 0},      // exactly the icon
    {31, 30, 32, 32, 0, 0},      // -1 halves to 0, where a floor would give -1
    {31, 29, 32, 32, 0, -1},     // -3 + 1 halves to -1
    {0, 0, 32, 32, -15, -15},    // an empty client: -31 / 2
    {0, 1, 16, 16, -7, -7},      // -15 / 2 and -14 / 2
    {48, 47, 24, 24, 12, 12},    // other icon metrics
};

TEST(MinimisedIconPosition, CentresWithTheOddPixelRightAndDown) {
  for (const IconCase& c : kIconCases) {
    const IconPosition at =
        MinimisedIconPosition(c.clientWidth, c.clientHeight, c.iconWidth, c.iconHeight);
    EXPECT_EQ(at.x, c.x) << c.clientWidth << "x" << c.clientHeight << " icon " << c.iconWidth;
    EXPECT_EQ(at.y, c.y) << c.clientWidth << "x" << c.clientHeight << " icon " << c.iconHeight;
  }
}

// What one paint of the window left behind.
struct PaintSeen {
  bool iconic = false;
  int paints = 0;
  int iconErases = 0;
  bool iconicAtErase = false;
  bool eraseHadDc = false;
  bool dirty = true;
  bool alive = false;
};

PaintSeen Paint(ObservedDlg& dlg, HWND w, bool minimiseFirst) {
  SendMessageA(w, ObservedDlg::kPaint, minimiseFirst ? 1 : 0, 0);
  PaintSeen seen;
  seen.iconic = dlg.iconicAtPaint;
  seen.paints = dlg.paintsInPaint;
  seen.iconErases = dlg.iconErasesInPaint;
  seen.iconicAtErase = dlg.iconicAtIconErase;
  seen.eraseHadDc = dlg.iconEraseHadDc;
  seen.dirty = dlg.dirtyAfterPaint;
  seen.alive = Settle(dlg, w) && IsWindow(w);
  return seen;
}

TEST(MainWindow, MinimisedPaintErasesTheIconBackgroundWithThePaintDc) {
  ScratchDirectory dir;
  ObservedDlg dlg;
  PaintSeen shown, minimised, restored;
  bool restoredShown = false;
  RunWindow(dlg, [&](HWND w) {
    shown = Paint(dlg, w, false);
    minimised = Paint(dlg, w, true);
    ShowWindow(w, SW_RESTORE);
    restoredShown = WaitUntil([&] { return !IsIconic(w) && IsWindowVisible(w); });
    restored = Paint(dlg, w, false);
  });

  EXPECT_FALSE(shown.iconic);
  EXPECT_EQ(shown.paints, 1);
  EXPECT_EQ(shown.iconErases, 0);
  EXPECT_FALSE(shown.dirty);
  EXPECT_TRUE(shown.alive);

  ASSERT_TRUE(minimised.iconic);
  EXPECT_EQ(minimised.paints, 1);
  EXPECT_EQ(minimised.iconErases, 1);
  EXPECT_TRUE(minimised.iconicAtErase);
  EXPECT_TRUE(minimised.eraseHadDc);
  EXPECT_FALSE(minimised.dirty);
  EXPECT_TRUE(minimised.alive);

  ASSERT_TRUE(restoredShown);
  EXPECT_FALSE(restored.iconic);
  EXPECT_EQ(restored.paints, 1);
  EXPECT_EQ(restored.iconErases, 0);
  EXPECT_FALSE(restored.dirty);
  EXPECT_TRUE(restored.alive);
}

}  // namespace
}  // namespace quillan::test
