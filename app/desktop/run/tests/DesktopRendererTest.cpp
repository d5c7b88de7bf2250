// The renderer a window gets on a display whose GL is a software rasteriser:
// Xvfb's GL is Mesa's llvmpipe, the GL of virtual machines and remote
// displays, so on it the program must draw with cairo, as it starts.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "app/desktop/toolkit/GtkDesktopWindow.h"
#include "app/desktop/toolkit/SoftwareGlAvoidance.h"
#include "testsupport/XvfbDisplay.h"
#include "testsupport/desktop/TestDisplay.h"

namespace korvi::gtk {
namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KORVI_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KORVI_UNDER_SANITIZER 1
#endif

TEST(SoftwareGl, TheRasterisersAreKnownByTheirGlRendererNames) {
  struct Case {
    const char* renderer;
    bool software;
  };
  const Case cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
      {"softpipe", true},
      {"Software Rasterizer", true},
      {"Mesa DRI swrast", true},
      {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSoftwareGlRenderer(c.renderer), c.software) << c.renderer;
}

TEST(SoftwareGl, AWindowOnASoftwareGlDrawsWithCairoUnlessTheUserChoseARenderer) {
#if defined(KORVI_UNDER_SANITIZER)
  GTEST_SKIP() << "the GL driver keeps what it allocates for the process's life, which the sanitizers report";
#else
  if (auto why = XvfbDisplay::Unavailable()) GTEST_SKIP() << *why;
  // The display as the program opens it: no renderer chosen, GL on.
  XvfbDisplay display(800, 600);
  setenv("DISPLAY", display.Name().c_str(), 1);
  setenv("GDK_BACKEND", "x11", 1);
  unsetenv("GSK_RENDERER");
  unsetenv("GDK_DEBUG");
  ASSERT_TRUE(OpenDesktop("korvi-renderer-test"));

  GtkWidget* window = gtk_window_new();
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(RunGtkUntil([&] { return gtk_widget_get_mapped(window); }, std::chrono::seconds(10)));
  GskRenderer* renderer = gtk_native_get_renderer(GTK_NATIVE(window));
  ASSERT_NE(renderer, nullptr);
  EXPECT_STREQ(G_OBJECT_TYPE_NAME(renderer), "GskCairoRenderer");
  gtk_window_destroy(GTK_WINDOW(window));

  // A renderer the user chose stays: nothing is looked at or changed.
  setenv("GSK_RENDERER", "gl", 1);
  EXPECT_FALSE(AvoidSoftwareGl());
  EXPECT_STREQ(g_getenv("GSK_RENDERER"), "gl");
#endif
}

}  // namespace
}  // namespace korvi::gtk
