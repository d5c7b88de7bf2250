// The private test display lives exactly as long as its object: clients that
// come and go (a window search, a click, a program that ends) do not end it,
// so a later client can never reach another test's server under the same
// number.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "testsupport/XvfbDisplay.h"

namespace korvi {
namespace {

TEST(XvfbDisplayTest, OutlivesClientsThatComeAndGo) {
  if (auto why = XvfbDisplay::Unavailable()) GTEST_SKIP() << why->c_str();
  XvfbDisplay display(64, 48);
  for (int i = 0; i < 3; ++i) {
    Display* client = XOpenDisplay(display.Name().c_str());
    ASSERT_NE(client, nullptr) << "client " << i;
    XCloseDisplay(client);
  }
  Display* late = XOpenDisplay(display.Name().c_str());
  ASSERT_NE(late, nullptr) << "the server ended with its first client";
  EXPECT_EQ(DisplayWidth(late, DefaultScreen(late)), 64);
  XCloseDisplay(late);
  const graphics::Image shot = display.Screenshot();
  EXPECT_EQ(shot.Width(), 64);
  EXPECT_EQ(shot.Height(), 48);
}

}  // namespace
}  // namespace korvi
